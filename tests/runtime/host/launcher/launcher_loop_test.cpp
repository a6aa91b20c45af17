// The launcher window and its loop in a probe process against the scripted SDL3: the window's
// set-up, every event of both screens, the dialogs, the start preparation and the picture.
#include "probe_run.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using probe::read_file;
using probe::write_file;

// Window pixels of a canvas point, at the scale 4 of the default 1920 x 1040 bounds.
std::string at(float x, float y) {
    return fmt::format("{} {}", x * 4, y * 4);
}

class Launcher : public ::testing::Test {
protected:
    void SetUp() override {
        root = probe::make_temp_folder();
        sdl = root / "sdl";
        fs::create_directories(sdl);
        write_file(root / "game" / "GAME.EXE", "game");
    }
    void TearDown() override { fs::remove_all(root); }

    probe::Run run(std::vector<std::string> arguments,
                   std::map<std::string, std::string> environment = {},
                   char const* library = SCRIPTED_SDL3_FOLDER) {
        environment["SCRIPTED_SDL3_FOLDER"] = sdl.string();
        environment["LD_LIBRARY_PATH"] = library;
        environment.try_emplace("RECOMP_SCRIPT", "");
        environment.try_emplace("RECOMP_OUT", "");
        arguments.insert(arguments.begin(), "run");
        auto result = probe::run_probe(root / "app" / "Velmar", arguments, environment);
        // The sanitizer builds report into the output, the dialog thread's stores included.
        EXPECT_EQ(result.output.find("Sanitizer"), std::string::npos) << result.output;
        return result;
    }

    void events(std::vector<std::string> const& lines) {
        std::string text;
        for (auto const& line : lines)
            text += line + "\n";
        write_file(sdl / "events", text);
    }

    std::string calls() { return read_file(sdl / "calls"); }
    std::string log() { return read_file(root / "app" / "Velmar.log"); }
    // The log's "launcher: pressed" lines, in order.
    std::vector<std::string> presses() {
        std::vector<std::string> lines;
        std::istringstream in(log());
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("launcher: pressed") || line.starts_with("launcher: picked") ||
                line.starts_with("launcher: hotkey"))
                lines.push_back(line.substr(10));
        }
        return lines;
    }
    std::string game() { return (root / "game").string(); }
    fs::path settings() { return root / "app" / "Velmar.settings.ini"; }

    fs::path root, sdl;
};

TEST_F(Launcher, WindowScaleFollowsTheUsableBounds) {
    struct Case {
        std::string bounds, window;
    };
    Case const cases[] = {
        {"1920 1040", "1280x960"}, {"1366 728", "640x480"}, {"640 40", "320x240"},
        {"300 1000", "320x240"},   {"fail", "640x480"},     {"0 900", "640x480"},
    };
    events({"key 27"});
    for (auto const& test : cases) {
        SCOPED_TRACE(test.bounds);
        write_file(sdl / "bounds", test.bounds);
        fs::remove(sdl / "calls");
        auto result = run({game()});
        EXPECT_NE(result.output.find("outcome=quit"), std::string::npos) << result.output;
        EXPECT_NE(calls().find("first SDL_CreateWindow " + test.window +
                               " flags=0x20 Velmar - Brask - 1.0 - Launcher\n"),
                  std::string::npos)
            << calls();
    }
}

TEST_F(Launcher, OpensAndClosesOnTheFirstThreadInOrder) {
    events({"key 27"});
    auto result = run({game()});
    EXPECT_NE(result.output.find("outcome=quit"), std::string::npos) << result.output;
    std::string made = calls();
    // Set-up and closing, without the frames between.
    std::vector<std::string> expected = {
        "first SDL_Init 0x20",
        "first SDL_Init 0x2000",
        "first SDL_CreateWindow 1280x960 flags=0x20 Velmar - Brask - 1.0 - Launcher",
        "first SDL_CreateSurfaceFrom 64x64 format=0x16762004 pitch=256",
        "first SDL_SetWindowIcon first=11223344",
        "first SDL_CreateRenderer (default)",
        "first SDL_SetRenderLogicalPresentation 320x240 mode=2",
        "first SDL_DestroySurface icon",
        "first SDL_DestroyRenderer",
        "first SDL_DestroyWindow",
        "first SDL_QuitSubSystem 0x2000",
        "first SDL_QuitSubSystem 0x20",
    };
    std::size_t from = 0;
    for (auto const& line : expected) {
        auto found = made.find(line + "\n", from);
        ASSERT_NE(found, std::string::npos) << line << "\n" << made;
        from = found;
    }
    EXPECT_EQ(made.find("other "), std::string::npos);
    // Escape quits and saves nothing.
    EXPECT_FALSE(fs::exists(settings()));
    EXPECT_NE(log().find("launcher: closing, the player quit\n"), std::string::npos);
}

