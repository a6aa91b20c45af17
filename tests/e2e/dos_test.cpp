// Runs the DOS test program as a subprocess, each scenario in a folder of its own with no display
// and no SDL3, and checks its exit code, its standard output and the report it wrote through DOS.
#include <gtest/gtest.h>

#include "window_run.h"

#include <fmt/format.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace e2e;

// Every test here gets a fresh temporary folder whose game subfolder holds MAV.EXE and an empty
// Velmar/MAIN.PAC, and starts the DOS program with that temporary folder as its working folder. A
// test changes the environment map and the game files first, because run() takes them as they
// stand when it starts the program. The scenario's exit code is checked before its report, so a
// scenario that stopped early fails with its standard error shown. The report comes from the game
// folder, while composed pictures are looked for one level up, in root, by expect_pictures.
class DosRun : public ::testing::Test {
protected:
    void SetUp() override {
        root = new_run_folder("/tmp/e2e-dos-XXXXXX");
        // A fatal failure leaves SetUp at once and GoogleTest then skips the test body, so no game
        // files are made relative to an empty path.
        ASSERT_FALSE(root.empty());
        game = root / "game";
        fs::create_directories(game / "Velmar");
        std::ofstream(game / "Velmar" / "MAIN.PAC") << "";
        fs::copy_file(fs::path(DOS_FIXTURE_DIR) / "MAV.EXE", game / "MAV.EXE");
        environment = run_environment(root);
        environment["RECOMP_HEADLESS"] = "1";
        pass_asan_options(environment);
    }

    void TearDown() override { fs::remove_all(root); }

    // The scenario travels in RECOMP_DOS_ARGUMENTS, not as a program argument. The prefix is a
    // command to start the DOS program under: {faketime, "-f", date} becomes the program faketime
    // with the arguments "-f", date and DOS_PROGRAM_PATH. With no prefix, the DOS program itself
    // is the front element and the argument list ends up empty.
    Outcome run(std::string const& scenario, std::vector<std::string> prefix = {}) {
        environment["RECOMP_DOS_ARGUMENTS"] = scenario;
        prefix.push_back(DOS_PROGRAM_PATH);
        std::string program = prefix.front();
        prefix.erase(prefix.begin());
        return run_program(program, prefix, root, environment);
    }

    std::string report() { return read_file(game / "REPORT.TXT"); }

    fs::path root, game;
    std::map<std::string, std::string> environment;
};

constexpr std::string_view loaded = "1 modules loaded, 3 functions, 0 imports for the runtime\n";

TEST_F(DosRun, StartStateAndDispatcherAnswers) {
    Outcome outcome = run("start");
    ASSERT_EQ(outcome.code, 10) << outcome.err;
    EXPECT_EQ(outcome.out,
              std::string(loaded) + "printed by 09h and 40h\nthe game exited with code 10\n");
    EXPECT_EQ(outcome.err, "");
    // The tail is "start" with a space before it, although the variable holds no space: a DOS
    // command tail includes the separator after the program's name.
    EXPECT_EQ(report(), "tail [ start]\n"
                        "psp 5000 20cd 002c\n"
                        "environment 5200 COMSPEC=C:\\COMMAND.COM|PATH=C:\\|DOS4G=QUIET|1 "
                        "C:\\MAV.EXE\n"
                        "16-bit object true SIXTEEN-BIT-DATA\n"
                        "version a07 12340000\n"
                        "51h 24\n"
                        "62h 24\n"
                        "ff00h ffff\n"
                        "2fh 1600\n"
                        "16h 1 200\n"
                        "40h 9\n");
}

