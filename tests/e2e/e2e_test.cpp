// Runs the test program as a subprocess, each run in a folder of its own with APPIMAGE pointing
// there, no display and no SDL3, and checks what it leaves behind.
#include "digests.h"

#include <gtest/gtest.h>

#include "window_run.h"

#include <fmt/format.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace e2e;

// These tests start the program in a temporary folder and judge it by its exit code, its two
// output streams and the files it leaves there. A test installs a release, changes the shared
// environment map and then calls run(), which passes that map on as it is at that moment. Runs are
// headless unless a test erases RECOMP_HEADLESS, and then the launcher comes into play and takes
// the game folder from its settings file. Loops over cases reuse one folder, so they reset the
// variables and remove the files that could carry over from one case to the next.
class Run : public ::testing::Test {
protected:
    void SetUp() override {
        root = new_run_folder("/tmp/e2e-XXXXXX");
        ASSERT_FALSE(root.empty());
        environment = run_environment(root);
        environment["RECOMP_HEADLESS"] = "1";
    }

    void TearDown() override { fs::remove_all(root); }

    // The files go into an E2E folder below the given one, as on the original command line
    // E2E\GAME.EXE. copy_file throws when the target exists, so a folder can be filled again only
    // after it has been removed.
    void install_release(fs::path const& folder) {
        fs::create_directories(folder / "E2E");
        fs::copy_file(fs::path(FIXTURE_DIR) / "GAME.EXE", folder / "E2E" / "GAME.EXE");
        fs::copy_file(fs::path(FIXTURE_DIR) / "MSVCRT.DLL", folder / "E2E" / "MSVCRT.DLL");
    }

    Outcome run(std::vector<std::string> const& arguments) {
        return run_program(PROGRAM_PATH, arguments, root, environment);
    }

    std::string log() { return read_file(root / "app" / "velmar_e2e.log"); }

    // Where the launcher may run, the game folder comes from its settings.
    void save_game_folder_setting() {
        // "folder=game" is relative to the run's working folder. The stream creates no folders, so
        // root/app must exist before this is called.
        std::ofstream(root / "app" / "velmar_e2e.settings.ini")
            << "; Launcher settings for this recompiled game\nfolder=game\n";
    }

    fs::path root;
    std::map<std::string, std::string> environment;
};

// Builds the two log lines that start-up writes for a good release. The folder comes twice because
// the log may show a relative path such as "game", while the file sizes must be read through the
// real one.
std::string checked_lines(std::string const& shown_folder, fs::path const& folder) {
    return fmt::format(
        "checked E2E/GAME.EXE ({0}/E2E/GAME.EXE): {1} bytes, sha256 {2}, supported\n"
        "checked E2E/MSVCRT.DLL ({0}/E2E/MSVCRT.DLL): {3} bytes, sha256 {4}, supported\n",
        shown_folder, fs::file_size(folder / "E2E" / "GAME.EXE"), GAME_SHA256,
        fs::file_size(folder / "E2E" / "MSVCRT.DLL"), DLL_SHA256);
}

TEST_F(Run, GameExitsThroughKernel32WithItsCode) {
    install_release(root / "game");
    Outcome outcome = run({});
    EXPECT_EQ(outcome.code, 41) << outcome.err; // 40 + one run of the DLL's entry
    // The two functions are one entry point from each of the program's function tables.
    EXPECT_EQ(outcome.out, "2 modules loaded, 2 functions, 11 imports for the runtime\n"
                           "the game exited with code 41\n");
    EXPECT_EQ(outcome.err, "");
    // The log is compared whole, so an extra line or a changed order at start-up fails here.
    EXPECT_EQ(log(), "E2E Game 1.0, on linux x86_64\n" + checked_lines("game", root / "game") +
                         "game folder: game\ncommand: E2E\\GAME.EXE\n");
    // The command line, and the profile's registry default read through advapi32.
    EXPECT_EQ(read_file(root / "game" / "out.txt"), "E2E\\GAME.EXE\nhello\n");
    // Each line is the lower-cased key path, the value's type and its bytes in hex. Type 1 is a
    // string, "hello" with its terminating zero, and type 4 is a number stored low byte first, so
    // 0x1234 reads 34120000. The current user's and the local machine's keys appear alike, without
    // a root name.
    EXPECT_EQ(read_file(root / "game" / "recomp-registry.txt"),
              "software\\e2e\\greeting=1:68656c6c6f00\nsoftware\\e2e\\runs=4:34120000\n");
    EXPECT_FALSE(fs::exists(root / "recomp-crash.log"));
}

