/*
 * Runs the unpack and copy jobs on real folders and ISO images inside a fresh TempFolder, then
 * checks the returned text and what is left on disk. A job builds its tree in a working folder
 * beside the destination, lets a finish step work on it and renames it into place; nullopt means
 * success, a string is the failure text. Failures are provoked with a file size limit, a small
 * tmpfs, a read-only mount, a failing finish step or a bad archive entry. The last test runs the
 * jobs under strace to check the order of syncs and renames.
 */
#include "disc/src/disc_image.h"
#include "disc/src/install_jobs.h"
#include "disc_test_support.h"

#include <algorithm>
#include <csignal>
#include <fmt/format.h>
#include <regex>
#include <set>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>

using namespace recomp::disc;
using namespace disc_test;

namespace {

// Records the (done, total) pairs in call order, so a test can compare the whole sequence.
struct ProgressLog {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    // The returned function holds a pointer to this log, so the log must outlive the job and must
    // not be moved while the job runs.
    InstallProgress callback() {
        return [this](std::uint64_t done, std::uint64_t total) { calls.emplace_back(done, total); };
    }
};

// The lambda keeps its own copy of the text, because it is called after this function has
// returned.
InstallFinish failing_finish(std::string text) {
    return [text](const std::filesystem::path&) -> std::optional<std::string> { return text; };
}

// Lowers the largest file this process may write, as a full disk would stop it, and puts the
// limit back afterwards.
class FileSizeLimit {
public:
    // The limit applies to the whole process and is inherited by children, so images and input
    // files have to be made before this object exists.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // Writing past the limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored the write fails with EFBIG instead, and the job can report it.
        m_old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        // Just the soft limit is lowered. An unprivileged process may raise that again up to the
        // hard limit, but could not undo a lowered hard limit.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit goes back before the signal handler, so the default action isn't active while the
    // low limit still holds.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_old_handler);
    }

private:
    rlimit m_saved{};
    void (*m_old_handler)(int);
};

} // namespace

TEST(UnpackJob, ReportsProgressAfterEachFileAndRenamesIntoPlace) {
    TempFolder temp;
    // Ten and thirty bytes make the total 40, so the expected calls are {10, 40} after A.TXT and
    // {40, 40} after SUB/B.TXT.
    write_file(temp / "tree" / "A.TXT", std::string(10, 'a'));
    write_file(temp / "tree" / "SUB" / "B.TXT", std::string(30, 'b'));
    make_iso(temp / "tree", temp / "game.iso");
    auto destination = temp / "program" / "GAME";
    // A leftover of an interrupted run is cleared first.
    write_file(temp / "program" / "GAME.unpacking" / "STALE.TXT", "stale");
    ProgressLog progress;
    ASSERT_EQ(
        unpack_disc_image(temp / "game.iso", destination, progress.callback(), finish_nothing()),
        std::nullopt);
    EXPECT_EQ(progress.calls,
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{10, 40}, {40, 40}}));
    EXPECT_EQ(read_file(destination / "A.TXT"), std::string(10, 'a'));
    EXPECT_EQ(read_file(destination / "SUB" / "B.TXT"), std::string(30, 'b'));
    // The working folder becomes the destination by a rename, so a stale file left in it would
    // turn up here.
    EXPECT_FALSE(std::filesystem::exists(destination / "STALE.TXT"));
    EXPECT_FALSE(std::filesystem::exists(temp / "program" / "GAME.unpacking"));
}

// This is a computation on paths alone; nothing under /p has to exist.
TEST(UnpackJob, TemporaryFolderNames) {
    EXPECT_EQ(temporary_folder("/p/GAME", "unpacking"), std::filesystem::path("/p/GAME.unpacking"));
    // An extension is replaced, not kept: GAME.V1 gives GAME.unpacking, the same name as for plain
    // GAME. Destinations in one folder that differ just by extension therefore share a working
    // folder.
    EXPECT_EQ(temporary_folder("/p/GAME.V1", "unpacking"),
              std::filesystem::path("/p/GAME.unpacking"));
    EXPECT_EQ(temporary_folder("/p/game-mav", "copying"),
              std::filesystem::path("/p/game-mav.copying"));
}