TEST_F(DosRun, FilesFoldersFindAndHandles) {
    // The names are picked for the search results below: lower-case ones are reported in upper
    // case, and the long name and the Chinese one must not be listed at all. The files are created
    // out of order, yet the report lists them by name, with their sizes 1, 3 and 4.
    fs::create_directories(game / "find" / "Sub");
    std::ofstream(game / "find" / "b.txt") << "bbb";
    std::ofstream(game / "find" / "A.TXT") << "a";
    std::ofstream(game / "find" / "zz") << "zzzz";
    std::ofstream(game / "find" / "a-long-file-name.txt") << "";
    std::ofstream(game / "find" / "\u4e2d.txt") << "";
    Outcome outcome = run("files");
    ASSERT_EQ(outcome.code, 20) << outcome.err;
    EXPECT_EQ(outcome.out, std::string(loaded) + "  changing folder to saves (game/SAVES)\n"
                                                 "  changing folder to \\ (game)\n  not running "
                                                 "C:\\OTHER.EXE\nthe game exited with code 20\n");
    // Handle 5 is the first free one after the standard handles 0 to 4, and it comes back for the
    // file in SAVES because 3Eh has closed it by then. A search with attribute 0 leaves the folder
    // SUB out, and one with attribute 10h adds it.
    EXPECT_EQ(report(), "tail [ files]\n"
                        "3ch ok 5\n"
                        "40h ok a 10\n"
                        "42h ok 4\n"
                        "3fh 3 456\n"
                        "end 10\n"
                        "3eh ok 3e00\n"
                        "43h NEW.TXT ok 4300 20\n"
                        "43h find ok 4300 10\n"
                        "43h NOPE error 2 10\n"
                        "39h ok 3900\n"
                        "3bh ok 3b00\n"
                        "47h SAVES\n"
                        "in saves ok 5\n"
                        "41h ok 0\n"
                        "3ah ok 3a00\n"
                        "41h ok 0\n"
                        "41h error 2\n"
                        "4bh error 2\n"
                        "find 0: A.TXT 20 1; B.TXT 20 3; ZZ 20 4; error 18\n"
                        "find 10: A.TXT 20 1; B.TXT 20 3; SUB 10 0; ZZ 20 4; error 18\n"
                        "find none error 2\n"
                        "handle 0 80d3 ok 0 ok 3e00\n"
                        "handle 1 80d3 ok 0 ok 3e00\n"
                        "handle 2 80d3 ok 0 ok 3e00\n"
                        "handle 3 80d3 ok 0 ok 3e00\n"
                        "handle 4 80d3 ok 0 ok 3e00\n"
                        "unknown error 6\n"
                        "unknown error 6\n");
    // Success codes from 41h and 3Ah aren't enough: the file and the folder must be gone from the
    // host's disk as well.
    EXPECT_FALSE(fs::exists(game / "NEW.TXT"));
    EXPECT_FALSE(fs::exists(game / "SAVES"));
}

TEST_F(DosRun, DpmiDescriptorsMemoryAndVectors) {
    Outcome outcome = run("dpmi");
    ASSERT_EQ(outcome.code, 30) << outcome.err;
    EXPECT_EQ(outcome.out, std::string(loaded) + "the game exited with code 30\n");
    // Two lines show split and scaled addresses. The base 601000 is the register pair 60:1000,
    // high word first, and the real-mode segment 1000 lies at linear 10000, sixteen times its
    // number.
    EXPECT_EQ(report(), "tail [ dpmi]\n"
                        "0000h 80 step 8\n"
                        "base 601000 60:1000\n"
                        "0100h 1000 10000\n"
                        "0100h error 8 largest 8f00\n"
                        "0501h true 0503h true abcdefghijklmnop\n"
                        "0204h 2b thunk true\n"
                        "0205h true\n"
                        "35h 2b true\n"
                        "iret true true 1 1\n"
                        "6300h ok 0 5100 0 0\n"
                        "0400h 5a\n");
}

TEST_F(DosRun, DateUnderFaketime) {
    // The fake time is read in the local zone, so a fixed zone keeps the expected date the same on
    // every machine.
    environment["TZ"] = "UTC";
    // Leaves the monotonic clock real, so that waits and timers don't depend on the faked
    // calendar.
    environment["DONT_FAKE_MONOTONIC"] = "1";
    // ASan refuses to run behind a preloaded library unless told not to check the order.
    std::string asan =
        environment.contains("ASAN_OPTIONS") ? environment["ASAN_OPTIONS"] + ":" : "";
    // Options already set are kept in front, joined by the colon that separates ASan options.
    environment["ASAN_OPTIONS"] = asan + "verify_asan_link_order=0";
    // The "@" form lets the clock run on from this moment instead of freezing it. Starting five
    // seconds past midnight, the hour and minute both stay 0 for the next 55 seconds. The day
    // follows a leap day and is a Wednesday, weekday 3 counted from Sunday as 0.
    Outcome outcome = run("date", {FAKETIME_PATH, "-f", "@2000-03-01 00:00:05"});
    ASSERT_EQ(outcome.code, 40) << outcome.err;
    EXPECT_EQ(report(), "tail [ date]\ndate 2000 3 1 3\ntime 0 0\n");
}

TEST_F(DosRun, TimerInterruptsThroughBothInstallPathsAndTheControllersMask) {
    Outcome outcome = run("timer");
    ASSERT_EQ(outcome.code, 80) << outcome.err;
    EXPECT_EQ(outcome.out, std::string(loaded) + "the game exited with code 80\n");
    // While masked no interrupt arrives, yet the BIOS tick count rises.
    EXPECT_EQ(report(), "tail [ timer]\n"
                        "25h true\n"
                        "0205h true\n"
                        "masked 1 true 0\n"
                        "unmasked true\n");
}

