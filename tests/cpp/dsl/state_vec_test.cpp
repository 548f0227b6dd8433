// Path states: whether every slot is plain as slots are added and replaced,
// states of more slots than fit inline, and copies and moves of plain states
// and of states holding strings and lists (which stay shared, never copied).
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

}  // namespace
}  // namespace korvane::dsl