TEST_F(Launcher, NoWindowKeepsTheChoicesAndQuitsWhatItStarted) {
    struct Case {
        std::string failing;
        std::vector<std::string> closing; // the calls after the failure
    };
    Case const cases[] = {
        {"SDL_Init", {}},
        {"SDL_CreateWindow", {"SDL_QuitSubSystem 0x2000", "SDL_QuitSubSystem 0x20"}},
        {"SDL_CreateRenderer",
         {"SDL_DestroyWindow", "SDL_QuitSubSystem 0x2000", "SDL_QuitSubSystem 0x20"}},
    };
    write_file(settings(), "; Launcher settings for this recompiled game\nscale=5\n");
    for (auto const& test : cases) {
        SCOPED_TRACE(test.failing);
        write_file(sdl / "fail", test.failing + "\n");
        fs::remove(sdl / "calls");
        auto result = run({game()});
        // The choices as the settings left them.
        EXPECT_NE(result.output.find("outcome=no window\nfolder=" + game() + "\ndisc=\nscale=5\n"),
                  std::string::npos)
            << result.output;
        EXPECT_NE(log().find("launcher: no window: scripted failure\n"), std::string::npos);
        std::string made = calls();
        std::string tail;
        for (auto const& line : test.closing)
            tail += "first " + line + "\n";
        EXPECT_TRUE(
            made.ends_with(test.failing.substr(4) == "Init" ? "first SDL_Init 0x20\n" : tail))
            << made;
    }
}

TEST_F(Launcher, AMissingFunctionStopsWithItsName) {
    events({"key 27"});
    auto result = run({game()}, {}, PARTIAL_SDL3_FOLDER);
    // A fatal error on the first thread.
    EXPECT_EQ(result.exit_code, 101) << result.output;
    EXPECT_NE(result.output.find("this SDL3 has no SDL_ConvertSurface"), std::string::npos)
        << result.output;
}