TEST_F(Run, OptionsAndTheCommandLineReachTheGame) {
    struct Case {
        std::vector<std::string> arguments;
        // No value leaves RECOMP_COMMAND unset, which differs from setting it to an empty string,
        // as the last case does.
        std::optional<std::string> command;
        int code;
        std::string out_file;
        std::string last_line;
    };
    // The first case also shows that options match in any letter case, and its code is 40 + 1 + 10
    // for the flag. In the second the entry point returns with 7 in EAX, yet the process ends with
    // 0. In the third an empty RECOMP_COMMAND still replaces the command line, so out.txt begins
    // with an empty line.
    Case const cases[] = {
        {{"--E2E-Flag"},
         std::nullopt,
         51,
         "E2E\\GAME.EXE\nhello\n",
         "the game exited with code 51\n"},
        {{},
         "custom return",
         0,
         "custom return\nhello\n",
         "the game's entry point returned, to 0x0, with esp 0x6fffff00 and eax 0x7\n"},
        {{"--e2e-flag"}, "", 51, "\nhello\n", "the game exited with code 51\n"},
    };
    install_release(root / "game");
    for (auto const& test : cases) {
        SCOPED_TRACE(test.command.value_or("(no RECOMP_COMMAND)"));
        environment.erase("RECOMP_COMMAND");
        if (test.command)
            environment["RECOMP_COMMAND"] = *test.command;
        Outcome outcome = run(test.arguments);
        EXPECT_EQ(outcome.code, test.code) << outcome.err;
        // Without this stop, a shorter output would make the subtraction below wrap around and
        // substr throw.
        ASSERT_GE(outcome.out.size(), test.last_line.size());
        // Just the end is compared, since the start-up line before it is the same in all the
        // cases.
        EXPECT_EQ(outcome.out.substr(outcome.out.size() - test.last_line.size()), test.last_line);
        EXPECT_EQ(read_file(root / "game" / "out.txt"), test.out_file);
        // The log keeps the profile's command line: RECOMP_COMMAND only answers the game.
        EXPECT_NE(log().find("command: E2E\\GAME.EXE\n"), std::string::npos);
    }
}

TEST_F(Run, ExportsTheDisplayChoices) {
    struct Case {
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
        bool headless;
        std::string expected;
    };
    // An unusable scale is passed over and a large one is limited: "abc" then 99 gives 6, which
    // also beats the 2 from the environment. A bad environment value falls back to 3. For drawing
    // the order is reversed, as RECOMP_GLIDE=gpu survives "--drawing=processor".
    Case const cases[] = {
        {{}, {}, true, "RECOMP_SCALE=3\nRECOMP_FULLSCREEN=(unset)\nRECOMP_GLIDE=(unset)\n"},
        {{"--scale=+5", "--FullScreen", "--Drawing=Processor"},
         {},
         true,
         "RECOMP_SCALE=5\nRECOMP_FULLSCREEN=1\nRECOMP_GLIDE=cpu\n"},
        {{"--scale=abc", "--scale=99"},
         {{"RECOMP_SCALE", "2"}},
         true,
         "RECOMP_SCALE=6\nRECOMP_FULLSCREEN=(unset)\nRECOMP_GLIDE=(unset)\n"},
        {{},
         {{"RECOMP_SCALE", "x"}},
         true,
         "RECOMP_SCALE=3\nRECOMP_FULLSCREEN=(unset)\nRECOMP_GLIDE=(unset)\n"},
        {{"--drawing=processor"},
         {{"RECOMP_SCALE", "5"}, {"RECOMP_GLIDE", "gpu"}},
         true,
         "RECOMP_SCALE=5\nRECOMP_FULLSCREEN=(unset)\nRECOMP_GLIDE=gpu\n"},
        // Where the launcher may run, fullscreen starts on unless "--window" is given exactly.
        {{}, {}, false, "RECOMP_SCALE=3\nRECOMP_FULLSCREEN=1\nRECOMP_GLIDE=(unset)\n"},
        {{"--Window"}, {}, false, "RECOMP_SCALE=3\nRECOMP_FULLSCREEN=1\nRECOMP_GLIDE=(unset)\n"},
        {{"--window"},
         {},
         false,
         "RECOMP_SCALE=3\nRECOMP_FULLSCREEN=(unset)\nRECOMP_GLIDE=(unset)\n"},
        {{"--fullscreen", "--play"},
         {},
         false,
         "RECOMP_SCALE=3\nRECOMP_FULLSCREEN=1\nRECOMP_GLIDE=(unset)\n"},
    };
    install_release(root / "game");
    // The headless cases find root/game by themselves, but those without RECOMP_HEADLESS take the
    // folder from this file.
    save_game_folder_setting();
    // Each case starts from this copy, so neither an erased RECOMP_HEADLESS nor an added variable
    // reaches the next one.
    auto base = environment;
    for (auto const& test : cases) {
        SCOPED_TRACE(fmt::format("{} headless {}", fmt::join(test.arguments, " "), test.headless));
        environment = base;
        if (!test.headless)
            environment.erase("RECOMP_HEADLESS");
        for (auto const& [name, value] : test.environment)
            environment[name] = value;
        Outcome outcome = run(test.arguments);
        EXPECT_EQ(outcome.code, 41) << outcome.err;
        // The program writes this file at the start of its game code, so it shows what the game
        // would see and not what was passed in.
        EXPECT_EQ(read_file(root / "environment.txt"), test.expected);
    }
}

