// Key names through an SDL3 that lacks SDL_GetKeyName: the launcher tests' fake SDL3, found by its
// file name on the library path, has only the preference folder.
#include "host/hotkeys/hotkeys.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

namespace recomp {
namespace {

TEST(SdlKeyNameWithoutGetKeyName, ShortNamesNeedNoSdlAndOthersStopTheProgram) {
    EXPECT_EQ(sdl_key_name(0), "None");
    EXPECT_EQ(sdl_key_name(0x40000043), "F10");
    EXPECT_EQ(sdl_key_name('q'), "Q");
    auto failed = [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; };
    EXPECT_EXIT(sdl_key_name(0x40000046), failed, "this SDL3 has no SDL_GetKeyName");
}

} // namespace
} // namespace recomp