TEST_F(DosRun, UnservedFunctionStopsTheGame) {
    for (bool traced : {false, true}) {
        SCOPED_TRACE(traced);
        // Erased in both rounds, so the untraced round stays untraced whatever the base
        // environment holds.
        environment.erase("RECOMP_TRACE");
        if (traced)
            environment["RECOMP_TRACE"] = "1";
        Outcome outcome = run("unserved");
        EXPECT_EQ(outcome.code, 1);
        EXPECT_NE(outcome.err.find("E2E DOS stopped with an error:"), std::string::npos);
        EXPECT_NE(outcome.err.find("the runtime doesn't have int 21h with ah=ff (ax=ff01) yet"),
                  std::string::npos)
            << outcome.err;
        // DPMI function 0300h simulates a real-mode interrupt whose number is in BL, here 21h. The
        // indented second line is that inner call with the registers from its call structure, so
        // AX is 6300 there and 0300 in the outer line.
        std::string traced_lines = "int 31h ax=0300 bx=0021 cx=0000 edx=00000000\n"
                                   "  real-mode int 21h ax=6300 bx=0000 cx=0000 dx=0000 "
                                   "es:di=0000:0000\n";
        // Comparing with the flag checks both directions at once: the lines must be present when
        // traced and absent when not.
        EXPECT_EQ(outcome.out.find(traced_lines) != std::string::npos, traced) << outcome.out;
        // The call that stops the game is traced too, so its line has to be written before the
        // fatal error.
        EXPECT_EQ(outcome.out.find("int 21h ax=ff01 bx=0021") != std::string::npos, traced)
            << outcome.out;
    }
}

} // namespace

namespace {

// Each step's composed picture, made a PNG beside the picture that the drawing must give.
void expect_pictures(fs::path const& folder, std::vector<std::string> const& names) {
    for (auto const& name : names) {
        // The words go to the shell unquoted, so the folder and the names must hold no spaces or
        // shell characters.
        std::string convert =
            fmt::format("/usr/bin/python3 {} {} {}", VGA_PICTURES_SCRIPT, folder.string(), name);
        // A fatal failure returns from this helper alone: the remaining names are skipped, but the
        // calling test goes on.
        ASSERT_EQ(std::system(convert.c_str()), 0) << name;
        fs::path metric = folder / (name + ".metric");
        // ImageMagick's AE metric counts the pixels that differ and goes to standard error, hence
        // the redirect into a file. "null:" throws the difference image away.
        std::string compare =
            fmt::format("compare -metric AE {0}/{1}.png {0}/{1}-expected.png null: 2>{2}",
                        folder.string(), name, metric.string());
        EXPECT_EQ(std::system(compare.c_str()), 0) << name;
        // The text is compared whole, so a single differing pixel or an error message in place of
        // the count fails.
        EXPECT_EQ(read_file(metric), "0") << name;
    }
}

TEST_F(DosRun, Mode13hPicturesThroughTheDacPortsAnd1012h) {
    Outcome outcome = run("mode13h");
    ASSERT_EQ(outcome.code, 50) << outcome.err;
    // The same mode is drawn with its palette set in two ways, by port writes and by INT 10h
    // function 1012h, and each picture has an expected picture of its own.
    EXPECT_EQ(report(), "tail [ mode13h]\npicture mode13h-ports\npicture mode13h-1012\n");
    expect_pictures(root, {"mode13h-ports", "mode13h-1012"});
}

TEST_F(DosRun, ModeXPicturesWithLatchedCopiesAndAPageFlip) {
    Outcome outcome = run("modex");
    ASSERT_EQ(outcome.code, 60) << outcome.err;
    // No report is compared here: the exit code shows that the scenario reached its end, and the
    // three pictures decide the rest.
    expect_pictures(root, {"modex-200", "modex-flip", "modex-240"});
}

TEST_F(DosRun, VesaPicturesThroughTheLinearBufferAndTheBankWindow) {
    Outcome outcome = run("vesa");
    ASSERT_EQ(outcome.code, 70) << outcome.err;
    // 4F in AX is the VESA success answer: AL says the function is supported and AH is 0 for no
    // failure.
    EXPECT_EQ(report(), "tail [ vesa]\n4f02h 4f\npicture vesa-linear\npicture vesa-start\n"
                        "picture vesa-banks\npicture vesa-after-13h\n");
    expect_pictures(root, {"vesa-linear", "vesa-start", "vesa-banks", "vesa-after-13h"});
}

} // namespace
