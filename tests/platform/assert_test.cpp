/*
 * Checks that a true PLATFORM_ASSERT lets the caller carry on and a false one ends the process
 * with code 3, naming the expression.
 */
#include "platform/Assert.h"

#include <gtest/gtest.h>

namespace {

int CheckedHalf(int v) {
  PLATFORM_ASSERT(v % 2 == 0);
  return v / 2;
}

TEST(Assert, PassingConditionReturnsNormally) { EXPECT_EQ(CheckedHalf(8), 4); }

TEST(AssertDeathTest, FailingConditionReportsExpressionAndEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CheckedHalf(3), ::testing::ExitedWithCode(3), "v % 2 == 0");
}

}  // namespace