TEST(UnpackJob, FailuresGiveTheirTextsAndLeaveNoDestination) {
    TempFolder temp;
    // write_file makes the parent folder, so writing a file and removing it again leaves an empty
    // folder to build the image from.
    write_file(temp / "empty" / ".keep", "");
    std::filesystem::remove(temp / "empty" / ".keep");
    make_iso(temp / "empty", temp / "empty.iso");
    write_file(temp / "tree" / "A.TXT", "a");
    make_iso(temp / "tree", temp / "one.iso");
    auto destination = temp / "program" / "GAME";

    ProgressLog progress;
    // An image without files counts as a failure, not as an empty game.
    auto empty =
        unpack_disc_image(temp / "empty.iso", destination, progress.callback(), finish_nothing());
    ASSERT_TRUE(empty.has_value());
    // rfind with position 0 matches at the start or not at all, so this is a prefix test that
    // leaves the reason after the colon open.
    EXPECT_EQ(empty->rfind(
                  fmt::format("The disc couldn't be unpacked into {}: ", destination.string()), 0),
              0u)
        << *empty;
    // This has to be checked before the next jobs run, as they report into the same log.
    EXPECT_TRUE(progress.calls.empty());
    EXPECT_FALSE(std::filesystem::exists(temp / "program" / "GAME.unpacking"));

    // The image itself unpacks here, so the failure comes from the finish step. Its text is
    // returned as it is, without the "couldn't be unpacked" prefix, and the destination must still
    // not appear.
    auto finish = unpack_disc_image(temp / "one.iso", destination, progress.callback(),
                                    failing_finish("VELMAR.PAC is damaged at X"));
    EXPECT_EQ(finish, "VELMAR.PAC is damaged at X");
    EXPECT_FALSE(std::filesystem::exists(destination));

    // When the image can't be opened the text names the image and not the destination.
    auto missing =
        unpack_disc_image(temp / "none.iso", destination, progress.callback(), finish_nothing());
    EXPECT_EQ(missing, fmt::format("{} can't be opened: No such file or directory",
                                   (temp / "none.iso").string()));
}

TEST(UnpackJob, AFullDiskFailsTheJob) {
    TempFolder temp;
    write_file(temp / "tree" / "BIG.BIN", std::string(200000, 'x'));
    make_iso(temp / "tree", temp / "big.iso");
    auto destination = temp / "program" / "GAME";
    // Declared outside the block so that the limit is lifted before the checks run and write their
    // output.
    std::optional<std::string> result;
    {
        // 64 * 1024 is 65536 bytes, so the 200000 bytes of BIG.BIN can't be written in full.
        FileSizeLimit limit(64 * 1024);
        result = unpack_disc_image(
            temp / "big.iso", destination, [](auto, auto) {}, finish_nothing());
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, fmt::format("The disc couldn't be unpacked into {}: File too large",
                                   destination.string()));
    EXPECT_FALSE(std::filesystem::exists(destination));
}

TEST(UnpackJob, ATinyFileSystemThatFillsUpFailsTheJob) {
    TempFolder temp;
    write_file(temp / "tree" / "BIG.BIN", std::string(300000, 'x'));
    make_iso(temp / "tree", temp / "big.iso");
    auto place = temp / "tiny";
    std::filesystem::create_directories(place);
    // private_mounts comes first and || stops at its failure, so the tmpfs is mounted just when
    // the process has its own mount namespace. Its 128k are 131072 bytes, too few for the 300000
    // of BIG.BIN.
    if (!private_mounts() || ::mount("tmpfs", place.c_str(), "tmpfs", 0, "size=128k") != 0)
        GTEST_SKIP() << "mounting is refused here";
    auto destination = place / "GAME";
    auto result = unpack_disc_image(
        temp / "big.iso", destination, [](auto, auto) {}, finish_nothing());
    // The second job runs on the same small file system, so both kinds of job are tested against
    // one mount.
    auto copied = copy_game_folder(
        temp / "tree", place / "COPY", [](auto, auto) {}, finish_nothing());
    // Looked up before the unmount, since afterwards the path shows the empty folder underneath
    // and the check would pass whatever the jobs had left. The expectations wait until after the
    // unmount so that they can't leave the mount behind.
    bool destination_made =
        std::filesystem::exists(destination) || std::filesystem::exists(place / "COPY");
    ::umount2(place.c_str(), MNT_DETACH);
    EXPECT_EQ(result, fmt::format("The disc couldn't be unpacked into {}: No space left on device",
                                  destination.string()));
    // The copy job names the source file it was copying, even though it was the destination that
    // ran out of room.
    EXPECT_EQ(copied, fmt::format("{} can't be read: No space left on device",
                                  (temp / "tree" / "BIG.BIN").string()));
    EXPECT_FALSE(destination_made);
}

