/*
 * Checks the platform layer: text conversion, program arguments, library loading, clocks, paths,
 * environment variables, backtraces and the ways a process ends. Most tests call a function
 * directly and compare its answer with a table or with what the C library or the system reports.
 * Calls that end the process run in a child, whose exit code and output are then examined. Tests
 * that change state of the process or the file system, such as the current folder or a variable,
 * put it back before they finish.
 */
#include "sys/fatal.h"
#include "sys/platform.h"
#include "sys/sdl3.h"

#include "runtime/sys/child_process.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(Text, Utf8Validity) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    // The invalid rows fail for different reasons, so a check of lead and continuation bytes alone
    // isn't enough: C0 AF has the right shape but encodes "/" in two bytes. The last row needs the
    // s suffix, without which the string would end at its zero byte.
    const Case cases[] = {
        {"", true},
        {"plain --scale=3", true},
        {"K\xC3\xA4se \xE2\x82\xAC \xF0\x9F\x8E\xAE", true},
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\xFF", false},             // never in UTF-8
        {"\xC3", false},             // cut short
        {"\xC3(", false},            // bad continuation
        {"\xC0\xAF", false},         // overlong "/"
        {"\xE0\x80\xAF", false},     // overlong "/"
        {"\xED\xA0\x80", false},     // a surrogate
        {"\xF4\x90\x80\x80", false}, // past U+10FFFF
        {"\x80", false},             // a lone continuation
        {"ok\0inside"s, true},
    };
    for (const auto& test : cases)
        EXPECT_EQ(recomp::sys::is_valid_utf8(test.bytes), test.valid)
            << testing::PrintToString(test.bytes);
}

TEST(Text, Utf16Conversion) {
    struct Case {
        std::u16string utf16;
        std::string lenient;
        bool strict_valid;
    };
    // An unpaired surrogate becomes U+FFFD, the bytes EF BF BD, in the lenient conversion and
    // makes the strict one answer nothing. DBFF followed by DFFF is a proper pair and gives
    // U+10FFFF.
    const Case cases[] = {
        {u"", "", true},
        {u"game", "game", true},
        {u"K\u00E4se \u20AC", "K\xC3\xA4se \xE2\x82\xAC", true},
        {u"\U0001F3AE", "\xF0\x9F\x8E\xAE", true},
        {std::u16string(1, char16_t(0xD800)), "\xEF\xBF\xBD", false},
        {std::u16string{u'a', char16_t(0xDC00), u'b'},
         "a\xEF\xBF\xBD"
         "b",
         false},
        {std::u16string{char16_t(0xDBFF), char16_t(0xDFFF)}, "\xF4\x8F\xBF\xBF", true},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(recomp::sys::utf16_to_utf8(test.utf16), test.lenient);
        EXPECT_EQ(recomp::sys::utf16_to_utf8_strict(test.utf16).has_value(), test.strict_valid);
        // Only valid text can make the round trip, since U+FFFD no longer tells which surrogate it
        // replaced.
        if (test.strict_valid) {
            EXPECT_EQ(recomp::sys::utf8_to_utf16(test.lenient), test.utf16);
        }
    }
    EXPECT_EQ(recomp::sys::utf8_to_utf16("a\xFF"
                                         "b"),
              u"a\uFFFDb");
}

TEST(TextConversion, KeptSurrogatesStayInvalidUtf8AndPairsConvert) {
    struct Case {
        std::u16string utf16;
        std::string kept;
    };
    // A lone surrogate is written in the ordinary three-byte form, so D800 becomes ED A0 80. A
    // pair still joins into one four-byte character: D83C DFAE becomes F0 9F 8E AE.
    const Case cases[] = {
        {u"trace", "trace"},
        {std::u16string{u'a', char16_t(0xD800), u'b'}, "a\xED\xA0\x80"
                                                       "b"},
        {std::u16string(1, char16_t(0xDFFF)), "\xED\xBF\xBF"},
        {std::u16string{char16_t(0xD83C), char16_t(0xDFAE)}, "\xF0\x9F\x8E\xAE"},
    };
    for (const auto& test : cases) {
        auto kept = recomp::sys::utf16_to_utf8_keeping_surrogates(test.utf16);
        EXPECT_EQ(kept, test.kept);
        // The kept form is valid UTF-8 exactly when the strict conversion succeeds, so a surrogate
        // that was kept can still be detected later.
        EXPECT_EQ(recomp::sys::is_valid_utf8(kept),
                  recomp::sys::utf16_to_utf8_strict(test.utf16).has_value());
    }
}

TEST(ProgramArguments, SkipsTheProgramNameAndMarksInvalidText) {
    // argv points into these strings, so they must outlive the call.
    std::string program = "velmar", folder = "game", bad = "--disc=\xFF.iso", scale = "--scale=2";
    char* argv[] = {program.data(), folder.data(), bad.data(), scale.data(), nullptr};
    auto arguments = recomp::sys::program_arguments(4, argv);
    ASSERT_EQ(arguments.size(), 3u);
    EXPECT_EQ(arguments[0], "game");
    // An invalid argument keeps its place as an empty entry, so those after it don't shift.
    EXPECT_FALSE(arguments[1].has_value());
    EXPECT_EQ(arguments[2], "--scale=2");
    EXPECT_TRUE(recomp::sys::program_arguments(1, argv).empty());
}