TEST_F(Run, ModFlagsBecomeTheSwitchedOffMods) {
    struct Case {
        std::vector<std::string> arguments;
        std::string expected;
    };
    // Mod names match in any letter case. In the last case the same mod is switched on and then
    // off, and ends up off.
    Case const cases[] = {
        {{}, "probe=on\nquiet=off\n"},
        {{"--mod-off=PROBE", "--mod-on=Quiet"}, "probe=off\nquiet=on\n"},
        {{"--mod-on=probe", "--mod-off=probe"}, "probe=off\nquiet=off\n"},
    };
    install_release(root / "game");
    for (auto const& test : cases) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(test.arguments, " ")));
        EXPECT_EQ(run(test.arguments).code, 41);
        EXPECT_EQ(read_file(root / "mods.txt"), test.expected);
    }
}

TEST_F(Run, WithoutALauncherWindowTheChoicesGoOnUnchanged) {
    install_release(root / "game");
    // Needed because the launcher isn't skipped here: the run takes its game folder from the
    // settings even though no window can open.
    save_game_folder_setting();
    environment.erase("RECOMP_HEADLESS");
    Outcome outcome = run({});
    EXPECT_EQ(outcome.code, 41) << outcome.err;
    // The launcher logs its choices, tries the window, logs why there is none, and start-up then
    // carries on with the same checks as a headless run. Fullscreen is true because that is its
    // default where the launcher may run.
    EXPECT_EQ(log(), "E2E Game 1.0, on linux x86_64\n"
                     "launcher: game game, renderer the game's only one, scale 3, fullscreen "
                     "true, 3D on the processor false\n"
                     "launcher: opening the window\n"
                     "launcher: no window: SDL3 couldn't be loaded\n" +
                         checked_lines("game", root / "game") +
                         "game folder: game\ncommand: E2E\\GAME.EXE\n");
}

TEST_F(Run, TraceFilterFromTheEnvironment) {
    struct Case {
        std::optional<std::string> trace;
        bool command_line_traced, registry_traced;
    };
    // Unset traces nothing, while "1" and an empty value trace everything. Other text picks calls
    // by name: "Reg" matches RegCreateKeyExA but not GetCommandLineA, and a full
    // "library!function" name picks that one call.
    Case const cases[] = {
        {std::nullopt, false, false},
        {"1", true, true},
        {"", true, true},
        {"Reg", false, true},
        {"kernel32.dll!GetCommandLineA", true, false},
    };
    install_release(root / "game");
    for (auto const& test : cases) {
        SCOPED_TRACE(test.trace.value_or("(unset)"));
        environment.erase("RECOMP_TRACE");
        if (test.trace)
            environment["RECOMP_TRACE"] = *test.trace;
        Outcome outcome = run({});
        EXPECT_EQ(outcome.code, 41);
        // The " [" after the name ties the match to a trace line of the call, not to another
        // mention of the function.
        EXPECT_EQ(outcome.out.find("kernel32.dll!GetCommandLineA [") != std::string::npos,
                  test.command_line_traced);
        EXPECT_EQ(outcome.out.find("advapi32.dll!RegCreateKeyExA [") != std::string::npos,
                  test.registry_traced);
    }
}