TEST(UnpackJob, AReadOnlyPlaceFailsTheJob) {
    TempFolder temp;
    write_file(temp / "tree" / "A.TXT", "a");
    make_iso(temp / "tree", temp / "one.iso");
    std::filesystem::create_directories(temp / "place");
    auto view = temp / "view";
    // A read-only mount stops root as well, which permission bits on a folder would not do.
    if (!mount_read_only(temp / "place", view))
        GTEST_SKIP() << "mounting is refused here";
    // The working folder belongs beside the destination, so it would lie in the read-only view too
    // and the job can't start writing.
    auto result = unpack_disc_image(
        temp / "one.iso", view / "GAME", [](auto, auto) {}, finish_nothing());
    ::umount2(view.c_str(), MNT_DETACH);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, fmt::format("The disc couldn't be unpacked into {}: Read-only file system",
                                   (view / "GAME").string()));
}

TEST(CopyJob, CopiesTheTreeWritableWithItsRelativePaths) {
    TempFolder temp;
    auto source = temp / "source";
    write_file(source / "GAME.EXE", std::string(10, 'g'));
    write_file(source / "DATA" / "LEVEL.DAT", std::string(30, 'd'));
    // This replaces the whole mode, leaving GAME.EXE without write permission for anyone. Input
    // from read-only media can look the same.
    std::filesystem::permissions(source / "GAME.EXE", std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::group_read);
    auto destination = temp / "program" / "game";
    ProgressLog progress;
    ASSERT_EQ(copy_game_folder(source, destination, progress.callback(), finish_nothing()),
              std::nullopt);
    EXPECT_EQ(read_file(destination / "GAME.EXE"), std::string(10, 'g'));
    EXPECT_EQ(read_file(destination / "DATA" / "LEVEL.DAT"), std::string(30, 'd'));
    auto permissions = std::filesystem::status(destination / "GAME.EXE").permissions();
    // The owner must be able to write the copy even though the source file's mode forbids it.
    EXPECT_NE(permissions & std::filesystem::perms::owner_write, std::filesystem::perms::none);
    // The first call isn't compared, so the test doesn't depend on which file is copied first: it
    // could be {10, 40} or {30, 40}. The last one must be {40, 40}.
    ASSERT_EQ(progress.calls.size(), 2u);
    EXPECT_EQ(progress.calls.back(), (std::pair<std::uint64_t, std::uint64_t>{40, 40}));
    EXPECT_FALSE(std::filesystem::exists(temp / "program" / "game.copying"));
}

TEST(CopyJob, FollowsFileLinksButNeverFolderLinks) {
    TempFolder temp;
    auto source = temp / "source";
    write_file(source / "A" / "FILE.TXT", "a");
    write_file(temp / "elsewhere" / "UNRELATED.TXT", "unrelated");
    write_file(temp / "target.txt", "through a link");
    // LOOP points back to the source itself, so following it would descend through A/LOOP/A/LOOP
    // again and again. B points at a sibling inside the tree and OUT at a folder outside it; both
    // must be left out as well.
    std::filesystem::create_directory_symlink(source, source / "A" / "LOOP");
    std::filesystem::create_directory_symlink(source / "A", source / "B");
    std::filesystem::create_directory_symlink(temp / "elsewhere", source / "OUT");
    std::filesystem::create_symlink(temp / "target.txt", source / "LINKED.TXT");
    auto destination = temp / "program" / "game";
    ASSERT_EQ(copy_game_folder(
                  source, destination, [](auto, auto) {}, finish_nothing()),
              std::nullopt);
    // find doesn't follow links and lists them like files, so a folder link that was copied as a
    // link would show up here. Sorting makes the order independent of the directory.
    auto listed = run("cd " + quote(destination) + " && find . | sort");
    EXPECT_EQ(listed.output, ".\n./A\n./A/FILE.TXT\n./LINKED.TXT\n");
    EXPECT_EQ(read_file(destination / "LINKED.TXT"), "through a link");
    // read_file follows links, so the right content alone wouldn't prove that a regular file was
    // made.
    EXPECT_FALSE(std::filesystem::is_symlink(destination / "LINKED.TXT"));
}

