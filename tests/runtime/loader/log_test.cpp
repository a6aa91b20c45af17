/*
 * Checks where the log file goes, what it holds and what happens to the log of the run before.
 * Most tests start a probe program in a fresh temporary folder, compare the path it prints and
 * then read the files left on disk, so each start is a real process with its own environment and
 * user. The last test opens the log inside the test process instead, because it needs two threads
 * writing to the same log. Each test removes its folder at the end.
 */
#include "loader/log.h"
#include "runtime/host/launcher/probe_run.h"

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

// The platform and processor are part of the expected text, so these tests match only on 64-bit
// x86 Linux.
std::string const header = "Velmar 0.62-beta, on linux x86_64\n";

TEST(Log, HeaderThenOneLinePerMessage) {
    auto root = probe::make_temp_folder();
    // The empty last argument is a message too and must show up as a blank line, hence the two
    // line feeds at the end of the expected file.
    auto run = probe::run_probe(root / "Velmar", {"log", "first line", "two\nlines", ""});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "before=none\nlog=" + (root / "Velmar.log").string() + "\n");
    // Nothing logged before the log existed, no time stamps, and the text's own line feeds kept.
    EXPECT_EQ(probe::read_file(root / "Velmar.log"), header + "first line\ntwo\nlines\n\n");
    EXPECT_FALSE(std::filesystem::exists(root / "Velmar-previous.log"));
    std::filesystem::remove_all(root);
}

TEST(Log, EachStartMovesTheLastLogToPrevious) {
    auto root = probe::make_temp_folder();
    // Three starts are needed to show that only one old log is kept: the third moves run 2 over
    // run 1, which is then gone.
    for (auto const* run_name : {"run 1", "run 2", "run 3"})
        ASSERT_EQ(probe::run_probe(root / "Velmar", {"log", run_name}).exit_code, 0);
    EXPECT_EQ(probe::read_file(root / "Velmar.log"), header + "run 3\n");
    EXPECT_EQ(probe::read_file(root / "Velmar-previous.log"), header + "run 2\n");
    std::filesystem::remove_all(root);
}

// When the last log can't be moved aside, the previous log stays and this run's lines follow the
// last run's. In a sticky folder the player may delete their own previous log but not move a log
// someone else owns; a folder in the previous log's place can't be replaced by a file at all.
TEST(Log, FailedMoveKeepsBothLogs) {
    struct Case {
        char const* name;
        bool previous_is_folder;
    };
    for (auto const& test : {Case{"previous is a folder", true}, Case{"sticky folder", false}}) {
        SCOPED_TRACE(test.name);
        // Skipping leaves the whole test, not just this round, so the case that needs no root
        // comes first in the list.
        if (!test.previous_is_folder && geteuid() != 0)
            GTEST_SKIP() << "needs root to hand the files to another user";
        auto root = probe::make_temp_folder();
        auto bin = root / "bin";
        std::filesystem::create_directories(bin);
        probe::write_file(bin / "Velmar.log", "last run\n");
        std::vector<std::string> prefix;
        if (test.previous_is_folder) {
            probe::write_file(bin / "Velmar-previous.log" / "inside", "kept");
        } else {
            probe::write_file(bin / "Velmar-previous.log", "two runs back\n");
            using std::filesystem::perms;
            // The other user must pass through this folder to reach bin, and execute permission
            // alone allows that without listing it.
            std::filesystem::permissions(root,
                                         perms::owner_all | perms::group_exec | perms::others_exec);
            // Everyone may create files here, but the sticky bit lets only a file's owner, the
            // folder's owner or root rename or delete one.
            std::filesystem::permissions(bin, perms::all | perms::sticky_bit);
            // Open for reading and writing to all, yet still owned by root: the probe can append
            // to this log but can't rename it.
            std::filesystem::permissions(
                bin / "Velmar.log",
                perms::all & ~(perms::owner_exec | perms::group_exec | perms::others_exec));
            // Giving the previous log to the probe's user makes it deletable for that user, so the
            // test would notice if it were removed before the move was known to work.
            ASSERT_EQ(chown((bin / "Velmar-previous.log").c_str(), 65534, 65534), 0);
            // The same user and group number as in the chown above; supplementary groups are
            // cleared so that none of root's rights remain through them.
            prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        }
        auto run = probe::run_probe(bin / "Velmar", {"log", "this run"}, {}, prefix);
        ASSERT_EQ(run.exit_code, 0) << run.output;
        // The header appears in the middle because the new run appends to the old log instead of
        // truncating it.
        EXPECT_EQ(probe::read_file(bin / "Velmar.log"), "last run\n" + header + "this run\n");
        if (test.previous_is_folder)
            EXPECT_EQ(probe::read_file(bin / "Velmar-previous.log" / "inside"), "kept");
        else
            EXPECT_EQ(probe::read_file(bin / "Velmar-previous.log"), "two runs back\n");
        std::filesystem::remove_all(root);
    }
}