TEST_F(Run, DosReleaseGetsItsCommandTail) {
    struct Case {
        // Says whether cuts/G_Logo.jv is created, the file that turns the default tail from /eng
        // to /ger.
        bool german_logo;
        std::optional<std::string> arguments;
        std::string line;
    };
    // RECOMP_DOS_ARGUMENTS replaces the whole default tail, even with nothing: the third case has
    // the German file but no switches, just the space after the name. The last one shows that
    // inner spaces are kept as given.
    Case const cases[] = {
        {false, std::nullopt, "command: C:\\MAV.EXE /CD:E /eng\n"},
        {true, std::nullopt, "command: C:\\MAV.EXE /CD:E /ger\n"},
        {true, "", "command: C:\\MAV.EXE \n"},
        {false, "/x  y", "command: C:\\MAV.EXE /x  y\n"},
    };
    fs::create_directories(root / "game" / "Velmar");
    std::ofstream(root / "game" / "Velmar" / "MAIN.PAC") << "";
    fs::copy_file(fs::path(FIXTURE_DIR) / "MAV.EXE", root / "game" / "MAV.EXE");
    for (auto const& test : cases) {
        SCOPED_TRACE(test.line);
        // Cleared before each case, so the German file from an earlier case can't decide a later
        // one.
        fs::remove_all(root / "game" / "cuts");
        if (test.german_logo) {
            fs::create_directories(root / "game" / "cuts");
            std::ofstream(root / "game" / "cuts" / "G_Logo.jv") << "";
        }
        environment.erase("RECOMP_DOS_ARGUMENTS");
        if (test.arguments)
            environment["RECOMP_DOS_ARGUMENTS"] = *test.arguments;
        Outcome outcome = run({});
        // The functions are counted from the program's tables, so it is still 2 although neither
        // belongs to this image.
        EXPECT_EQ(outcome.out, "1 modules loaded, 2 functions, 0 imports for the runtime\n");
        // The leading line break ties the match to the start of a log line, and the one that ends
        // test.line makes sure that nothing follows the expected tail.
        EXPECT_NE(log().find("\ngame folder: game\n" + test.line), std::string::npos) << log();
        // Nothing is translated at this image's entry point, so the game thread stops after the
        // command line, whether or not the DOS machine's set-up is there yet.
        EXPECT_EQ(outcome.code, 1);
        EXPECT_NE(outcome.err.find("E2E Game stopped with an error:"), std::string::npos);
    }
}

TEST_F(Run, FatalErrorOnTheGameThreadLeavesACrashReport) {
    install_release(root / "game");
    save_game_folder_setting();
    // Headless comes first because the variable is erased for the second round and not put back.
    for (bool headless : {true, false}) {
        SCOPED_TRACE(headless ? "headless" : "not headless, no SDL3");
        if (!headless)
            environment.erase("RECOMP_HEADLESS");
        environment["RECOMP_COMMAND"] = "crash";
        // A report left by the first round would otherwise satisfy the second one.
        fs::remove(root / "recomp-crash.log");
        Outcome outcome = run({});
        EXPECT_EQ(outcome.code, 1);
        std::string crash = read_file(root / "recomp-crash.log");
        std::string head = "E2E Game stopped with an error:\n\n";
        // Has to stop the test on failure, as substr below throws when the report is shorter than
        // its heading.
        ASSERT_EQ(crash.substr(0, head.size()), head);
        std::string description = crash.substr(head.size());
        // The description starts with the source place that raised the error, so a .cpp name and a
        // colon are looked for without fixing which file or line it is.
        EXPECT_NE(description.find(".cpp:"), std::string::npos);
        EXPECT_NE(description.find("\nno recompiled code at 0x00401fff"), std::string::npos);
        // The backtrace belongs in the log alone, and the end of this test finds it there after
        // the same text.
        EXPECT_EQ(crash.find("backtrace"), std::string::npos);
        // The report ends without a line break. Standard error and the log each add their own
        // after it, so one here would upset both comparisons below.
        EXPECT_NE(crash.back(), '\n');
        fs::path log_file = root / "app" / "velmar_e2e.log";
        EXPECT_EQ(outcome.err, crash + "\n\nPlease send this file with your report:\n" +
                                   log_file.string() + "\n");
        std::string text = log();
        EXPECT_NE(text.find("\n\n" + crash + "\n\nbacktrace:\n"), std::string::npos);
    }
}

