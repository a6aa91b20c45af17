/*
 * Tests the launcher's settings file from outside, by running the probe's "settings" and "save"
 * commands in temporary folders and looking at what they print and leave on disk. The reading
 * tests write files through Python and check the choices that result, then which of several files
 * is chosen. The saving tests check the exact bytes, read them back with configparser and the
 * program, and cover paths that can't be kept, foreign files, interrupted or failed writes and a
 * read-only program folder. Files are named after the stem "Velmar", so the probe must be copied
 * under that name.
 */
#include "runtime/host/launcher/probe_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The line feed belongs to the header: a file whose first line ends in CRLF is expected to count
// as foreign.
constexpr char header[] = "; Launcher settings for this recompiled game\n";

// Writes the file with python3, byte for byte, so the reader meets another program's output.
void python_write(fs::path const& path, std::string const& text) {
    // The empty newline setting keeps CR and LF as given, and surrogateescape turns bytes that
    // aren't UTF-8, such as \xe9, back into the same bytes when written.
    fs::create_directories(path.parent_path());
    std::string command = "python3 -c 'import sys; open(sys.argv[1], \"w\", newline=\"\", "
                          "encoding=\"utf-8\", errors=\"surrogateescape\").write(sys.argv[2])' " +
                          probe::shell_quoted(path.string()) + " " + probe::shell_quoted(text);
    ASSERT_EQ(std::system(command.c_str()), 0);
}

