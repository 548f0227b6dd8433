// Assertions on Result and Status values: the kind and the full message
// ("{:#}" form) are checked together, so a changed message fails a test.
#pragma once

#include <gtest/gtest.h>

#include "korvane/error.hpp"

#define ASSERT_OK(expr)                                                   \
  do {                                                                    \
    const auto& kv_ok_result_ = (expr);                                   \
    ASSERT_TRUE(kv_ok_result_.ok()) << kv_ok_result_.error().to_string(); \
  } while (false)

#define EXPECT_OK(expr)                                                   \
  do {                                                                    \
    const auto& kv_ok_result_ = (expr);                                   \
    EXPECT_TRUE(kv_ok_result_.ok()) << kv_ok_result_.error().to_string(); \
  } while (false)

// Checks that `expr` failed with exactly `text` as its "{:#}" form.
#define EXPECT_ERROR(expr, text)                                    \
  do {                                                              \
    const auto& kv_err_result_ = (expr);                            \
    if (kv_err_result_.ok()) {                                      \
      ADD_FAILURE() << "expected error \"" << (text) << "\", got success"; \
    } else {                                                        \
      EXPECT_EQ(kv_err_result_.error().to_string(), (text));        \
    }                                                               \
  } while (false)

// Unwraps a successful Result or fails the test.
#define ASSERT_OK_AND_ASSIGN(lhs, expr)                                          \
  auto KV_CONCAT(kv_assign_tmp_, __LINE__) = (expr);                            \
  ASSERT_TRUE(KV_CONCAT(kv_assign_tmp_, __LINE__).ok())                         \
      << KV_CONCAT(kv_assign_tmp_, __LINE__).error().to_string();               \
  lhs = std::move(KV_CONCAT(kv_assign_tmp_, __LINE__)).value()
