#include "korvane/traversal/state_encoder/encode.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvane/examples/kernels/budget_state.hpp"
#include "korvane_test.hpp"

namespace korvane::traversal::state_encoder {
namespace {

using dsl::Value;

// The encoded state in the value debug form, e.g. Struct([("a", U64(1))]).
std::string rendered(const Result<NamedState>& encoded) {
  if (!encoded.ok()) return "error: " + encoded.error().to_string();
  return Value::structure(*encoded).debug();
}

// Fields described in the order b, a.
struct Reversed {
  Status describe(Object& out) const {
    KV_TRY(out.field("b", std::string("x")));
    return out.field("a", int64_t{-2});
  }
};

struct Empty {
  Status describe(Object&) const { return ok_status(); }
};

// The alternative V of a variant type, with one field x.
struct VariantV {
  Status describe(Object& out) const {
    out.variant("V");
    return out.field("x", uint64_t{1});
  }
};

// Every field kind, a replaced field, a nested record and a map-shaped part.
struct Mixed {
  Status describe(Object& out) const {
    KV_TRY(out.field("n", uint32_t{9}));
    KV_TRY(out.field("n", uint64_t{10}));  // replaces the first value
    KV_TRY(out.field("f", 1.5));
    KV_TRY(out.field("t", true));
    KV_TRY(out.field("o", std::optional<int64_t>()));
    KV_TRY(out.field("l", std::vector<uint64_t>{1, 2}));
    KV_TRY(out.field("r", Reversed{}));
    out.key("k");
    KV_TRY(out.value("v"));
    out.key("dropped");  // no value follows: finish discards the key
    return ok_status();
  }
};

struct Failing {
  Status describe(Object&) const { return Error("cannot describe"); }
};

TEST(StateEncoder, EncodesFieldsByNameInByteOrder) {
  EXPECT_EQ(rendered(encode(examples::kernels::BudgetState{7})), "Struct([(\"spent\", U64(7))])");
  EXPECT_EQ(rendered(encode(Reversed{})), "Struct([(\"a\", I64(-2)), (\"b\", Str(\"x\"))])");
  EXPECT_EQ(rendered(encode(Empty{})), "Struct([])");
  EXPECT_EQ(rendered(encode(VariantV{})), "Struct([(\"V\", Struct([(\"x\", U64(1))]))])");
  EXPECT_EQ(rendered(encode(Mixed{})),
            "Struct([(\"f\", F64(1.5)), (\"k\", Str(\"v\")), (\"l\", List([U64(1), U64(2)])), (\"n\", U64(10)), "
            "(\"o\", Null), (\"r\", Struct([(\"a\", I64(-2)), (\"b\", Str(\"x\"))])), (\"t\", Bool(true))])");
}

TEST(StateEncoder, RefusesStatesThatAreNotObjectsAndPassesDescriptionErrorsOn) {
  EXPECT_ERROR(encode(uint64_t{5}), "kernel state must serialize as an object");
  EXPECT_ERROR(encode(std::vector<uint64_t>{}), "kernel state must serialize as an object");
  EXPECT_ERROR(encode(Failing{}), "cannot describe");
  EXPECT_ERROR(Encoder<Failing>{}(Failing{}), "cannot describe");
  Object object;
  EXPECT_THROW((void)object.value(1), ProgrammingError);
}

}  // namespace
}  // namespace korvane::traversal::state_encoder
