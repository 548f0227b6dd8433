#include "korvane/error.hpp"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvane_test.hpp"

namespace korvane {
namespace {

Result<int> fails_with_context() {
  KV_TRY_CONTEXT(Result<int>(Error("root")), "inner");
  return 1;
}

Result<int> outer_context() {
  KV_ASSIGN_OR_RETURN_CONTEXT(int value, fails_with_context(), "outer");
  return value;
}

TEST(Error, ChainDisplaysOutermostFirst) {
  EXPECT_ERROR(outer_context(), "outer: inner: root");
  const Error error = outer_context().error();
  EXPECT_EQ(error.message(), "outer");
  EXPECT_EQ(error.root(), "root");
  EXPECT_EQ(error.chain(), (std::vector<std::string>{"outer", "inner", "root"}));
}

TEST(Error, CopiesAreIndependent) {
  Error original("root");
  Error copy = original;
  copy.context("more");
  EXPECT_EQ(original.to_string(), "root");
  EXPECT_EQ(copy.to_string(), "more: root");
}

TEST(Error, StatusAndCheck) {
  Status ok = ok_status();
  EXPECT_TRUE(ok.ok());
  Status failed = Error("bad");
  EXPECT_ERROR(failed, "bad");
  EXPECT_THROW(KV_CHECK(false, "invariant"), ProgrammingError);
}

// Reading a Result without checking it is caught at once, whatever it holds.
TEST(Error, UncheckedReadsThrow) {
  Result<std::string> failed = Error("bad");
  EXPECT_THROW((void)failed.value(), ProgrammingError);
  EXPECT_THROW((void)*std::move(failed), ProgrammingError);
  Result<std::string> succeeded = std::string("fine");
  EXPECT_THROW((void)succeeded.error(), ProgrammingError);
  EXPECT_THROW((void)ok_status().error(), ProgrammingError);
  Error taken = std::move(failed).error();
  EXPECT_THROW((void)failed.value(), ProgrammingError);  // its error moved out
}

// Assignments between the two kinds keep exactly one live member (the
// sanitizer builds see any leak or double free).
TEST(Error, ResultAssignmentsSwitchKinds) {
  Result<std::vector<int>> result = std::vector<int>{1, 2};
  result = Error("first");
  EXPECT_ERROR(result, "first");
  result = Result<std::vector<int>>(std::vector<int>{3});
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, std::vector<int>{3});
  const Result<std::vector<int>> copy = result;
  result = Error("second");
  EXPECT_EQ(*copy, std::vector<int>{3});
  Result<std::vector<int>> moved = std::move(result);
  EXPECT_ERROR(moved, "second");
  moved = copy;
  EXPECT_EQ(*moved, std::vector<int>{3});
  Result<std::unique_ptr<int>> owned = std::make_unique<int>(7);
  Result<std::unique_ptr<int>> other = Error("none");
  other = std::move(owned);
  EXPECT_EQ(**other, 7);
}

// A value whose move may throw, and throws when asked to.
struct Fragile {
  bool throws = false;
  Fragile() = default;
  Fragile(const Fragile&) = default;
  Fragile(Fragile&& other) : throws(other.throws) {  // NOLINT: a throwing move on purpose
    if (throws) throw std::runtime_error("move failed");
  }
  Fragile& operator=(const Fragile&) = default;
  Fragile& operator=(Fragile&&) = default;
};

// A failed move of the value into a Result that holds an error leaves it
// holding that error.
TEST(Error, ResultKeepsItsErrorWhenTheValueMoveThrows) {
  Result<Fragile> target = Error("kept");
  Result<Fragile> source = Fragile{};
  source->throws = true;
  EXPECT_THROW(target = std::move(source), std::runtime_error);
  EXPECT_ERROR(target, "kept");
  source->throws = false;
  target = std::move(source);
  EXPECT_TRUE(target.ok());
}

}  // namespace
}  // namespace korvane