TEST_F(Run, ErrorBoxWhenSdl3Loads) {
    install_release(root / "game");
    save_game_folder_setting();
    environment["LD_LIBRARY_PATH"] = BOX_SDL3_FOLDER;
    environment["FAKE_BOX_FILE"] = (root / "boxes.txt").string();
    fs::path log_file = root / "app" / "velmar_e2e.log";
    struct Case {
        std::map<std::string, std::string> environment;
        bool box;
    };
    // A script of nothing but blanks counts as no script, so the box still appears.
    // RECOMP_HEADLESS suppresses it by being set at all, even when empty, and so does a real
    // script.
    Case const cases[] = {
        {{}, true},
        {{{"RECOMP_SCRIPT", " \t "}}, true},
        {{{"RECOMP_HEADLESS", ""}}, false},
        {{{"RECOMP_SCRIPT", "wait:1"}}, false},
    };
    auto base = environment;
    // The fixture sets RECOMP_HEADLESS, which would suppress the box in every case, so the base
    // drops it and the third case adds it back.
    base.erase("RECOMP_HEADLESS");
    base["RECOMP_COMMAND"] = "crash";
    for (auto const& test : cases) {
        SCOPED_TRACE(test.box ? "box" : "no box");
        environment = base;
        for (auto const& [name, value] : test.environment)
            environment[name] = value;
        // Where no box is expected the file must read as empty, so one recorded by an earlier case
        // has to go first.
        fs::remove(root / "boxes.txt");
        Outcome outcome = run({});
        EXPECT_EQ(outcome.code, 1);
        // The box and standard error carry the same text, except that standard error ends with a
        // line break.
        std::string shown = read_file(root / "recomp-crash.log") +
                            "\n\nPlease send this file with your report:\n" + log_file.string();
        EXPECT_EQ(outcome.err, shown + "\n");
        EXPECT_EQ(read_file(root / "boxes.txt"),
                  test.box ? "16\nE2E Game\n" + shown + "\nnone\n--\n" : "");
    }

    // Start-up failures show the box in headless runs too.
    fs::remove_all(root / "game");
    // With the release gone the run fails before the game thread starts, so the "crash" command
    // still in the base plays no part.
    environment = base;
    environment["RECOMP_HEADLESS"] = "1";
    fs::remove(root / "boxes.txt");
    Outcome failed = run({});
    EXPECT_EQ(failed.code, 1);
    // Cuts off the final line break of standard error, which the box's text doesn't have.
    EXPECT_EQ(read_file(root / "boxes.txt"),
              "16\nE2E Game\n" + failed.err.substr(0, failed.err.size() - 1) + "\nnone\n--\n");
}

TEST_F(Run, LogRotatesToThePreviousLog) {
    install_release(root / "game");
    // Both commands contain "return", so each run ends through the entry point with code 0.
    environment["RECOMP_COMMAND"] = "first return";
    ASSERT_EQ(run({}).code, 0);
    // Read before the second run, which moves this log to the previous log's name.
    std::string first = log();
    environment["RECOMP_COMMAND"] = "second return";
    ASSERT_EQ(run({}).code, 0);
    EXPECT_EQ(read_file(root / "app" / "velmar_e2e-previous.log"), first);
    // 30 is the length of the heading with its line break.
    EXPECT_EQ(log().substr(0, 30), "E2E Game 1.0, on linux x86_64\n");
    // The log holds neither the time nor RECOMP_COMMAND, so two equal runs give equal logs. If the
    // second run had added to the old log instead of starting a new one, the text would be longer.
    EXPECT_EQ(log(), first);
}

