#include "analysis.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace pennovar;
using namespace pennovar::test;

TEST(Placeholder, Builds) {
    SUCCEED();
}
