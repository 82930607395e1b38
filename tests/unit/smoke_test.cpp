#include <gtest/gtest.h>
#include "session.h"

TEST(SessionFacts, StartEmpty) {
    EXPECT_TRUE(Session.CallerName.empty());
    EXPECT_EQ(Session.FoundCount, 0);
}