TEST_F(Launcher, MainScreenKeysClicksAndGamepad) {
    // The main rows of the probe's profile: Folder, File, Scale, Display, Language, Switch(0),
    // Mod(0), SkipLauncher, Hotkeys, Advanced, Start, Quit. The list band holds 11 rows of
    // 124 / 11 pixels from y 86, so row i's box starts at 86 + (i - 1) * 11.27.
    auto row_y = [](int i) { return 86 + (static_cast<float>(i) - 1) * 124.0f / 11 + 3; };
    events({
        "key 0x40000052",              // Up from Start: Advanced
        "key 0x40000052",              // Hotkeys
        "key 0x40000052",              // SkipLauncher
        "key 0x4000004F",              // Right: toggled on
        "click " + at(300, row_y(2)),  // Scale's right end: 4
        "click " + at(300, row_y(2)),  // 5
        "click " + at(180, row_y(2)),  // its left end ("< 3200 x 2400 >" at 184): 4
        "click " + at(100, row_y(2)),  // the label: step 0, so 5
        "motion " + at(100, row_y(4)), // Language
        "key 0x40000050",              // Left: the last language, 1
        "pad 14",                      // d-pad right: back to 0
        "key 13",                      // Enter counts as right: 1
        "key 0x40000051",              // Down: Switch(0)
        "key 32",                      // Space: on
        "motion " + at(100, 82),       // between boxes: Switch(0) stays selected
        "pad 12",                      // d-pad down: Mod(0)
        "pad 0",                       // south: on
        "added 7",
        "click " + at(100, 84), // a gap: nothing
        "pad 6",                // start from anywhere
    });
    auto result = run({game()});
    EXPECT_NE(result.output.find("outcome=start\nfolder=" + game() +
                                 "\ndisc=\nscale=5\nfullscreen=0\nskip_launcher=1\n"
                                 "processor_3d=0\nrenderer=0\nlanguage=1\noption=1\nmods=11\n"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(presses(),
              (std::vector<std::string>{
                  "pressed SkipLauncher, step 1", "pressed Scale, step 1", "pressed Scale, step 1",
                  "pressed Scale, step -1", "pressed Scale, step 0", "pressed Language, step -1",
                  "pressed Language, step 1", "pressed Language, step 0",
                  "pressed Switch(0), step 0", "pressed Mod(0), step 0", "pressed Start, step 0"}));
    EXPECT_NE(calls().find("first SDL_OpenGamepad 7\n"), std::string::npos);
    // Starting writes the settings with the final choices.
    auto saved = read_file(settings());
    EXPECT_NE(saved.find("scale=5\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("skip_launcher=1\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("language=Deutsch\n"), std::string::npos) << saved;
    EXPECT_NE(log().find("launcher: closing to start the game\n"), std::string::npos);
}

TEST_F(Launcher, AdvancedScreenAndBack) {
    events({
        "key 0x40000052", // Advanced
        "key 13",         // opens the advanced screen: Drawing, Renderer, Mod(1), Back
        "idle",
        "key 13",         // Drawing: on the processor
        "key 0x40000051", // Renderer
        "key 0x40000050", // Left from 0: the last renderer
        "key 0x40000051", // Mod(1)
        "pad 2",          // west does nothing here
        "key 0x40000051", // Back
        "key 0x4000004F", // Right on Back: logged, nothing else
        "key 13",         // back to the main screen, Advanced selected
        "key 13",         // and in again
        "pad 1",          // east: back again
        "key 27",         // Escape on the main screen quits
    });
    auto result = run({game()});
    EXPECT_NE(result.output.find("outcome=quit\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("processor_3d=1\nrenderer=1\n"), std::string::npos)
        << result.output;
    EXPECT_EQ(presses(),
              (std::vector<std::string>{"pressed Drawing, step 0", "pressed Renderer, step -1",
                                        "pressed Back, step 1"}));
    // The advanced screen's header and hints were drawn.
    EXPECT_NE(calls().find("text 16 38 Advanced settings\n"), std::string::npos);
    EXPECT_NE(calls().find("Arrows/d-pad, Enter/A, Esc to go back\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(settings()));
}

TEST_F(Launcher, DialogsPicksAndDrops) {
    fs::create_directories(root / "other");
    write_file(root / "other" / "GAME.EXE", "game");
    write_file(sdl / "dialogs",
               fmt::format("thread {}\nsame {}\nsame cancel\nthread error\n",
                           (root / "nowhere").string(), (root / "other" / "GAME.EXE").string()));
    events({
        "click " + at(100, 50),     // the folder box: the folder dialog, answered "nowhere"
        "click " + at(100, 86 + 3), // File: the file dialog, answered in the same pass
        "idle",                     // only the later pick counts
        "click " + at(100, 50),     // cancelled
        "idle",
        "click " + at(100, 50), // an error
        "idle",
        "drop " + game(),
        "idle",
        "key 27",
    });
    auto result = run({game()});
    EXPECT_NE(result.output.find("outcome=quit\nfolder=" + game() + "\n"), std::string::npos)
        << result.output;
    EXPECT_EQ(presses(),
              (std::vector<std::string>{"pressed Folder, step 0", "pressed File, step 0",
                                        "picked " + (root / "other" / "GAME.EXE").string(),
                                        "pressed Folder, step 0", "pressed Folder, step 0",
                                        "picked " + game()}));
    // The dialogs start in the game folder, with the separator that makes it a folder.
    std::string start = fs::canonical(root / "game").string() + "/";
    EXPECT_NE(calls().find("first SDL_ShowOpenFolderDialog location=" + start + "\n"),
              std::string::npos)
        << calls();
    EXPECT_NE(calls().find("first SDL_ShowOpenFileDialog location=" + start + "\n"),
              std::string::npos);
    // The file picked inside a game folder chose that folder.
    EXPECT_NE(log().find("launcher: picked " + (root / "other" / "GAME.EXE").string() +
                         "\nchecked GAME.EXE (" + (root / "other" / "GAME.EXE").string() +
                         "): 4 bytes"),
              std::string::npos)
        << log();
}

TEST_F(Launcher, StartWithABadStatusDoesNothing) {
    events({"key 13", "pad 6", "key 0x40000051", "key 13"});
    auto result = run({(root / "empty").string()});
    // Bad status: Folder is selected; Enter opens its dialog; Start is pressed but stays; the
    // last Enter is on Quit.
    EXPECT_NE(result.output.find("outcome=quit\n"), std::string::npos) << result.output;
    EXPECT_EQ(presses(),
              (std::vector<std::string>{"pressed Folder, step 0", "pressed Start, step 0",
                                        "pressed Quit, step 0"}));
}

TEST_F(Launcher, HotkeyScreenRebindsClearsAndResets) {
    // From Start: Up twice is Hotkeys.
    events({
        "key 0x40000052",
        "key 0x40000052",
        "key 13", // the hotkey screen
        "key 13",
        "idle",
        "key 0x61", // capture row 0: A
        "key 0x40000051",
        "key 13",
        "key 27",   // row 1: Escape keeps its key
        "key 0x7F", // Delete: row 1 turned off
        "key 0x40000051",
        "key 0x7F",                  // Delete on Reset does nothing
        "click " + at(100, 146 + 3), // Back, by the mouse
        "key 13",                    // in again
        "click " + at(100, 30),      // outside the rows: nothing
        "click " + at(100, 126 + 3), // Reset to defaults
        "quit",                      // leaves the screen only
        "key 0x40000051",
        "key 0x40000051",
        "key 13", // Start
    });
    auto result = run({game()});
    EXPECT_NE(result.output.find("outcome=start\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("hotkey.stats=F10\nhotkey.fullscreen=F11\n"), std::string::npos)
        << result.output;
    EXPECT_EQ(presses(),
              (std::vector<std::string>{"pressed Hotkeys, step 0", "hotkey stats set to A",
                                        "hotkey fullscreen turned off", "pressed Hotkeys, step 0",
                                        "hotkeys reset", "pressed Start, step 0"}));
    EXPECT_NE(calls().find("text 216 91 Press a key\n"), std::string::npos) << calls();
}

TEST_F(Launcher, PictureOfTheMainScreen) {
    struct Case {
        std::string script, line;
        std::optional<fs::path> file;
    };
    auto out = root / "out";
    fs::create_directories(out);
    Case const cases[] = {
        {"wait:1 launcher:start launcher:second", "launcher saved as start.png\n",
         out / "start.png"},
        {"launcher:", "launcher saved as .png\n", out / ".png"},
        {"launcher:../x",
         "couldn't write " + out.string() + "/../x.png: the name isn't a plain file name\n",
         std::nullopt},
        {"launcher:a\\b",
         "couldn't write " + out.string() + "/a\\b.png: the name isn't a plain file name\n",
         std::nullopt},
        {"wait:1", "", std::nullopt},
    };
    for (auto const& test : cases) {
        SCOPED_TRACE(test.script);
        fs::remove(sdl / "calls");
        auto result = probe::run_probe(root / "app" / "Velmar", {"picture", game()},
                                       {{"SCRIPTED_SDL3_FOLDER", sdl.string()},
                                        {"LD_LIBRARY_PATH", SCRIPTED_SDL3_FOLDER},
                                        {"RECOMP_SCRIPT", test.script},
                                        {"RECOMP_OUT", out.string()}});
        EXPECT_EQ(result.output, test.line);
        EXPECT_FALSE(fs::exists(root / "x.png"));
        if (!test.file)
            continue;
        ASSERT_TRUE(fs::exists(*test.file));
        EXPECT_EQ(
            std::system(("pngcheck -q " + probe::shell_quoted(test.file->string()) + " > /dev/null")
                            .c_str()),
            0);
        // Not presented; read back, converted, written from the rows at their pitch, then
        // everything destroyed in order.
        std::string made = calls();
        EXPECT_EQ(made.find("SDL_RenderPresent"), std::string::npos);
        EXPECT_TRUE(made.ends_with("first SDL_RenderReadPixels\nfirst SDL_ConvertSurface "
                                   "0x17101803\nfirst SDL_DestroySurface converted\nfirst "
                                   "SDL_DestroySurface read\nfirst SDL_DestroyRenderer\nfirst "
                                   "SDL_DestroyWindow\nfirst SDL_QuitSubSystem 0x2000\nfirst "
                                   "SDL_QuitSubSystem 0x20\n"))
            << made;
        // Each pixel is (x, y, 7) in the scripted read-back: the padding past a row is left out.
        std::string check = fmt::format(
            "/usr/bin/python3 -c \"import sys,zlib,struct;d=open(sys.argv[1],'rb').read();"
            "w,h=struct.unpack('>II',d[16:24]);i=d.index(b'IDAT');n=struct.unpack('>I',d[i-4:i])"
            "[0];r=zlib.decompress(d[i+4:i+4+n]);s=w*3+1;"
            "ok=all(r[y*s+1+x*3:y*s+4+x*3]==bytes([x&255,y&255,7]) for y in (0,1,h-1) for x in "
            "(0,1,w-1));sys.exit(0 if ok and (w,h)==(1280,960) else 1)\" {}",
            probe::shell_quoted(test.file->string()));
        EXPECT_EQ(std::system(check.c_str()), 0);
    }
}

} // namespace

namespace {

// An ISO 9660 image of the folder, made by xorriso.
void make_image(fs::path const& folder, fs::path const& image) {
    std::string command = "xorriso -as mkisofs -quiet -o " + probe::shell_quoted(image.string()) +
                          " " + probe::shell_quoted(folder.string()) + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

TEST_F(Launcher, StartUnpacksAnImageBehindTheProgressScreen) {
    write_file(root / "disc" / "GAME.EXE", "game");
    write_file(root / "disc" / "DATA" / "MORE.DAT", std::string(5000, 'm'));
    make_image(root / "disc", root / "disc.iso");
    events({"key 13", "key 13"});
    auto result = run({(root / "disc.iso").string()});
    auto unpacked = root / "app" / "game";
    EXPECT_NE(result.output.find("outcome=start\nfolder=" + unpacked.string() + "\n"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(read_file(unpacked / "GAME.EXE"), "game");
    EXPECT_NE(log().find("launcher: unpacking the disc image\n"), std::string::npos);
    // The bar rose to 100 in whole percents, each drawn once.
    std::istringstream in(calls());
    std::vector<int> percents;
    for (std::string line; std::getline(in, line);) {
        auto at = line.find("Unpacking the disc: ");
        if (at != std::string::npos)
            percents.push_back(std::stoi(line.substr(at + 20)));
    }
    ASSERT_FALSE(percents.empty()) << calls();
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_EQ(std::adjacent_find(percents.begin(), percents.end()), percents.end());
    EXPECT_EQ(percents.back(), 100);
    // The second Enter came during the job and was dropped with the other pending events.
    EXPECT_EQ(presses(), std::vector<std::string>{"pressed Start, step 0"});
}

TEST_F(Launcher, AFailedUnpackKeepsTheLauncherOpen) {
    write_file(root / "disc" / "GAME.EXE", "game");
    write_file(root / "disc" / "VELMAR.PAC", "not an archive");
    make_image(root / "disc", root / "disc.iso");
    // The job's frames drop what is pending up to each "idle".
    events({"key 13", "idle", "idle", "idle", "idle", "idle", "idle", "key 13", "idle", "key 27"});
    auto result = run({(root / "disc.iso").string()});
    EXPECT_NE(result.output.find("outcome=quit\n"), std::string::npos) << result.output;
    EXPECT_NE(log().find("launcher: VELMAR.PAC isn't an archive this can read\n"),
              std::string::npos)
        << log();
    // The failure is the status: Start is dim and inert, and the status line shows the text.
    EXPECT_EQ(presses(),
              (std::vector<std::string>{"pressed Start, step 0", "pressed Folder, step 0"}));
    EXPECT_NE(calls().find(" ...AC isn't an archive this can read\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(settings()));
}

} // namespace