TEST(CopyJob, CopiesSixteenFolderLevelsAndLeavesOutDeeperOnes) {
    TempFolder temp;
    auto source = temp / "source";
    std::filesystem::path deep = source;
    // Each round goes one folder deeper, giving L1/L2/.../L20 with a file in each that holds its
    // level number.
    for (int level = 1; level <= 20; ++level) {
        deep /= fmt::format("L{}", level);
        write_file(deep / "AT.TXT", std::to_string(level));
    }
    auto destination = temp / "program" / "game";
    ASSERT_EQ(copy_game_folder(
                  source, destination, [](auto, auto) {}, finish_nothing()),
              std::nullopt);
    std::filesystem::path expected = destination;
    for (int level = 1; level <= 16; ++level) {
        expected /= fmt::format("L{}", level);
        EXPECT_EQ(read_file(expected / "AT.TXT"), std::to_string(level));
    }
    // After the loop expected ends in L16. The L17 folder must be missing altogether, while the
    // job still returned success: deeper levels are dropped without an error.
    EXPECT_FALSE(std::filesystem::exists(expected / "L17"));
}

TEST(CopyJob, FailuresGiveTheirTexts) {
    TempFolder temp;
    auto destination = temp / "program" / "game";
    auto missing = copy_game_folder(
        temp / "missing", destination, [](auto, auto) {}, finish_nothing());
    ASSERT_TRUE(missing.has_value());
    // Just the prefix is fixed; the reason after the colon is left open.
    EXPECT_EQ(missing->rfind(fmt::format("{} can't be read: ", (temp / "missing").string()), 0), 0u)
        << *missing;

    std::filesystem::create_directories(temp / "empty");
    // A source folder without files fails like an empty image does, and here the text names the
    // destination.
    auto empty = copy_game_folder(
        temp / "empty", destination, [](auto, auto) {}, finish_nothing());
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(
        empty->rfind(fmt::format("The game couldn't be copied into {}: ", destination.string()), 0),
        0u)
        << *empty;

    // The copy succeeds up to the finish step, whose text comes back unchanged; the tree copied so
    // far must not reach the destination.
    write_file(temp / "source" / "A.TXT", "a");
    EXPECT_EQ(copy_game_folder(
                  temp / "source", destination, [](auto, auto) {}, failing_finish("finish failed")),
              "finish failed");
    EXPECT_FALSE(std::filesystem::exists(destination));

    write_file(temp / "big" / "BIG.BIN", std::string(200000, 'x'));
    std::optional<std::string> full;
    {
        // BIG.BIN already exists at this point; writing its 200000 bytes under the 65536 byte
        // limit would have failed here instead of in the job.
        FileSizeLimit limit(64 * 1024);
        full = copy_game_folder(
            temp / "big", destination, [](auto, auto) {}, finish_nothing());
    }
    EXPECT_EQ(full,
              fmt::format("{} can't be read: File too large", (temp / "big" / "BIG.BIN").string()));
    EXPECT_FALSE(std::filesystem::exists(destination));
}

TEST(CopyJob, CopiesFromAReadOnlyPlace) {
    TempFolder temp;
    write_file(temp / "source" / "A.TXT", "a");
    auto view = temp / "view";
    if (!mount_read_only(temp / "source", view))
        GTEST_SKIP() << "mounting is refused here";
    // Confirms that the view really refuses writing, so that the copy below is made from a
    // read-only source.
    EXPECT_FALSE(folder_is_writable(view));
    auto destination = temp / "program" / "game";
    // The destination lies outside the view, so the job needs nothing but read access to its
    // source.
    auto result = copy_game_folder(
        view, destination, [](auto, auto) {}, finish_nothing());
    ::umount2(view.c_str(), MNT_DETACH);
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(read_file(destination / "A.TXT"), "a");
}

