/*
 * Checks how a game folder is compared with a table of known releases: rows are grouped into
 * releases, files are found whatever their ASCII case, one release is picked, and its files are
 * judged by SHA-256 digest. A folder check gives nothing when the files are right and otherwise a
 * report for the player, while each judgement also goes to the log. That log is opened once for
 * the whole process before the first test, so tests count lines holding their own folder's path
 * instead of expecting an exact file. Expected digests mostly come from the sha256sum command,
 * independent of the code under test.
 */
#include "loader/log.h"
#include "loader/release.h"
#include "loader/sha256.h"
#include "runtime/host/launcher/probe_run.h"

#include <array>
#include <cstdio>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The log this process writes its "checked" lines to.
fs::path const& test_log()
{
    // A static initializer runs once, so every later call returns the same path without opening
    // the log again.
    static fs::path const path = [] {
        auto folder = probe::make_temp_folder();
        probe::write_file(folder / "program", "");
        // Set only while the log is opened, which puts it in the temporary folder; probes started
        // later don't inherit it.
        setenv("APPIMAGE", (folder / "program").c_str(), 1);
        recomp::ProgramDescriptor program {};
        program.title = "Velmar";
        recomp::open_log("Velmar", "test", program);
        unsetenv("APPIMAGE");
        // The path is read without a check, so opening the log must have succeeded.
        return *recomp::log_path();
    }();
    return path;
}

// Opened before any test runs, so that every check lands in it.
struct OpenTestLog : testing::Environment {
    void SetUp() override { test_log(); }
};
// Registered while globals are initialized, before the tests run. GoogleTest takes ownership of
// the object and deletes it.
auto* const open_test_log = testing::AddGlobalTestEnvironment(new OpenTestLog);