TEST(Library, SymbolLookupFindsOnlyExportedNames) {
    auto library = recomp::sys::load_library(SYS_TEST_LIBRARY);
    ASSERT_TRUE(library.has_value());
    EXPECT_EQ(recomp::sys::load_library(SYS_TEST_LIBRARY), library);

    // The symbol comes back without its type, so the cast has to match the function's real
    // signature.
    auto* answer =
        reinterpret_cast<int (*)()>(recomp::sys::library_symbol(*library, "sys_test_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);

    // Near misses: a hidden function, one letter short, one character long, another case and an
    // empty name. A lookup by prefix or without regard to case would find some of them.
    const char* missing[] = {"sys_test_hidden", "sys_test_answe", "sys_test_answer_",
                             "SYS_TEST_ANSWER", ""};
    for (const char* name : missing)
        EXPECT_EQ(recomp::sys::library_symbol(*library, name), nullptr) << name;
    EXPECT_EQ(recomp::sys::library_symbol({}, "sys_test_answer"), nullptr);
}

TEST(Library, MissingLibraryIsNone) {
    EXPECT_FALSE(recomp::sys::load_library("/nonexistent/libnothing.so").has_value());
    EXPECT_FALSE(recomp::sys::load_library("libnothing-at-all.so.7").has_value());
    // A file that is no library.
    EXPECT_FALSE(recomp::sys::load_library("/proc/self/cmdline").has_value());
}

TEST(Sdl3, LoadingTwiceAnswersTheSameLibrary) {
    EXPECT_EQ(recomp::sys::load_sdl3(), recomp::sys::load_sdl3());
}

TEST(Sdl3DeathTest, MissingFunctionIsFatalAndNamesIt) {
    auto library = recomp::sys::load_library(SYS_TEST_LIBRARY);
    ASSERT_TRUE(library.has_value());
    auto* answer = recomp::sys::sdl3_function<int()>(*library, "sys_test_answer");
    EXPECT_EQ(answer(), 42);
    // EXPECT_EXIT runs the statement in a child process and matches the text against its standard
    // error, so the fatal exit doesn't end the test run.
    EXPECT_EXIT(recomp::sys::sdl3_function<bool(unsigned)>(*library, "SDL_Init"),
                testing::ExitedWithCode(101), "this SDL3 has no SDL_Init");
}

TEST(Clock, MonotonicClockAndSleepsLastAtLeastTheirTime) {
    auto start = recomp::sys::monotonic_ns();
    recomp::sys::sleep_ns(2'000'000);
    auto after_sleep = recomp::sys::monotonic_ns();
    // Only the lower bound is checked, since the system may wake a sleeper late by any amount.
    EXPECT_GE(after_sleep - start, 2'000'000u);

    recomp::sys::sleep_until_ns(after_sleep + 1'500'000);
    auto after_deadline = recomp::sys::monotonic_ns();
    EXPECT_GE(after_deadline, after_sleep + 1'500'000);

    // A deadline in the past doesn't sleep; the clock never goes back.
    recomp::sys::sleep_until_ns(start);
    EXPECT_GE(recomp::sys::monotonic_ns(), after_deadline);
}

TEST(Clock, PreciseSleepsSetTheCallingThreadsTimerSlackToOneMicrosecond) {
    // Another thread, so that the test process's own slack stays as it was.
    long before = -1, after = -1;
    std::thread([&] {
        before = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        recomp::sys::use_precise_sleeps();
        after = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    }).join();
    // If the slack were 1000 ns already, the check after the call would prove nothing.
    EXPECT_NE(before, 1000);
    EXPECT_EQ(after, 1000);
}

TEST(Paths, ExecutablePathIsThisTestProgram) {
    auto path = recomp::sys::executable_path();
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(path->is_absolute());
    EXPECT_EQ(path->filename(), "sys_tests");
    EXPECT_EQ(*path, fs::read_symlink("/proc/self/exe"));
}

TEST(Paths, CanonicalPathResolvesLinksAndDots) {
    // The process id keeps test programs that run at the same time out of each other's folders.
    auto top = fs::temp_directory_path() / ("sys_paths_" + std::to_string(getpid()));
    fs::remove_all(top);
    fs::create_directories(top / "real" / "inner");
    fs::create_directory_symlink(top / "real", top / "link");
    // The temporary folder may itself lie behind a link, so the expected paths are built from the
    // resolved one.
    auto real = *recomp::sys::canonical_path(top / "real");

    struct Case {
        fs::path given;
        std::optional<fs::path> expected;
    };
    // The last row shows that ".." is not simply cancelled against the name before it:
    // "link/missing/.." has no answer because "missing" doesn't exist.
    const Case cases[] = {
        {top / "link", real},
        {top / "link" / "inner" / "..", real},
        {top / "real" / "." / "inner", real / "inner"},
        {top / "missing", std::nullopt},
        {top / "link" / "missing" / "..", std::nullopt},
    };
    for (const auto& test : cases)
        EXPECT_EQ(recomp::sys::canonical_path(test.given), test.expected) << test.given;

    auto here = fs::current_path();
    fs::current_path(top);
    EXPECT_EQ(recomp::sys::canonical_path("link/inner"), real / "inner");
    // Going back before the removal keeps the process from standing in a deleted folder, which
    // would break later relative paths.
    fs::current_path(here);
    fs::remove_all(top);
}

TEST(Environment, SetGetAndUnset) {
    const char* name = "RECOMP_SYS_TEST_VARIABLE";
    ASSERT_FALSE(recomp::sys::unset_environment(name).has_value());
    EXPECT_EQ(recomp::sys::get_environment(name), std::nullopt);

    // The empty string is a value of its own and must not read back as an unset variable.
    const std::string values[] = {"1", "", "K\xC3\xA4se = \xE2\x82\xAC", "a b\tc"};
    for (const auto& value : values) {
        EXPECT_FALSE(recomp::sys::set_environment(name, value).has_value());
        EXPECT_EQ(recomp::sys::get_environment(name), value);
        EXPECT_EQ(std::string(std::getenv(name)), value) << "the C library sees another value";
    }

    EXPECT_FALSE(recomp::sys::unset_environment(name).has_value());
    EXPECT_EQ(recomp::sys::get_environment(name), std::nullopt);
    // Removing what isn't there is no error.
    EXPECT_FALSE(recomp::sys::unset_environment(name).has_value());

    // A name the system refuses answers its error.
    EXPECT_TRUE(recomp::sys::set_environment("A=B", "1").has_value());
    EXPECT_TRUE(recomp::sys::set_environment("", "1").has_value());
}

// Kept out of line so that it has a frame of its own. The empty asm after the call stops the
// compiler from turning the call into a jump, which would drop this frame from the trace.
[[gnu::noinline]] std::string backtrace_from_a_named_function() {
    auto text = recomp::sys::backtrace_text();
    asm volatile("" ::: "memory");
    return text;
}

TEST(Diagnostics, BacktraceNamesFramesAndModules) {
    auto text = backtrace_from_a_named_function();
    EXPECT_TRUE(text.starts_with("#0 ")) << text;
    EXPECT_NE(text.find("\n#1 "), std::string::npos) << text;
    EXPECT_NE(text.find("sys_tests+0x"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\n"));
}

TEST(Exit, ExitProcessFlushesStandardOutputFirst) {
    // The return type is spelled out because the body never returns a value from which it could be
    // deduced.
    auto result = run_in_child([]() -> std::string {
        // A pipe makes standard output fully buffered, so nothing leaves without a flush.
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
        std::printf("written before the exit");
        recomp::sys::exit_process(7);
    });
    EXPECT_TRUE(result.exited_with(7));
    EXPECT_EQ(result.output, "written before the exit");
}

// Reports the first error, then raises a second one while the first is still being handled.
void handler_that_fails_again(const recomp::sys::FatalError& error) {
    std::fprintf(stderr, "report: %s\n", error.message.c_str());
    recomp::sys::fatal_error("the report itself failed");
}

TEST(Fatal, ErrorInsideTheHandlerDoesNotRecurse) {
    auto result = run_in_child([]() -> std::string {
        // Set inside the child, so the test process keeps its own handler.
        recomp::sys::set_fatal_handler(handler_that_fails_again);
        std::printf("pending output ");
        recomp::sys::fatal_error("first failure");
    });
    EXPECT_TRUE(result.exited_with(101));
    EXPECT_NE(result.output.find("report: first failure"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("the report itself failed"), std::string::npos) << result.output;
    // Text still waiting in standard output must come out too, even though the handler failed.
    EXPECT_NE(result.output.find("pending output"), std::string::npos) << result.output;
}

TEST(Fatal, ExitCodeBelongsToTheFailingThread) {
    auto result = run_in_child([]() -> std::string {
        // The starting thread takes 5 and the failing one 1, so an exit with 5 would mean that the
        // wrong thread's code was used.
        recomp::sys::set_fatal_exit_code_for_this_thread(5);
        auto thread = recomp::sys::Thread::start(1 << 20, [] {
            recomp::sys::set_fatal_exit_code_for_this_thread(1);
            recomp::sys::fatal_error("on the game thread");
        });
        std::get<recomp::sys::Thread>(thread).join();
        // Reached only if the process outlives the fatal error.
        return "the thread's fatal error didn't end the process";
    });
    EXPECT_TRUE(result.exited_with(1)) << result.output;
    EXPECT_NE(result.output.find("on the game thread"), std::string::npos) << result.output;
}

} // namespace
