/*
 * Checks KVT_ASSERT in both build settings: switched on, it evaluates its condition once and a
 * false one aborts with a message; switched off, it evaluates nothing, so a condition must not
 * carry needed side effects.
 */
#include "Common/Assert.h"

#include <gtest/gtest.h>

namespace
{

TEST(KvtAssert, HoldsOrAbortsWithFileLineAndTextWhereOnAndCostsNothingWhereOff)
{
    int evaluated = 0;
    KVT_ASSERT(++evaluated == 1, "a condition that holds");
#if KVT_ASSERTS_ON
    EXPECT_EQ(evaluated, 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(KVT_ASSERT(evaluated == 2, "one caller at a time"),
                 "AssertTest\\.cpp:[0-9]+: assertion failed: evaluated == 2 \\(one caller at a time\\)");
#else
    EXPECT_EQ(evaluated, 0); // compiled out: the condition is not even evaluated
    KVT_ASSERT(evaluated == 2, "a false condition changes nothing here");
#endif
}

} // namespace