// Counts occurrences of the text, not lines, so a needle must be specific enough to appear once in
// a line. The needle must not be empty.
int count_lines_with(std::string const& text, std::string const& needle)
{
    int count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

// sha256sum is the oracle for every digest these tests expect.
std::string sha256sum(fs::path const& file)
{
    // Quoting keeps spaces and shell characters in the path from being interpreted.
    auto command = "sha256sum " + probe::shell_quoted(file.string());
    FILE* pipe = popen(command.c_str(), "r");
    // One byte more than the 64 digits read, zeroed beforehand, so the text is terminated. The
    // file name that the command prints after the digest is never read.
    std::array<char, 65> digest {};
    EXPECT_EQ(std::fread(digest.data(), 1, 64, pipe), 64u);
    pclose(pipe);
    return std::string(digest.data());
}

// The digest expected for input of zero bytes, which is what an unreadable file is treated as.
std::string const empty_digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// A temporary folder that lasts as long as the object, so it is removed even when a failed
// assertion leaves the test early.
struct Folder {
    fs::path root = probe::make_temp_folder();
    ~Folder() { fs::remove_all(root); }

    // Takes a path relative to the root, including folders that don't exist yet, and returns the
    // full path for digests and expected log lines.
    fs::path add(std::string const& relative, std::string const& content)
    {
        probe::write_file(root / relative, content);
        return root / relative;
    }
};

// A profile of two releases: a two-file Windows release and a one-file DOS release.
struct TwoReleases {
    // The digests are members so that they live as long as the rows built from them.
    std::string exe_digest;
    std::string data_digest;
    std::string dos_digest = std::string(64, '0');
    std::array<recomp::KnownRelease, 3> rows;
    recomp::ProgramDescriptor program {};

    TwoReleases(std::string exe, std::string data)
        : exe_digest(std::move(exe))
        , data_digest(std::move(data))
    {
        // The last value marks the row that starts a release, so DATA.BIN belongs to the TORK.EXE
        // release and MAV.EXE stands alone. The order matters too, because the first release is
        // the fallback.
        rows = { {
            { "Velmar/TORK.EXE", exe_digest, "Windows 95 release", 0x400000, true },
            { "Velmar/DATA.BIN", data_digest, "Windows 95 release", 0x10000000, false },
            { "MAV.EXE", dos_digest, "DOS release", 0x1000000, true },
        } };
        // Both texts end up in the report: the title in "Velmar can't start" and the other in
        // "Velmar needs the game's files."
        program.title = "Velmar";
        program.about = "the game's files";
        program.known_releases = rows;
    }
};

TEST(GroupReleases, RowsFormRunsFromEachStartingRow)
{
    struct Case {
        std::vector<bool> starts;
        std::vector<std::size_t> sizes;
    };
    // A starting row opens a new group and other rows join the one before. The very first row
    // opens a group even without the mark, so false, false, true, false gives two groups of two.
    Case const cases[] = {
        { { true, true }, { 1, 1 } },
        { { true, false }, { 2 } },
        { { false }, { 1 } },
        { { false, false, true, false }, { 2, 2 } },
        { { true, false, false, true }, { 3, 1 } },
    };
    for (auto const& c : cases) {
        std::vector<recomp::KnownRelease> rows;
        for (bool start : c.starts)
            rows.push_back({ "file", "", "", 0, start });
        auto releases = recomp::group_releases(rows);
        std::vector<std::size_t> sizes;
        std::size_t next = 0;
        for (auto const& release : releases) {
            sizes.push_back(release.rows.size());
            // Views into the table itself, in table order, covering every row once.
            EXPECT_EQ(release.rows.data(), rows.data() + next);
            next += release.rows.size();
        }
        EXPECT_EQ(sizes, c.sizes);
        // Together with the pointer check in the loop, this shows that no row is lost at the end
        // of the table.
        EXPECT_EQ(next, rows.size());
    }
}

TEST(FindGameFile, MatchesEachNameIgnoringAsciiCaseOnly)
{
    Folder folder;
    folder.add("vElMaR/tork.exe", "x");
    folder.add("CUTS/G_LOGO.JV", "x");
    folder.add("\xc3\x84rger.txt", "x"); // "Ärger.txt"
    struct Case {
        char const* query;
        char const* found; // relative to the folder, or null for none
    };
    // Each part of the query is matched on its own, and a folder can be found as well as a file.
    // An empty part, from a doubled, leading or trailing slash or an empty query, finds nothing. A
    // file can't serve as a folder for further parts.
    Case const cases[] = {
        { "Velmar/TORK.EXE", "vElMaR/tork.exe" },
        { "VELMAR/tork.EXE", "vElMaR/tork.exe" },
        { "velmar", "vElMaR" },
        { "cuts/g_logo.jv", "CUTS/G_LOGO.JV" },
        { "\xc3\x84rger.txt", "\xc3\x84rger.txt" },
        { "\xc3\xa4rger.txt", nullptr }, // no case folding beyond ASCII
        { "Velmar//TORK.EXE", nullptr },
        { "Velmar/TORK.EXE/", nullptr },
        { "/Velmar/TORK.EXE", nullptr },
        { "", nullptr },
        { "Velmar/TORK.EX", nullptr },
        { "Velmar/TORK.EXE/inside", nullptr },
        { "Missing/TORK.EXE", nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.query);
        auto found = recomp::find_game_file(folder.root, c.query);
        if (c.found) {
            ASSERT_TRUE(found);
            // The path comes back with the spelling on disk, not that of the query, which matters
            // on file systems that distinguish case.
            EXPECT_EQ(*found, folder.root / c.found);
        } else {
            EXPECT_FALSE(found) << *found;
        }
    }
    // A missing root gives no result instead of throwing.
    EXPECT_FALSE(recomp::find_game_file(folder.root / "no such folder", "Velmar/TORK.EXE"));
}

TEST(PickRelease, FirstReleaseWhoseFirstFileIsThere)
{
    TwoReleases profile("", "");
    struct Case {
        std::vector<char const*> files;
        char const* first_row;
    };
    // With no file at all, the first release in the table is chosen, so there is always one to
    // report on. When both first files exist, table order decides: TORK.EXE wins although MAV.EXE
    // was created first.
    Case const cases[] = {
        { {}, "Velmar/TORK.EXE" },
        { { "mav.exe" }, "MAV.EXE" },
        { { "velmar/data.bin", "MAV.EXE" }, "MAV.EXE" }, // only a release's first file counts
        { { "MAV.EXE", "VELMAR/Tork.Exe" }, "Velmar/TORK.EXE" },
    };
    for (auto const& c : cases) {
        Folder folder;
        // Every file holds just "x", so the choice rests on names and not on digests.
        for (auto const* file : c.files)
            folder.add(file, "x");
        auto release = recomp::pick_release(profile.rows, folder.root);
        EXPECT_EQ(release.first().path, c.first_row);
    }
}

TEST(CheckGameFolder, CompleteReleaseInAnyCaseIsSupported)
{
    Folder folder;
    auto exe = folder.add("velmar/Tork.exe", "windows executable");
    // Far longer than one 64-byte SHA-256 block, so the digest has to carry its state across many
    // blocks.
    auto data = folder.add("velmar/dAtA.bin", std::string(100000, 'd'));
    TwoReleases profile(sha256sum(exe), sha256sum(data));
    EXPECT_EQ(recomp::check_game_folder(profile.program, folder.root), std::nullopt);

    auto log = probe::read_file(test_log());
    // The log line gives the table's name first and the spelling on disk in brackets. The size is
    // that of the content, 18 bytes for "windows executable".
    EXPECT_EQ(count_lines_with(log, fmt::format("checked Velmar/TORK.EXE ({}): 18 bytes, sha256 {}, "
                                                "supported\n",
                                                exe.string(), profile.exe_digest)),
              1);
    EXPECT_EQ(count_lines_with(log, fmt::format("checked Velmar/DATA.BIN ({}): 100000 bytes, sha256 "
                                                "{}, supported\n",
                                                data.string(), profile.data_digest)),
              1);
}

TEST(CheckGameFolder, ReportNamesWhatIsWrong)
{
    Folder folder;
    auto exe = folder.add("Velmar/TORK.EXE", "windows executable");
    folder.add("Velmar/DATA.BIN", "changed data");
    // The executable's digest is right and the data file's is not, so only the data file may be
    // named in the report.
    TwoReleases profile(sha256sum(exe), std::string(64, 'a'));
    auto report = recomp::check_game_folder(profile.program, folder.root);
    ASSERT_TRUE(report);
    // The report shows the folder with symbolic links resolved, so the expected text resolves it
    // too. The log line checked further down keeps the path as it was passed in.
    EXPECT_EQ(*report, "Velmar can't start, because of the files in this folder:\n"
                           + fs::canonical(folder.root).string()
                           + "\n"
                             "\n"
                             "From a different version: Velmar/DATA.BIN\n"
                             "\n"
                             "Velmar needs the game's files.\n"
                             "\n"
                             "Put this program in the game's folder, or put the game's files in a "
                             "folder named game beside it, or start it with the folder as its "
                             "argument.");
    auto log = probe::read_file(test_log());
    EXPECT_EQ(count_lines_with(log, fmt::format("checked Velmar/DATA.BIN ({}): 12 bytes, sha256 {}, "
                                                "different version\n",
                                                (folder.root / "Velmar/DATA.BIN").string(),
                                                sha256sum(folder.root / "Velmar/DATA.BIN"))),
              1);
}

TEST(CheckGameFolder, EmptyFolderMissesTheFirstReleaseOnly)
{
    Folder folder;
    TwoReleases profile(std::string(64, 'a'), std::string(64, 'b'));
    // With nothing present the check falls back to the first release and lists both its files;
    // MAV.EXE must not appear, since the releases are alternatives.
    auto report = recomp::check_game_folder(profile.program, folder.root);
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, "Velmar can't start, because of the files in this folder:\n"
                           + fs::canonical(folder.root).string()
                           + "\n\nMissing: Velmar/TORK.EXE, Velmar/DATA.BIN\n\nVelmar needs the "
                             "game's files.\n\nPut this program in the game's folder, or put the "
                             "game's files in a folder named game beside it, or start it with the "
                             "folder as its argument.");
}

