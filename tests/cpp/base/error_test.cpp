#include "korvane/error.hpp"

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

}  // namespace
}  // namespace korvane
