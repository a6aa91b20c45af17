/*
 * Checks that a fatal error's description holds the source location, a newline and then the
 * message, and that fatal_error without a handler prints its text and exits with 101.
 */
#include "sys/fatal.h"

#include <gtest/gtest.h>

namespace {

TEST(FatalError, DescriptionNamesTheSourceLocationThenTheMessage) {
    recomp::sys::FatalError error{"broken", std::source_location::current()};
    auto text = error.description();
    EXPECT_NE(text.find("fatal_test.cpp:"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\nbroken"));
}

TEST(FatalErrorDeathTest, WithoutHandlerPrintsTextAndExitsWith101) {
    EXPECT_EXIT(recomp::sys::fatal_error("couldn't go on"), testing::ExitedWithCode(101),
                "couldn't go on");
}

} // namespace