TEST(CheckGameFolder, FolderThatDoesNotExistIsShownAsGiven)
{
    TwoReleases profile(std::string(64, 'a'), std::string(64, 'b'));
    // A folder that doesn't exist can't be resolved to a full path, so the relative path stays as
    // it is and every file counts as missing.
    auto report = recomp::check_game_folder(profile.program, "no/such/game folder");
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->starts_with(
        "Velmar can't start, because of the files in this folder:\nno/such/game folder\n\nMissing: "
        "Velmar/TORK.EXE, Velmar/DATA.BIN\n\nVelmar needs"))
        << *report;
}

TEST(CheckGameFolder, MissingAndDifferentTogether)
{
    Folder folder;
    folder.add("Velmar/Tork.exe", "old executable");
    TwoReleases profile(std::string(64, 'a'), std::string(64, 'b'));
    auto report = recomp::check_game_folder(profile.program, folder.root);
    ASSERT_TRUE(report);
    // Missing files come before different ones, each in its own paragraph. The report uses the
    // table's spelling, TORK.EXE, although the file on disk is Tork.exe.
    EXPECT_NE(report->find("\n\nMissing: Velmar/DATA.BIN\n\nFrom a different version: "
                           "Velmar/TORK.EXE\n\nVelmar needs"),
              std::string::npos)
        << *report;
}