// What the probe prints for start-up's choices (no arguments) untouched by any settings.
std::vector<std::string> lines_of(std::string const& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        // A last line without a line feed is kept: find gives npos, substr stops at the end of the
        // text, and at moves there to end the loop. A final line feed adds no empty line.
        auto end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// Looks for whole lines in any order and accepts others beside them, so "scale=5" isn't satisfied
// by "scale=50".
void expect_lines(std::string const& output, std::vector<std::string> const& wanted) {
    auto lines = lines_of(output);
    for (auto const& line : wanted)
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
            << "no line " << line << " in\n"
            << output;
}

struct ReadCase {
    char const* label;
    std::string file; // after the header
    std::vector<std::string> args;
    std::vector<std::string> expected;
};

TEST(Settings, LinesFillTheChoicesAsTheCommandLineAllows) {
    // With no usable line the probe prints scale=3 and fullscreen=0, so cases expecting those
    // values show that a line was ignored. In "mods=10" each digit is one mod: widescreen is on
    // and fastload off.
    ReadCase const cases[] = {
        {"every key",
         "folder=/games/v\ndisc=/discs/v.iso\nscale=2\nfullscreen=1\nskip_launcher=1\n"
         "drawing=processor\nrenderer=glide\nlanguage=Deutsch\n--nocd=1\n"
         "mod.widescreen=1\nmod.fastload=0\nhotkey.stats=F5\nhotkey.fullscreen=q\n",
         {},
         {"folder=/games/v", "disc=/discs/v.iso", "scale=2", "fullscreen=1", "skip_launcher=1",
          "processor_3d=1", "renderer=1", "language=1", "option=1", "mods=10", "hotkey.stats=F5",
          "hotkey.fullscreen=Q"}},
        {"scale with a plus", "scale=+4\n", {}, {"scale=4"}},
        {"scale 0 is 1", "scale=0\n", {}, {"scale=1"}},
        {"scale 9 is 6", "scale=9\n", {}, {"scale=6"}},
        {"scale of letters, negative or empty keeps",
         "scale=2\nscale=abc\nscale=-3\nscale=\n",
         {},
         {"scale=2"}},
        {"true is not 1", "fullscreen=true\n", {}, {"fullscreen=0"}},
        {"blanks around key and value", "  fullscreen \t=  1 \n", {}, {"fullscreen=1"}},
        {"CRLF lines", "fullscreen=1\r\nscale=5\r\n", {}, {"fullscreen=1", "scale=5"}},
        {"keys are exact", "Fullscreen=1\nSCALE=5\n", {}, {"fullscreen=0", "scale=3"}},
        {"Processor is the card", "drawing=Processor\n", {}, {"processor_3d=0"}},
        {"renderer in capitals", "renderer=GLIDE\n", {}, {"renderer=1"}},
        {"unknown renderer keeps", "renderer=voodoo\n", {}, {"renderer=0"}},
        {"renderer argument wins",
         "renderer=glide\nlanguage=de\n",
         {"--renderer=soft"},
         {"renderer=0", "language=1"}},
        {"drawing argument wins", "drawing=processor\n", {"--drawing=card"}, {"processor_3d=0"}},
        {"first disc wins", "disc=\ndisc=/a.iso\ndisc=/b.iso\n", {}, {"disc=/a.iso"}},
        {"disc argument wins", "disc=/a.iso\n", {"--disc=/c.iso"}, {"disc=/c.iso"}},
        {"folder argument makes folder inert", "folder=/saved\n", {"/given"}, {"folder=/given"}},
        {"empty folder never clears", "folder=/saved\nfolder=\n", {}, {"folder=/saved"}},
        {"later line wins", "scale=2\nscale=4\n", {}, {"scale=4"}},
        {"mod switch wins over its line",
         "mod.widescreen=1\nmod.fastload=0\n",
         {"--mod-off=WIDESCREEN"},
         {"mods=00"}},
        {"options always apply", "--nocd=0\n", {"--nocd"}, {"option=0"}},
        {"lines without = and unknown keys",
         "; a note\n\nnothing here\nwhatever=1\n",
         {},
         {"scale=3", "fullscreen=0"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto root = probe::make_temp_folder();
        // Written before the run, in the folder the probe is then copied to, so the program finds
        // it beside itself.
        python_write(root / "Velmar.settings.ini", header + c.file);
        std::vector<std::string> args{"settings"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto run = probe::run_probe(root / "Velmar", args);
        ASSERT_EQ(run.exit_code, 0) << run.output;
        expect_lines(run.output, c.expected);
        fs::remove_all(root);
    }
}

struct SourceCase {
    char const* label;
    std::vector<std::pair<std::string, std::string>> files; // name → content
    // When set, the fake SDL3 gives {root}/pref/Ferrowind/Velmar as the preference folder, which
    // is where the case's launcher.ini lies.
    bool pref;                                              // the fake SDL3 answers
    std::string expected_scale;
};

TEST(Settings, WhichFileIsRead) {
    std::string const h = header;
    // Within a case each file has a different scale, so the printed one tells which file was read.
    // A result of 3 means that none supplied it: an own file with just fullscreen=1 gives 3 and
    // not the 4 from settings.ini, so the files aren't merged.
    SourceCase const cases[] = {
        {"own file", {{"Velmar.settings.ini", h + "scale=5\n"}}, false, "scale=5"},
        {"CRLF header is foreign",
         {{"Velmar.settings.ini", "; Launcher settings for this "
                                  "recompiled game\r\nscale=5\n"}},
         false,
         "scale=3"},
        {"settings.ini when the own file is missing",
         {{"settings.ini", h + "scale=4\n"}},
         false,
         "scale=4"},
        {"settings.ini needs the header", {{"settings.ini", "scale=4\n"}}, false, "scale=3"},
        {"settings.ini not while the own file exists",
         {{"Velmar.settings.ini", h + "fullscreen=1\n"}, {"settings.ini", h + "scale=4\n"}},
         false,
         "scale=3"},
        {"foreign own file keeps settings.ini out",
         {{"Velmar.settings.ini", "scale=5\n"}, {"settings.ini", h + "scale=4\n"}},
         false,
         "scale=3"},
        {"Latin-1 byte gives none",
         {{"Velmar.settings.ini", h + "scale=5\nfolder=/caf\xe9\n"}},
         false,
         "scale=3"},
        {"preference folder without the header",
         {{"pref/Ferrowind/Velmar/launcher.ini", "scale=2\n"}},
         true,
         "scale=2"},
        {"own file before the preference folder",
         {{"Velmar.settings.ini", h + "scale=5\n"},
          {"pref/Ferrowind/Velmar/launcher.ini", "scale=2\n"}},
         true,
         "scale=5"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto root = probe::make_temp_folder();
        for (auto const& [name, text] : c.files)
            python_write(root / name, text);
        std::map<std::string, std::string> env;
        if (c.pref) {
            // Needed for the fake library to be found; otherwise run_probe unsets the variable for
            // the run.
            env["LD_LIBRARY_PATH"] = FAKE_SDL3_FOLDER;
            env["FAKE_SDL3_PREF_ROOT"] = (root / "pref").string();
        }
        auto run = probe::run_probe(root / "Velmar", {"settings"}, env);
        ASSERT_EQ(run.exit_code, 0) << run.output;
        expect_lines(run.output, {c.expected_scale});
        fs::remove_all(root);
    }
}

// Reads the file as configparser does with a section put in front and prints every key=value.
std::string configparser_view(fs::path const& path) {
    auto out = path.parent_path() / "view.txt";
    // The section line is needed because configparser refuses keys outside a section. Splitting at
    // = alone, without interpolation, leaves colons and percent signs in values untouched, and
    // optionxform = str keeps the case of keys. In strict mode a key that occurs twice raises an
    // error, which makes the command fail.
    std::string script =
        "import configparser, sys\n"
        "p = configparser.ConfigParser(delimiters=('=',), interpolation=None, strict=True)\n"
        "p.optionxform = str\n"
        "p.read_string('[s]\\n' + open(sys.argv[1], encoding='utf-8').read())\n"
        "open(sys.argv[2], 'w').write(''.join(k + '=' + v + '\\n' for k, v in p['s'].items()))\n";
    std::string command = "python3 -c " + probe::shell_quoted(script) + " " +
                          probe::shell_quoted(path.string()) + " " +
                          probe::shell_quoted(out.string());
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_EQ(std::system(command.c_str()), 0);
    return probe::read_file(out);
}

TEST(Settings, SavedFileReadsBackInPythonAndTheProgram) {
    auto root = probe::make_temp_folder();
    // The blank in this name and the = in the disc's show that values keep both. The folders must
    // exist before fs::canonical can resolve them.
    fs::create_directories(root / "game dir");
    fs::create_directories(root / "disc=1");
    auto game = fs::canonical(root / "game dir").string();
    auto disc = fs::canonical(root / "disc=1").string();
    // Just the two paths come from here; the other values in the expected file, such as scale=5,
    // are the probe's own choices for "save".
    auto run = probe::run_probe(root / "Velmar", {"save", game, disc});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(probe::read_file(root / "Velmar.settings.ini"),
              std::string(header) + "folder=" + game + "\nscale=5\nfullscreen=1\ndisc=" + disc +
                  "\ndrawing=processor\nrenderer=Glide\nlanguage=Deutsch\n--nocd=1\n"
                  "mod.widescreen=1\nmod.fastload=0\nskip_launcher=1\nhotkey.stats=F10\n"
                  "hotkey.fullscreen=F11\n");
    EXPECT_EQ(configparser_view(root / "Velmar.settings.ini"),
              "folder=" + game + "\nscale=5\nfullscreen=1\ndisc=" + disc +
                  "\ndrawing=processor\nrenderer=Glide\nlanguage=Deutsch\n--nocd=1\n"
                  "mod.widescreen=1\nmod.fastload=0\nskip_launcher=1\nhotkey.stats=F10\n"
                  "hotkey.fullscreen=F11\n");
    // Run without further arguments, so the values can only have come from the saved file. Copying
    // the probe again doesn't touch that file.
    auto back = probe::run_probe(root / "Velmar", {"settings"});
    expect_lines(back.output,
                 {"folder=" + game, "disc=" + disc, "scale=5", "fullscreen=1", "skip_launcher=1",
                  "processor_3d=1", "renderer=1", "language=1", "option=1", "mods=10"});
    fs::remove_all(root);
}

TEST(Settings, PathsThatWouldReadBackOtherwiseAreLeftOut) {
    // Each name would change on the way back: the line feed would start a second line that sets
    // skip_launcher, the outer blanks would be trimmed, and the final CR would pass for part of a
    // CRLF line end.
    char const* const names[] = {"x\nskip_launcher=1", " padded ", "ends in cr\r"};
    for (auto const* name : names) {
        SCOPED_TRACE(name);
        auto root = probe::make_temp_folder();
        auto folder = root / name;
        fs::create_directories(folder);
        auto run = probe::run_probe(root / "Velmar", {"save", folder.string()},
                                    {{"RECOMP_SAVE_NO_SKIP", "1"}});
        ASSERT_EQ(run.exit_code, 0) << run.output;
        auto view = configparser_view(root / "Velmar.settings.ini");
        // The run saves skip_launcher=0, so a 1 here would mean that the folder's name had got in
        // as a line of its own. The scale line shows that the rest was still saved.
        expect_lines(view, {"skip_launcher=0", "scale=5"});
        EXPECT_EQ(view.find("folder="), std::string::npos) << view;
        EXPECT_NE(
            probe::read_file(root / "Velmar.log")
                .find("launcher: folder not saved: its path can't be kept in the settings file"),
            std::string::npos);
        fs::remove_all(root);
    }
}

TEST(Settings, ForeignOrUnreadableOwnFileIsLeftAsItWasAndTheSaveGoesToPreferences) {
    // The first file has a CRLF header and counts as foreign; the second has the right header but
    // a byte that isn't valid UTF-8.
    std::string const contents[] = {
        "; Launcher settings for this recompiled game\r\nscale=1\n",
        std::string(header) + "folder=/caf\xe9\n",
    };
    for (auto const& content : contents) {
        auto root = probe::make_temp_folder();
        python_write(root / "Velmar.settings.ini", content);
        auto run = probe::run_probe(root / "Velmar", {"save", "/"},
                                    {{"LD_LIBRARY_PATH", FAKE_SDL3_FOLDER},
                                     {"FAKE_SDL3_PREF_ROOT", (root / "pref").string()}});
        ASSERT_EQ(run.exit_code, 0) << run.output;
        // Compares every byte, so even a rewrite with tidied line ends would fail.
        EXPECT_EQ(probe::read_file(root / "Velmar.settings.ini"), content);
        EXPECT_NE(probe::read_file(root / "pref/Ferrowind/Velmar/launcher.ini").find("folder=/\n"),
                  std::string::npos);
        // The save must not fall back to the shared name beside the program either.
        EXPECT_FALSE(fs::exists(root / "settings.ini"));
        fs::remove_all(root);
    }
}

TEST(Settings, AKilledSaveLeavesTheOldOrTheNewFile) {
    auto root = probe::make_temp_folder();
    auto file = root / "Velmar.settings.ini";
    // Two complete saves give the only contents accepted later. The files are identical for equal
    // choices, so the folder is what makes them differ.
    ASSERT_EQ(probe::run_probe(root / "Velmar", {"save", "/a-folder"}).exit_code, 0);
    auto first = probe::read_file(file);
    ASSERT_EQ(probe::run_probe(root / "Velmar", {"save", "/b-folder"}).exit_code, 0);
    auto second = probe::read_file(file);
    ASSERT_NE(first, second);
    for (int delay_ms : {5, 20, 50, 80, 130}) {
        SCOPED_TRACE(delay_ms);
        // The delay is passed to sleep in seconds: 5 ms becomes "0.005000".
        std::string command =
            "cd " + probe::shell_quoted(root.string()) +
            " && RECOMP_SAVE_LOOP=1 ./Velmar save /a-folder /b-folder & pid=$!; sleep " +
            std::to_string(delay_ms / 1000.0) + "; kill -9 $pid; wait $pid";
        std::system(("sh -c " + probe::shell_quoted(command)).c_str());
        auto left = probe::read_file(file);
        // An empty, shortened or mixed file equals neither reference and fails.
        EXPECT_TRUE(left == first || left == second) << left;
    }
    fs::remove_all(root);
}

TEST(Settings, AFailedWriteLeavesTheOldFileWholeAndARenameReplacesIt) {
    auto root = probe::make_temp_folder();
    auto file = root / "Velmar.settings.ini";
    ASSERT_EQ(probe::run_probe(root / "Velmar", {"save", "/old"}).exit_code, 0);
    auto old = probe::read_file(file);
    // No byte may be written: the save fails as on a full disk.
    std::string full = "cd " + probe::shell_quoted(root.string()) +
                       " && trap '' XFSZ && ulimit -f 0 && ./Velmar save /new";
    // With the signal for exceeding the size limit ignored, which the program inherits, a write
    // returns an error instead of ending the process. The exit status isn't checked; the unchanged
    // file is the evidence.
    std::system(("sh -c " + probe::shell_quoted(full)).c_str());
    EXPECT_EQ(probe::read_file(file), old);

    std::string traced =
        "cd " + probe::shell_quoted(root.string()) +
        " && strace -f -qq -e trace=rename,renameat,renameat2 -o trace.txt ./Velmar save /new";
    ASSERT_EQ(std::system(("sh -c " + probe::shell_quoted(traced)).c_str()), 0);
    EXPECT_NE(probe::read_file(file).find("folder=/new\n"), std::string::npos);
    auto trace = probe::read_file(root / "trace.txt");
    // strace prints paths in quotes, so the closing quote asks for a rename naming exactly this
    // file, not a temporary one with a longer name.
    EXPECT_NE(trace.find("Velmar.settings.ini\""), std::string::npos) << trace;
    fs::remove_all(root);
}

TEST(Settings, AReadOnlyProgramFolderReadsTheNewerPreferenceFile) {
    // Changing the owner of a folder and switching to another user with setpriv both need root.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the program as another user";
    using fs::perms;
    auto root = probe::make_temp_folder();
    // mkdtemp gives access to the owner alone. The execute bit lets the other user pass through to
    // bin and pref without being able to list or write the root folder.
    fs::permissions(root, perms::owner_all | perms::group_exec | perms::others_exec);
    auto bin = root / "bin";
    auto pref = root / "pref";
    fs::create_directories(bin);
    fs::create_directories(pref);
    // The preference folder is handed to the user the probe runs as, while bin stays root's and so
    // can't be written by it.
    ASSERT_EQ(chown(pref.c_str(), 65534, 65534), 0);
    auto own = bin / "Velmar.settings.ini";
    python_write(own, std::string(header) + "scale=2\n");
    // Set an hour back so that the preference file saved next is clearly newer, whatever the
    // resolution of file times.
    fs::last_write_time(own, fs::file_time_type::clock::now() - std::chrono::hours(1));
    std::map<std::string, std::string> env{{"LD_LIBRARY_PATH", FAKE_SDL3_FOLDER},
                                           {"FAKE_SDL3_PREF_ROOT", pref.string()}};
    std::vector<std::string> const nobody{"setpriv", "--reuid=65534", "--regid=65534",
                                          "--clear-groups"};
    // The prefix applies to the probe alone; the shell that redirects its output still runs as
    // root and can create the output file in bin.
    ASSERT_EQ(probe::run_probe(bin / "Velmar", {"save", "/"}, env, nobody).exit_code, 0);
    EXPECT_EQ(probe::read_file(own), std::string(header) + "scale=2\n");
    auto run = probe::run_probe(bin / "Velmar", {"settings"}, env, nobody);
    // Both files exist now, with scale=2 in the own file and scale=5 in the preference file, so 5
    // shows that the newer one was read.
    expect_lines(run.output, {"scale=5", "folder=/"});
    // Where the program folder can be written, its own file comes first.
    auto writable = probe::run_probe(bin / "Velmar", {"settings"}, env);
    // Run as root, who can write to bin, the same two files give 2: being older no longer counts
    // against the own file.
    expect_lines(writable.output, {"scale=2"});
    fs::remove_all(root);
}

} // namespace
