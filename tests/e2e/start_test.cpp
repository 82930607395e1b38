#include <gtest/gtest.h>
#include "harness.h"

TEST(Binary, IsBuilt) {
    EXPECT_FALSE(TalvireBinary().empty());
}