// Root reads every file whatever its mode, so the unreadable file is a folder of the file's name.
TEST(CheckGameFolder, UnreadableFileCountsAsEmpty)
{
    Folder folder;
    auto exe = folder.add("Velmar/TORK.EXE", "windows executable");
    fs::create_directories(folder.root / "Velmar" / "Data.bin");
    // The added letter makes the expected digest one that no file can have, so the entry is
    // certain to be reported as different.
    TwoReleases profile(sha256sum(exe), empty_digest + "x");
    auto report = recomp::check_game_folder(profile.program, folder.root);
    ASSERT_TRUE(report);
    EXPECT_NE(report->find("From a different version: Velmar/DATA.BIN\n"), std::string::npos);
    // The name was found, so the entry is different and not missing, even though nothing could be
    // read from it.
    EXPECT_EQ(report->find("Missing"), std::string::npos);
    auto log = probe::read_file(test_log());
    EXPECT_EQ(count_lines_with(log, fmt::format("checked Velmar/DATA.BIN ({}): 0 bytes, sha256 {}, "
                                                "different version\n",
                                                (folder.root / "Velmar/Data.bin").string(),
                                                empty_digest)),
              1);
}

// The same with a file that really can't be read: the check runs as an unprivileged user.
TEST(CheckGameFolder, FileWithoutReadPermissionCountsAsEmpty)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "switching to another user needs root";
    Folder folder;
    // The unprivileged user has to be able to enter the folder, otherwise the file couldn't even
    // be found.
    fs::permissions(folder.root, fs::perms(0755));
    auto exe = folder.add("Velmar/TORK.EXE", "windows executable");
    // Taken before the permissions go, so the expected digest is the right one and only the failed
    // read can cause a mismatch.
    auto digest = sha256sum(exe);
    fs::permissions(exe, fs::perms::none);
    auto run = probe::run_probe(folder.root / "bin" / "Velmar",
                                { "check", folder.root.string(), "Velmar/TORK.EXE", digest }, {},
                                { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" });
    // The probe ends with code 0 even when it prints a report, so the outcome has to be read from
    // its output.
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("\nFrom a different version: Velmar/TORK.EXE\n"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("Missing"), std::string::npos) << run.output;

    // Readable again, the same file is supported.
    fs::permissions(exe, fs::perms(0644));
    // Only the file's mode has changed since the first run; the same arguments and user now give a
    // match, which ties the earlier result to the permission.
    run = probe::run_probe(folder.root / "bin" / "Velmar",
                           { "check", folder.root.string(), "Velmar/TORK.EXE", digest }, {},
                           { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" });
    EXPECT_EQ(run.output, "supported\n");
}

TEST(CheckGameFolder, DigestComparedByteForByte)
{
    Folder folder;
    auto exe = folder.add("Velmar/TORK.EXE", "windows executable");
    auto data = folder.add("Velmar/DATA.BIN", "data");
    // The same digest in capital letters counts as a different version, so digests in a release
    // table must be written in lowercase.
    auto upper = sha256sum(data);
    for (auto& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    TwoReleases profile(sha256sum(exe), upper);
    auto report = recomp::check_game_folder(profile.program, folder.root);
    ASSERT_TRUE(report);
    EXPECT_NE(report->find("From a different version: Velmar/DATA.BIN\n"), std::string::npos);
}

TEST(CheckReleaseFile, EachDistinctCheckIsLoggedOnce)
{
    Folder folder;
    auto exe = folder.add("Velmar/TORK.EXE", "windows executable");
    auto data = folder.add("Velmar/DATA.BIN", "data");
    TwoReleases profile(sha256sum(exe), sha256sum(data));
    // Both calls succeed and judge the same files, but the second adds no log line. A line is
    // repeated only when something in the check differs, such as the path or the digest.
    EXPECT_FALSE(recomp::check_game_folder(profile.program, folder.root));
    EXPECT_FALSE(recomp::check_game_folder(profile.program, folder.root));
    // Stops before the digest on purpose, so that it also matches the line logged after the file's
    // content changes.
    auto exe_line = fmt::format("checked Velmar/TORK.EXE ({}): 18 bytes", exe.string());
    EXPECT_EQ(count_lines_with(probe::read_file(test_log()), exe_line), 1);

    // Seen through another path (from a disc image, say) it is a new check.
    recomp::check_release_file(profile.rows[0], "disc:/Velmar/TORK.EXE", 18, profile.exe_digest);
    recomp::check_release_file(profile.rows[0], "disc:/Velmar/TORK.EXE", 18, profile.exe_digest);
    auto log = probe::read_file(test_log());
    EXPECT_EQ(count_lines_with(log, exe_line), 1);
    EXPECT_EQ(count_lines_with(log, "checked Velmar/TORK.EXE (disc:/Velmar/TORK.EXE): 18 bytes, "
                                    "sha256 "
                                        + profile.exe_digest + ", supported\n"),
              1);

    // A changed file gives a new digest, so a new line.
    probe::write_file(exe, "patched executable");
    EXPECT_TRUE(recomp::check_game_folder(profile.program, folder.root));
    EXPECT_EQ(count_lines_with(probe::read_file(test_log()), exe_line), 2);
}

TEST(DigestText, SixtyFourLowercaseDigitsWithLeadingZeros)
{
    std::array<uint8_t, 32> digest {};
    // Each byte is 0x11 more than the last, cut to 8 bits: index 0 gives 0x0A, index 14 gives
    // 0xF8, and index 15 gives 0x109, kept as 0x09. Bytes below 0x10 show that the leading zero is
    // printed.
    for (std::size_t i = 0; i < digest.size(); ++i)
        digest[i] = uint8_t(i * 0x11 + 0x0A);
    EXPECT_EQ(recomp::digest_text(digest),
              "0a1b2c3d4e5f708192a3b4c5d6e7f8091a2b3c4d5e6f8091a2b3c4d5e6f70819");
    Folder folder;
    auto file = folder.add("f", "abc");
    // The length 3 leaves out the literal's terminating zero, so the input equals the file's
    // content.
    EXPECT_EQ(recomp::digest_text(recomp::sha256_digest(reinterpret_cast<uint8_t const*>("abc"), 3)),
              sha256sum(file));
}

} // namespace
