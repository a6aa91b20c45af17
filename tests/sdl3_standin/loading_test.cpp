// The stand-in loads under its SDL3 name through the runtime's own loader and exports exactly
// the interface's functions: none missing, and none of SDL2's names leaking out.

#include "support.h"

#include "sys/sdl3.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace {

TEST(Sdl3StandinLoading, EveryFunctionOfTheInterfaceIsFoundByName) {
    auto library = recomp::sys::load_sdl3();
    ASSERT_TRUE(library.has_value());
    for (char const* name : recomp::sdl3::function_names)
        EXPECT_NE(recomp::sys::sdl3_symbol(*library, name), nullptr) << name;
}

TEST(Sdl3StandinLoading, LoadingTwiceGivesTheSameLibrary) {
    auto first = recomp::sys::load_sdl3();
    auto second = recomp::sys::load_sdl3();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
}

TEST(Sdl3StandinLoading, SdlTwoNamesStayPrivate) {
    // SDL2 is open inside the library, but none of its own names may reach the caller.
    auto library = recomp::sys::load_sdl3();
    ASSERT_TRUE(library.has_value());
    sdl3_test::sdl3().SDL_GetTicks();
    for (char const* name : {"SDL_RenderCopy", "SDL_GameControllerOpen", "SDL_GetTicks64",
                             "SDL_FreeSurface", "SDL_QueueAudio", "SDL_GL_DeleteContext"})
        EXPECT_EQ(recomp::sys::sdl3_symbol(*library, name), nullptr) << name;
}

TEST(Sdl3StandinLoading, ExportsExactlyTheInterface) {
    auto listing = sdl3_test::run_command({"nm", "-D", "--defined-only", STANDIN_LIBRARY});
    ASSERT_EQ(listing.exit_code, 0);
    std::set<std::string> exported;
    std::istringstream lines(listing.output);
    std::string address, kind, name;
    while (lines >> address >> kind >> name)
        exported.insert(name);
    std::set<std::string> expected(std::begin(recomp::sdl3::function_names),
                                   std::end(recomp::sdl3::function_names));
    EXPECT_EQ(exported, expected);
}

TEST(Sdl3StandinLoading, NamesItselfLibSdl3) {
    auto dynamic = sdl3_test::run_command({"readelf", "-d", STANDIN_LIBRARY});
    ASSERT_EQ(dynamic.exit_code, 0);
    EXPECT_NE(dynamic.output.find("Library soname: [libSDL3.so.0]"), std::string::npos);
    // SDL2 is opened at run time, never linked.
    EXPECT_EQ(dynamic.output.find("libSDL2"), std::string::npos);
}

} // namespace
