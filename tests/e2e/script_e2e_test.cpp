// Scripted runs of the windowed test release: the script's input reaches the window procedure,
// its lines reach a pipe, its exit codes are the program's and nothing lands outside RECOMP_OUT.
#include "scripted_run.h"

#include <algorithm>

namespace {

using scripted::lines_of;
using scripted::read_file;
using scripted::Result;

// Fixture for the windowed release. run() empties only root/run between runs, while the program's
// messages.txt sits in root itself, so a test that reads the recorded messages should run the
// program once.
class ScriptedRun : public scripted::Run {
protected:
    void SetUp() override { prepare(std::filesystem::path(WINDOW_FIXTURE_DIR) / "GAME.EXE"); }

    Result run_script(const std::string& script) { return run(WINDOW_PROGRAM_PATH, script); }

    // The window procedure's calls for input messages, as the program recorded them.
    std::vector<std::string> input_messages() {
        // Keeps the key messages 256 to 258 (key down, key up, character) and the mouse messages
        // 512 to 517. Timer, paint and other window messages are dropped because their number and
        // timing differ between runs.
        std::vector<std::string> found;
        for (const std::string& line : lines_of(read_file(root / "messages.txt"))) {
            std::istringstream in(line);
            std::string kind, hwnd;
            unsigned message = 0;
            // The text from the message number on is kept. "window " takes 7 characters, so the
            // search from index 7 finds the space after the window handle: "window 0x10001 512 0x0
            // 0x14000a" becomes "512 0x0 0x14000a", free of a handle value the test can't know.
            if (in >> kind >> hwnd >> message && kind == "window" &&
                (message == 256 || message == 257 || message == 258 ||
                 (message >= 512 && message <= 517)))
                found.push_back(line.substr(line.find(' ', 7) + 1));
        }
        return found;
    }
};

TEST_F(ScriptedRun, InputStepsReachTheWindowProcedure) {
    // A mouse lparam packs y above x, so 10,20 gives 20 << 16 | 10 = 0x14000a. The key step takes
    // a decimal code, 65 = 0x41, and yields no character message, while typing puts one between
    // key down and key up.
    Result result = run_script("click:10,20 key:65 type:a;");
    // The script has no quit step, so 23 is the code the window procedure posts on its third timer
    // tick.
    EXPECT_EQ(result.code, 23) << result.errors;
    EXPECT_EQ(input_messages(), (std::vector<std::string>{
                                    "512 0x0 0x14000a",
                                    "513 0x1 0x14000a",
                                    "514 0x0 0x14000a",
                                    "256 0x41 0x0",
                                    "257 0x41 0x0",
                                    "256 0x41 0x0",
                                    "258 0x61 0x0",
                                    "257 0x41 0x0",
                                    "256 0xba 0x0",
                                    "258 0x3b 0x0",
                                    "257 0xba 0x0",
                                }));
}

TEST_F(ScriptedRun, LinesAndExitCodes) {
    struct Case {
        std::string script;
        int code;
        std::vector<std::string> tail; // the last lines printed
    };
    // The file starts with the bytes 4d 5a 90 00, which read as a little-endian word give
    // 0x905a4d. Under the mask ff only 0x4d is left to compare. A failed expectation ends with
    // code 3, while an unknown step is reported and the script goes on to its quit.
    const std::vector<Case> cases = {
        {"peek:400000 quit", 0, {"peek 400000 = 0x905a4d", "the script ended the run"}},
        {"expect:400000,4d,ff menu-quit",
         0,
         {"expect 400000 = 0x4d: ok", "the player quit from the menu"}},
        {"expect:400000,4e,ff quit", 3, {"expect failed: 400000 holds 0x4d, not 0x4e"}},
        {"changed:x", 3, {"expect failed: only 0.0% of the screen changed from x, not 20%"}},
        {"errors:401000 hits:zz watch:x quit",
         0,
         {"unknown script step: watch:x", "the script ended the run"}},
    };
    for (const Case& c : cases) {
        Result result = run_script(c.script);
        EXPECT_EQ(result.code, c.code) << c.script << "\n" << result.errors;
        // Guards the iterator arithmetic below, which would step before the first line if fewer
        // lines were printed than expected.
        ASSERT_GE(result.lines.size(), c.tail.size()) << c.script;
        EXPECT_EQ(std::vector<std::string>(result.lines.end() - std::ptrdiff_t(c.tail.size()),
                                           result.lines.end()),
                  c.tail)
            << c.script;
    }
}

TEST_F(ScriptedRun, NamesThatLeaveTheOutputFolderWriteNothing) {
    Result result = run_script("record:../x,0.5 record:a/b,0.5 quit");
    EXPECT_EQ(result.code, 0) << result.errors;
    EXPECT_NE(std::find(result.lines.begin(), result.lines.end(),
                        "sound not saved as " + out.string() +
                            "/../x.wav: the name isn't a plain file name"),
              result.lines.end());
    // Paths are relative to root/run, the parent of the output folder, so the empty folder itself
    // is the one entry. A file written through ../x would show up here as x.wav.
    EXPECT_EQ(result.files, std::set<std::filesystem::path>{"out"});
}

// The sound test release plays a tone while it pumps its messages.
class ScriptedSoundRun : public scripted::Run {
protected:
    void SetUp() override { prepare(std::filesystem::path(AUDIO_FIXTURE_DIR) / "GAME.EXE", "SND"); }
};

TEST_F(ScriptedSoundRun, ARecordingHoldsWhatItWasAskedFor) {
    Result result = run(AUDIO_PROGRAM_PATH, "record:s,0.5", {}, {"--play"});
    EXPECT_EQ(result.code, 42) << result.errors;
    std::string wav = (out / "s.wav").string();
    EXPECT_NE(std::find(result.lines.begin(), result.lines.end(), "sound saved as " + wav),
              result.lines.end())
        << testing::PrintToString(result.lines);
    std::string frames;
    if (FILE* pipe = popen(("soxi -s '" + wav + "'").c_str(), "r")) {
        char buffer[64];
        while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
            frames.append(buffer, got);
        pclose(pipe);
    }
    // Half a second at 44100 Hz is 22050 samples per channel. If soxi can't be started or fails,
    // the text stays empty and this check fails too.
    EXPECT_EQ(frames, "22050\n");
}

// The dialog test release: its menu and dialog come from windres-compiled resources.
class ScriptedDialogRun : public scripted::Run {
protected:
    void SetUp() override { prepare(std::filesystem::path(DIALOG_FIXTURE_DIR) / "GAME.EXE"); }
};

TEST_F(ScriptedDialogRun, MenuAndDialogStepsReadTheResources) {
    // The dialog number is read as hexadecimal, unlike the key step's code. The picks name
    // positions from the menu bar down: 0,0 is a command, 0,1 a separator line, and 0,2,0 looks
    // below Exit, which has no submenu.
    Result result = run(DIALOG_PROGRAM_PATH, "menu dialog:65 pick:0,0 pick:0,1 pick:0,2,0", {},
                        {(root / "game").string()});
    EXPECT_EQ(result.code, 2) << result.errors;
    std::vector<std::string> expected{
        "menu 0 \"Game\" 0",
        "menu   0 \"Settings...\" 12c",
        "menu   1 line",
        "menu   2 \"Exit\" 12d",
        "dialog 0x65 \"Settings\" 160x90 style 0x80c00080",
        "  0xc8 ListBox \"\" at 10,10 80x40 style 0x50800001",
        "  0xc9 Static \"Name\" at 10,55 80x8 style 0x50020000",
        "  0x1 Button \"OK\" at 100,70 50x14 style 0x50010001",
        "picked Settings... (12c)",
        "nothing to pick at 0,1",
        "nothing to pick at 0,2,0",
    };
    // Other output may surround the listing, so the comparison starts at its first line and
    // expects the rest to follow without gaps.
    auto first = std::find(result.lines.begin(), result.lines.end(), expected.front());
    ASSERT_NE(first, result.lines.end()) << testing::PrintToString(result.lines);
    ASSERT_GE(std::size_t(result.lines.end() - first), expected.size());
    EXPECT_EQ(std::vector<std::string>(first, first + std::ptrdiff_t(expected.size())), expected);
}

} // namespace