TEST(CopyJob, AnArchiveEntryNamingAPlaceOutsideDiscardsTheWorkingFolder) {
    TempFolder temp;
    auto source = temp / "source";
    write_file(source / "GAME.EXE", "game");
    write_file(temp / "good.bin", "good");
    write_file(temp / "evil.bin", "evil");
    write_file(temp / "manifest.json",
               fmt::format(R"([{{"name": "GOOD", "ext": "TXT", "file": "{}"}},)"
                           R"( {{"name": "EV\u001bL", "ext": "TXT", "file": "{}"}}])",
                           (temp / "good.bin").string(), (temp / "evil.bin").string()));
    // The archive is written into the source folder, so the job first copies it and then
    // finish_unpack_archive meets the bad name in the working folder.
    auto encoded = run("/usr/bin/python3 " PAC_ENCODER " " + quote(source / "VELMAR.PAC") + " " +
                       quote(temp / "manifest.json"));
    ASSERT_EQ(encoded.status, 0) << encoded.output;

    auto destination = temp / "program" / "game";
    auto result = copy_game_folder(
        source, destination, [](auto, auto) {}, finish_unpack_archive());
    ASSERT_TRUE(result.has_value());
    EXPECT_NE(result->find("can't be written safely"), std::string::npos) << *result;
    // A refused entry discards everything, including GAME.EXE, which was copied without trouble.
    EXPECT_FALSE(std::filesystem::exists(temporary_folder(destination, "copying")));
    EXPECT_FALSE(std::filesystem::exists(destination));
}

namespace {

// A game tree with a subfolder and a VELMAR.PAC, so that the finish step writes files too.
void archive_tree(const TempFolder& temp, const std::filesystem::path& root) {
    write_file(root / "INTRO.DAT", std::string(70000, 'i'));
    write_file(root / "DATA" / "LEVEL.DAT", "level");
    // The entry's data and the manifest stay outside root, so they don't become part of the image
    // or the copy.
    write_file(temp / "entry.bin", std::string(20000, 'm'));
    // {0} is used twice, so both entries hold the same 20000 bytes.
    write_file(temp / "manifest.json",
               fmt::format(R"([{{"name": "MAV", "ext": "EXE", "file": "{0}"}},)"
                           R"( {{"name": "SFX", "ext": "WAV", "flag": 1, "file": "{0}"}}])",
                           (temp / "entry.bin").string()));
    auto encoded = run("/usr/bin/python3 " PAC_ENCODER " " + quote(root / "VELMAR.PAC") + " " +
                       quote(temp / "manifest.json"));
    // ASSERT_EQ returns from the function it stands in, which is why this helper has to return
    // void.
    ASSERT_EQ(encoded.status, 0) << encoded.output;
}

struct TracedCall {
    std::string call; // openat, fsync or a rename
    std::string path; // the file opened or synced, the source of a rename
    // Set for an openat with O_CREAT; for the other calls it stays false.
    bool creates{false};
};

// The calls of a trace made with strace -y: openat with the path it opened, fsync with the path
// of its descriptor, and renames with their source.
std::vector<TracedCall> traced_calls(const std::string& trace) {
    // The groups are the path as passed, the flags and the path strace adds to the returned
    // descriptor. For openat(AT_FDCWD, "a", O_WRONLY|O_CREAT, 0644) = 3</x/a> the last is /x/a.
    // Requiring a number and a path after the equals sign drops failed opens, which return -1.
    static const std::regex open_line(R"re(openat\(.*?, "(.*?)", ([A-Z_|]+).*\) = \d+<(.*)>$)re");
    static const std::regex sync_line(R"re((fsync|fdatasync)\(\d+<(.*)>\) = 0$)re");
    // The first quoted string is the source, and anything before it, such as a directory
    // descriptor, is skipped. This path is taken as passed to the call, not resolved.
    static const std::regex rename_line(
        R"re((rename|renameat|renameat2)\((?:[^"]*)"(.*?)", .*\) = 0$)re");
    std::vector<TracedCall> calls;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        // A search and not a full match, because with -f a line can begin with a process id. Lines
        // that fit no pattern are skipped, and the order of the rest is kept.
        if (std::regex_search(line, match, open_line))
            calls.push_back(
                {"openat", match[3], match[2].str().find("O_CREAT") != std::string::npos});
        else if (std::regex_search(line, match, sync_line))
            calls.push_back({"fsync", match[2]});
        else if (std::regex_search(line, match, rename_line))
            calls.push_back({"rename", match[2]});
    }
    return calls;
}

} // namespace

