// Path states: whether every slot is plain as slots are added and replaced,
// states of more slots than fit inline, copies and moves of plain states and
// of states holding strings and lists (which stay shared, never copied), and
// the quicker assignment of plain states.
#include "korvane/dsl/state_vec.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "value_shorthand.hpp"

namespace korvane::dsl {
namespace {

using namespace value_shorthand;

std::string text(const StateVec& state) {
  std::string out;
  for (const StateValue& slot : state) out += (out.empty() ? "" : ", ") + slot.value().debug();
  return "[" + out + "]";
}

TEST(StateVec, KnowsWhetherEverySlotIsPlain) {
  StateVec state;
  EXPECT_TRUE(state.all_plain());
  struct Step {
    size_t slot;  // replaced, or appended when it is the size
    Value value;
    bool all_plain;
  };
  const Step steps[] = {
      {0, N(), true},       {1, B(true), true},     {2, F(-0.0), true},  {1, S("a"), false},
      {3, U(7), false},     {1, I(-1), true},       {0, L({I(1)}), false}, {2, St({{"x", N()}}), false},
      {0, N(), false},      {2, F(1.5), true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.value.debug());
    if (step.slot == state.size()) {
      state.emplace_back(step.value);
    } else {
      state.set(step.slot, StateValue(step.value));
    }
    EXPECT_EQ(state.all_plain(), step.all_plain);
  }
  EXPECT_EQ(text(state), "[Null, I64(-1), F64(1.5), U64(7)]");
  state.clear();
  EXPECT_TRUE(state.empty());
  EXPECT_TRUE(state.all_plain());
}

TEST(StateVec, CopiesAndMovesKeepValuesAndShareStringsAndLists) {
  for (const size_t slots : {size_t{1}, StateVec::kInlineSlots, StateVec::kInlineSlots + 1, size_t{20}}) {
    for (const bool plain : {true, false}) {
      SCOPED_TRACE(std::to_string(slots) + (plain ? " plain slots" : " slots with a string and a list"));
      StateVec original;
      for (size_t slot = 0; slot < slots; ++slot) original.emplace_back(U(slot));
      if (!plain) {
        original.set(0, StateValue(S("text")));
        original.set(slots - 1, StateValue(L({I(1), N()})));
      }
      const std::string expected = text(original);

      const StateVec copy = original;
      EXPECT_EQ(text(copy), expected);
      EXPECT_EQ(copy.all_plain(), plain);
      if (!plain) {
        EXPECT_TRUE(copy[0].value().shared_str().same_text(original[0].value().shared_str()));
        EXPECT_TRUE(copy[slots - 1].value().shares_payload(original[slots - 1].value()));
      }

      StateVec assigned{StateValue(S("old")), StateValue(L({}))};
      assigned = copy;
      EXPECT_EQ(text(assigned), expected);

      StateVec moved = std::move(assigned);
      EXPECT_EQ(text(moved), expected);
      EXPECT_TRUE(assigned.empty());  // NOLINT(bugprone-use-after-move): a moved-from state is empty
      StateVec target{StateValue(I(1))};
      target = std::move(moved);
      EXPECT_EQ(text(target), expected);
      EXPECT_EQ(target.all_plain(), plain);

      original.clear();  // the copies keep the shared string and list alive
      EXPECT_EQ(text(copy), expected);
      EXPECT_EQ(text(target), expected);
    }
  }
}

// `assign_plain` copies inline plain states as one block of bytes and falls
// back to plain assignment otherwise; either way the target ends equal to
// the source, whatever it held before and however many slots either has.
TEST(StateVec, AssignPlainLeavesAnEqualStateFromAnyTarget) {
  auto plain_state = [](size_t slots, uint64_t first) {
    StateVec state;
    for (size_t slot = 0; slot < slots; ++slot) state.emplace_back(U(first + slot));
    return state;
  };
  const size_t sizes[] = {0, 1, StateVec::kInlineSlots, StateVec::kInlineSlots + 1};
  for (const size_t from_size : sizes) {
    const StateVec from = plain_state(from_size, 100);
    const std::string expected = text(from);
    std::vector<std::pair<std::string, StateVec>> targets;
    for (const size_t to_size : sizes) targets.emplace_back(std::to_string(to_size) + " plain", plain_state(to_size, 1));
    targets.emplace_back("a string and a list", StateVec{StateValue(S("old")), StateValue(L({I(1)}))});
    for (auto& [name, target] : targets) {
      SCOPED_TRACE(std::to_string(from_size) + " slots over " + name);
      target.assign_plain(from);
      EXPECT_EQ(text(target), expected);
      EXPECT_TRUE(target.all_plain());
    }
  }
  StateVec self = plain_state(3, 7);
  const StateVec& same = self;
  self.assign_plain(same);
  EXPECT_EQ(text(self), "[U64(7), U64(8), U64(9)]");
}

}  // namespace
}  // namespace korvane::dsl
