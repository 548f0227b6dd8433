// Table-driven checks of the Polars expression JSON parser: each case is a
// JSON text and either the rendered tree it parses into (expr_render.hpp) or
// the exact message it fails with.
#pragma once

#include <initializer_list>

#include "expr_render.hpp"
#include "korvane/dsl/polars_json.hpp"
#include "korvane_test.hpp"

namespace korvane::dsl::test {

struct TreeCase {
  const char* json;
  const char* tree;
};

struct ErrorCase {
  const char* json;
  const char* message;
};

inline void expect_trees(std::initializer_list<TreeCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto parsed = polars_json::parse_polars_json(c.json);
    ASSERT_TRUE(parsed.ok()) << parsed.error().to_string();
    EXPECT_EQ(render(*parsed), c.tree);
  }
}

inline void expect_errors(std::initializer_list<ErrorCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_ERROR(polars_json::parse_polars_json(c.json), c.message);
  }
}

}  // namespace korvane::dsl::test