// When APPIMAGE is set, the log goes beside the file it names and not beside the running
// executable.
TEST(Log, AppImageFolderIsTheProgramFolder) {
    auto root = probe::make_temp_folder();
    auto appimage = root / "apps" / "Velmar.AppImage";
    probe::write_file(appimage, "image");
    auto run = probe::run_probe(root / "bin" / "Velmar", {"log", "hello"},
                                {{"APPIMAGE", appimage.string()}});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(probe::read_file(root / "apps" / "Velmar.log"), header + "hello\n");
    EXPECT_FALSE(std::filesystem::exists(root / "bin" / "Velmar.log"));
    std::filesystem::remove_all(root);
}

// A folder named like the log can't be the log; the preference folder then holds it, with its own
// previous log.
TEST(Log, FallsBackToThePreferenceFolder) {
    auto root = probe::make_temp_folder();
    std::filesystem::create_directories(root / "bin" / "Velmar.log");
    probe::write_file(root / "bin" / "Velmar.log" / "inside", "kept");
    // The library path makes the probe load a fake SDL3, whose preference folder the second
    // variable places under this test's root.
    std::map<std::string, std::string> env{{"LD_LIBRARY_PATH", FAKE_SDL3_FOLDER},
                                           {"FAKE_SDL3_PREF_ROOT", (root / "pref").string()}};
    auto preference = root / "pref" / "Ferrowind" / "Velmar";
    // The first run only creates a log for the second one to move aside.
    ASSERT_EQ(probe::run_probe(root / "bin" / "Velmar", {"log", "first"}, env).exit_code, 0);
    auto run = probe::run_probe(root / "bin" / "Velmar", {"log", "second"}, env);
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(run.output, "before=none\nlog=" + (preference / "Velmar.log").string() + "\n");
    EXPECT_EQ(probe::read_file(preference / "Velmar.log"), header + "second\n");
    EXPECT_EQ(probe::read_file(preference / "Velmar-previous.log"), header + "first\n");
    EXPECT_EQ(probe::read_file(root / "bin" / "Velmar.log" / "inside"), "kept");
    // The obstructing folder must not be renamed as if it were an old log.
    EXPECT_FALSE(std::filesystem::exists(root / "bin" / "Velmar-previous.log"));
    std::filesystem::remove_all(root);
}

TEST(Log, NoFolderMeansNoLog) {
    auto root = probe::make_temp_folder();
    std::filesystem::create_directories(root / "bin" / "Velmar.log");
    // No SDL3 at all, so there is no preference folder either.
    auto run = probe::run_probe(root / "bin" / "Velmar", {"log", "lost"});
    // Lacking a log isn't an error: the program still ends normally and reports none.
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, "before=none\nlog=none\n");
    EXPECT_TRUE(std::filesystem::is_empty(root / "bin" / "Velmar.log"));
    std::filesystem::remove_all(root);
}

// Lines from two threads at once: a line may be dropped when the other thread holds the log, but
// every line that lands is whole and unmixed.
TEST(Log, ConcurrentLinesStayWhole) {
    auto root = probe::make_temp_folder();
    // APPIMAGE is pointed at this file to put the log in the temporary folder instead of beside
    // the test executable.
    probe::write_file(root / "program", "");
    ASSERT_EQ(setenv("APPIMAGE", (root / "program").c_str(), 1), 0);
    recomp::ProgramDescriptor program{};
    program.title = "Velmar";
    // If this were kept until the log opened, the parsing loop below would fail on it, since
    // "before" has no number after its first letter.
    recomp::log_line("before");
    EXPECT_FALSE(recomp::log_path());
    recomp::open_log("Velmar", "0.62-beta", program);
    // Cleared right after opening so that later probes don't inherit it.
    unsetenv("APPIMAGE");
    auto path = recomp::log_path();
    ASSERT_TRUE(path);
    EXPECT_EQ(path->parent_path(), root);

    constexpr int lines_per_thread = 2000;
    // Without spaces the filler is read as one word, and its 200 characters fit the 255 that the
    // scan below allows.
    std::string const filler(200, 'x');
    auto writer = [&](char name) {
        for (int i = 0; i < lines_per_thread; ++i)
            recomp::log_line(fmt::format("{} {} {}", name, i, filler));
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();

    auto text = probe::read_file(*path);
    ASSERT_TRUE(text.starts_with("Velmar 0.62-beta, on linux x86_64\n"));
    std::istringstream lines(text.substr(text.find('\n') + 1));
    std::set<std::string> seen;
    std::string line;
    while (std::getline(lines, line)) {
        char name = 0;
        int number = -1;
        char rest[256] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "%c %d %255s", &name, &number, rest), 3) << line;
        EXPECT_TRUE(name == 'a' || name == 'b') << line;
        // Rebuilding the line from its parsed name and number catches text from the other thread
        // anywhere in it.
        EXPECT_EQ(line, fmt::format("{} {} {}", name, number, filler));
        EXPECT_TRUE(seen.insert(line).second) << "twice: " << line;
    }
    // Dropped lines are allowed, so no exact count is expected, only that something was written.
    EXPECT_FALSE(seen.empty());
    EXPECT_TRUE(text.ends_with("\n"));
    std::filesystem::remove_all(root);
}

} // namespace