TEST_F(Run, StartUpFailures) {
    // No release anywhere: the folder report, in the log too, and code 1.
    Outcome missing = run({});
    EXPECT_EQ(missing.code, 1);
    // 22 is the length of the expected beginning. The reason after it isn't compared here.
    EXPECT_EQ(missing.err.substr(0, 22), "E2E Game can't start, ");
    // Standard error ends with a line break that may not follow the message in the log, so it is
    // cut off before the search.
    EXPECT_NE(log().find(missing.err.substr(0, missing.err.size() - 1)), std::string::npos);
    EXPECT_EQ(missing.out, "");

    // An argument that is not text ends before the log exists.
    fs::remove(root / "app" / "velmar_e2e.log");
    // The byte 0xFF can't occur in UTF-8, so this argument isn't valid text.
    Outcome invalid = run({"game\xff"});
    EXPECT_EQ(invalid.code, 101);
    EXPECT_EQ(invalid.err, "an argument isn't valid text\n");
    // Shows that the arguments are checked before the log is opened. The run above left a log,
    // which is why it was removed first.
    EXPECT_FALSE(fs::exists(root / "app" / "velmar_e2e.log"));
}

TEST_F(Run, WritesTheImportsWithoutAHandler) {
    install_release(root / "game");
    environment["RECOMP_IMPORTS"] = (root / "imports.txt").string();
    // The game still ends normally: an import without a handler does no harm while the game
    // doesn't call it.
    ASSERT_EQ(run({}).code, 41);
    EXPECT_EQ(read_file(root / "imports.txt"), "kernel32.dll!GetNumaHighestNodeNumber");
}

TEST_F(Run, FindsTheReleaseInTheCandidateFolders) {
    struct Case {
        std::vector<fs::path> installed; // relative to the run's folder
        // "{root}" stands for the temporary folder, whose name is known only at run time.
        std::string shown;
    };
    // In the first case both folders hold the release, and game below the current folder wins over
    // the one beside the APPIMAGE file. A release found through the current folder is logged with
    // a relative path, the other with its full path.
    Case const cases[] = {
        {{"game", "app/game"}, "game"},
        // The folder beside the APPIMAGE file comes before the current folder.
        {{"app/game", "."}, "{root}/app/game"},
        {{"."}, "."},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.shown);
        // Clears the places an earlier case may have filled. For "." that is the E2E folder, since
        // removing root itself would take the app folder with it.
        for (auto const& folder : {fs::path("game"), fs::path("app/game"), fs::path("E2E")})
            fs::remove_all(root / folder);
        for (auto const& folder : test.installed)
            install_release(root / folder);
        Outcome outcome = run({});
        EXPECT_EQ(outcome.code, 41) << outcome.err;
        std::string shown = test.shown;
        // Puts the real folder in place of the six characters of "{root}".
        if (shown.starts_with("{root}"))
            shown = root.string() + shown.substr(6);
        EXPECT_NE(log().find("\ngame folder: " + shown + "\n"), std::string::npos) << log();
    }
}

TEST_F(Run, StartsFromADiscImageOfTheRelease) {
    fs::path tree = root / "disc-tree";
    install_release(tree);
    // The tree's contents become the root of the disc, so the image holds E2E/GAME.EXE and not
    // disc-tree/E2E/GAME.EXE.
    std::string command = fmt::format("xorriso -as mkisofs -quiet -V E2E -o '{}' '{}' 2>/dev/null",
                                      (root / "e2e.iso").string(), tree.string());
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Leaves the image as the one copy of the release in the run's folder, so the game can start
    // only from what is unpacked.
    fs::remove_all(tree);
    // The image is given relative to the working folder, and the unpacking message repeats it in
    // that form.
    Outcome outcome = run({"e2e.iso"});
    EXPECT_EQ(outcome.code, 41) << outcome.err;
    EXPECT_NE(outcome.out.find("unpacking e2e.iso into " + (root / "app" / "game").string() + "\n"),
              std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("the game exited with code 41\n"), std::string::npos);
    std::string text = log();
    auto at = text.find("game folder: ");
    ASSERT_NE(at, std::string::npos) << text;
    // Takes the rest of the line after "game folder: ", which is 13 characters long, up to but not
    // including the line break.
    std::string folder = text.substr(at + 13, text.find('\n', at) - at - 13);
    // The folder is taken from the log and not assumed, so this checks that the logged path really
    // leads to the unpacked game.
    EXPECT_TRUE(fs::exists(fs::path(folder) / "E2E" / "GAME.EXE")) << folder;
    EXPECT_NE(text.find("checked E2E/GAME.EXE"), std::string::npos);
}

} // namespace
