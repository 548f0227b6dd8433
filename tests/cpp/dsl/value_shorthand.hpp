// Short constructors of expression-language values for table-driven tests
// (`I(3)` is `Value::i64(3)`, `N()` is Null, `L({...})` a list, `St({...})` a
// struct) and the two float constants the cases use.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "korvane/dsl/value.hpp"

namespace korvane::dsl::value_shorthand {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

inline Value I(int64_t value) { return Value::i64(value); }
inline Value U(uint64_t value) { return Value::u64(value); }
inline Value F(double value) { return Value::f64(value); }
inline Value S(std::string_view value) { return Value::str(value); }
inline Value B(bool value) { return Value::boolean(value); }
inline Value N() { return Value::null(); }
inline Value L(ValueList items) { return Value::list(std::move(items)); }
inline Value St(StructFields fields) { return Value::structure(std::move(fields)); }

}  // namespace korvane::dsl::value_shorthand