TEST(InstallJobs, SyncEveryWrittenFileBeforeTheRenameAndTheFolderAfterIt) {
    TempFolder temp;
    // A trial run on a harmless command shows whether strace is installed and allowed to trace.
    if (run("strace -f -qq -o /dev/null true").status != 0)
        GTEST_SKIP() << "strace can't trace here";
    archive_tree(temp, temp / "tree");
    make_iso(temp / "tree", temp / "game.iso");
    auto program = temp / "program";
    struct Case {
        const char* job;
        std::filesystem::path from;
        const char* working;
    } cases[] = {
        {"unpack", temp / "game.iso", "unpacking"},
        {"copy", temp / "tree", "copying"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.job);
        auto destination = program / fmt::format("game-{}", c.job);
        // For the unpack job this is game-unpack.unpacking in the program folder. It is absolute,
        // as it must be to equal the paths in the trace.
        auto working = temporary_folder(destination, c.working).string();
        auto trace = temp / fmt::format("{}.trace", c.job);
        // The job runs in a process of its own so that the trace holds its calls and not those of
        // the test.
        auto result = run(fmt::format(
            "strace -f -qq -y -e trace=openat,fsync,fdatasync,rename,renameat,renameat2 -o {} "
            "{} {} {} {}",
            quote(trace), INSTALL_JOB_TOOL, c.job, quote(c.from), quote(destination)));
        ASSERT_EQ(result.status, 0) << result.output;
        auto calls = traced_calls(read_file(trace));

        // This rename puts the tree into place and divides the trace: file contents and inner
        // folders must be synced before it, the parent folder after it.
        auto rename = std::find_if(calls.begin(), calls.end(), [&](const auto& call) {
            return call.call == "rename" && call.path == working;
        });
        ASSERT_NE(rename, calls.end());
        std::set<std::string> written;
        std::set<std::string> synced_before;
        for (auto call = calls.begin(); call != rename; ++call) {
            // The slash after the working folder's name keeps out siblings whose names merely
            // begin the same way.
            if (call->call == "openat" && call->creates && call->path.starts_with(working + "/"))
                written.insert(call->path);
            if (call->call == "fsync")
                synced_before.insert(call->path);
        }
        // The image's or the tree's files, and those the archive unpacks into.
        for (const char* name :
             {"INTRO.DAT", "DATA/LEVEL.DAT", "VELMAR.PAC", "MAV.EXE", "AUDIO/SFX.WAV"})
            EXPECT_TRUE(written.contains(working + "/" + name)) << name;
        // The names checked above make sure that this loop doesn't pass on an empty set.
        for (const auto& path : written)
            EXPECT_TRUE(synced_before.contains(path)) << path << " isn't synced before the rename";
        // Syncing a file doesn't cover its name in the folder, so the folders need a sync of their
        // own.
        for (const auto& folder : {working, working + "/DATA", working + "/AUDIO"})
            EXPECT_TRUE(synced_before.contains(folder)) << folder;
        // The rename changes the program folder, so a sync of that folder counts just when it
        // comes later; the search starts at the rename for that reason.
        EXPECT_TRUE(std::any_of(rename, calls.end(), [&](const auto& call) {
            return call.call == "fsync" && call.path == program.string();
        })) << "the folder holding the destination isn't synced after the rename";
        EXPECT_EQ(read_file(destination / "MAV.EXE"), std::string(20000, 'm'));
    }
}
