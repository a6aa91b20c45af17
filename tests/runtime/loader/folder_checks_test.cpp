/*
 * Runs the disc and folder checks of the program's start on discs made on the spot. A test writes
 * a small tree, often turns it into an ISO image, and compares the folder, message or log text
 * that comes back. profile() describes a made-up game whose digests match those trees, so an
 * altered file makes a disc another version or no release at all. The last two tests run the
 * install job as a separate process and kill it partway, to show that a half-written folder is
 * never taken for a disc. All tests share one log, so they search it for a text and don't compare
 * the whole.
 */
#include "loader/folder_checks.h"

#include "disc/src/disc_image.h"
#include "disc_test_support.h"
#include "loader/log.h"

#include <array>
#include <chrono>
#include <csignal>
#include <fmt/format.h>
#include <functional>
#include <random>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>

using namespace recomp;
using namespace disc_test;
namespace fs = std::filesystem;

namespace {

// The log that the checks write to, opened once for the whole test process.
fs::path const& checks_log() {
    // The lambda runs on the first call only, so the log is opened once however often the path is
    // asked for. If no log could be opened, the path is empty.
    static fs::path const path = [] {
        // Static, so that the folder object outlives the lambda and the log keeps its place until
        // the process ends.
        static TempFolder folder;
        ProgramDescriptor program{};
        program.title = "Velmar";
        open_log("Velmar", "test", program);
        return log_path().value_or(fs::path());
    }();
    return path;
}

// GoogleTest runs SetUp before the first test, so the log is open before any check writes to it,
// whichever tests are selected.
struct OpenChecksLog : testing::Environment {
    void SetUp() override { checks_log(); }
};
// Registered while globals are initialised, before main runs the tests. GoogleTest owns the object
// and deletes it, so nothing here may.
auto* const open_checks_log = testing::AddGlobalTestEnvironment(new OpenChecksLog);

// Takes the digest from the system's tool, so that the expected values don't come from the code
// under test. The output starts with the 64 hexadecimal digits, followed by the file name, which
// is cut off.
std::string sha256sum(std::string const& content) {
    TempFolder temp;
    write_file(temp / "content", content);
    auto result = run("sha256sum " + quote(temp / "content"));
    return result.output.substr(0, 64);
}

// The game's files of a synthetic profile: a Windows release of two files and a DOS release of
// two, whose digests sha256sum gives.
struct Files {
    static inline std::string const tork = "windows executable";
    static inline std::string const level = "level data";
    static inline std::string const mav = std::string(150000, 'M') + "dos executable";
    static inline std::string const intro = "intro";
};

// Members are initialised in the order they are declared, and rows reads digests, so digests has
// to stay first.
struct Profile {
    std::string digests[4] = {sha256sum(Files::tork), sha256sum(Files::level),
                              sha256sum(Files::mav), sha256sum(Files::intro)};
    // A release starts with the row of its executable, which has the title, and its data file
    // follows. The tests tell releases apart by the path in that first row.
    std::array<KnownRelease, 4> rows{{
        {"TORK.EXE", digests[0], "Velmar for Windows 95", 0x400000, true},
        {"DATA/LEVEL.DAT", digests[1], "", 0, false},
        {"MAV.EXE", digests[2], "Velmar for DOS", 0, true},
        {"INTRO.DAT", digests[3], "", 0, false},
    }};
    ProgramDescriptor program{};

    Profile() {
        program.title = "Velmar";
        program.about = "the game's files from its CD";
        program.known_releases = rows;
    }
};

// Built on the first call and then shared, as each Profile runs sha256sum four times.
Profile const& profile() {
    static Profile const instance;
    return instance;
}

void windows_tree(fs::path const& root) {
    write_file(root / "TORK.EXE", Files::tork);
    write_file(root / "DATA" / "LEVEL.DAT", Files::level);
    // No row names this file: a disc may hold more than the release and still match.
    write_file(root / "README.TXT", "read me");
}

// Packs one entry into a new archive with the Python encoder. The entry and manifest files in temp
// are overwritten by the next call, and name and ext go into the JSON unescaped, so they mustn't
// contain quotes. A failed ASSERT returns from this helper only; the caller carries on.
void encode_archive(TempFolder const& temp, fs::path const& archive, std::string const& name,
                    std::string const& ext, std::string const& content) {
    write_file(temp / "entry.bin", content);
    write_file(temp / "manifest.json",
               fmt::format(R"([{{"name": "{}", "ext": "{}", "file": "{}"}}])", name, ext,
                           (temp / "entry.bin").string()));
    auto result = run("/usr/bin/python3 " PAC_ENCODER " " + quote(archive) + " " +
                      quote(temp / "manifest.json"));
    ASSERT_EQ(result.status, 0) << result.output;
}

// A DOS disc whose executable is only inside its VELMAR.PAC, with the main archive beside.
void dos_tree(TempFolder const& temp, fs::path const& root) {
    write_file(root / "INTRO.DAT", Files::intro);
    write_file(root / "VELMAR" / "MAIN.PAC", "main archive");
    std::filesystem::create_directories(root);
    encode_archive(temp, root / "VELMAR.PAC", "MAV", "EXE", Files::mav);
}

// Puts both outcomes into one string, so that one EXPECT_EQ covers them: a release becomes
// "release " and the path of its first row, such as "release MAV.EXE".
std::string error_of(std::variant<Release, std::string> const& checked) {
    if (auto* error = std::get_if<std::string>(&checked))
        return *error;
    return "release " + std::string(std::get<Release>(checked).first().path);
}

// The whole log so far, with lines from earlier tests, so callers look for texts that contain
// their own temporary paths.
std::string log_text() {
    return read_file(checks_log());
}

} // namespace

TEST(DiscCheck, FindsTheDiscsReleaseOrSaysWhyNot) {
    TempFolder temp;
    windows_tree(temp / "windows");
    make_iso(temp / "windows", temp / "windows.iso");
    dos_tree(temp, temp / "dos");
    make_iso(temp / "dos", temp / "dos.iso");

    // Right path, wrong digest, beside a data file that does match: this has to count as another
    // version of the game, not as a foreign disc.
    write_file(temp / "other" / "TORK.EXE", "another build");
    write_file(temp / "other" / "DATA" / "LEVEL.DAT", Files::level);
    make_iso(temp / "other", temp / "other.iso");
    for (int i = 0; i < 12; ++i)
        write_file(temp / "twelve" / fmt::format("FILE{}.TXT", i), "x");
    make_iso(temp / "twelve", temp / "twelve.iso");

    // The archive's entry for MAV.EXE is cut short: that release fails, but no digest did.
    write_file(temp / "broken" / "INTRO.DAT", Files::intro);
    std::filesystem::create_directories(temp / "broken");
    encode_archive(temp, temp / "broken" / "VELMAR.PAC", "MAV", "EXE", Files::mav);
    auto archive = read_file(temp / "broken" / "VELMAR.PAC");
    // Half of the archive is left, while the image made around it is whole. The fault lies in the
    // file's content, not in the disc.
    write_file(temp / "broken" / "VELMAR.PAC", archive.substr(0, archive.size() / 2));
    make_iso(temp / "broken", temp / "broken.iso");

    // The archive lies past the end of a cut image.
    auto cut = temp / "cut.iso";
    std::filesystem::copy_file(temp / "dos.iso", cut);
    auto opened = disc::open_disc_image(cut);
    // The file list of the image tells at which sector the archive starts, so the cut can be
    // placed exactly.
    auto listed = disc::list_image_files(std::get<disc::DiscImage>(opened));
    auto pac =
        std::find_if(listed.begin(), listed.end(), [](auto& e) { return e.path == "VELMAR.PAC"; });
    ASSERT_NE(pac, listed.end());
    // Sectors are 2048 bytes, so this keeps just 100 bytes of the archive. With the archive at
    // sector 30, the image would end at byte 61540.
    std::filesystem::resize_file(cut, pac->lba * 2048 + 100);

    write_file(temp / "text.iso", "not an image at all");
    // Folders whose extents overlap, as only a crafted image has them.
    auto crafted =
        run("/usr/bin/python3 " DISC_TOOL " overlap " + quote(temp / "crafted.iso") + " 400 4096");
    ASSERT_EQ(crafted.status, 0) << crafted.output;

    auto rows = profile().program.known_releases;
    EXPECT_EQ(error_of(check_disc_image(rows, temp / "windows.iso")), "release TORK.EXE");
    EXPECT_EQ(error_of(check_disc_image(rows, temp / "dos.iso")), "release MAV.EXE");
    EXPECT_EQ(error_of(check_disc_image(rows, temp / "other.iso")),
              "This disc is a different version");
    EXPECT_EQ(error_of(check_disc_image(rows, temp / "twelve.iso")),
              "Not this game's disc (12 files)");
    // The image reads well and INTRO.DAT matches, but MAV.EXE can't be had from the archive. With
    // no digest that differs, the answer isn't "a different version". The two files are INTRO.DAT
    // and VELMAR.PAC.
    EXPECT_EQ(error_of(check_disc_image(rows, temp / "broken.iso")),
              "Not this game's disc (2 files)");
    // Here the image itself ends too early for a file it lists, which is reported as damage and
    // not as a disc of another game.
    EXPECT_EQ(error_of(check_disc_image(rows, cut)), "The disc image is damaged");
    EXPECT_EQ(error_of(check_disc_image(rows, temp / "crafted.iso")), "The disc image is damaged");
    EXPECT_EQ(error_of(check_disc_image(rows, temp / "text.iso")),
              "Not a disc image this can read");

    EXPECT_EQ(check_disc_choice(profile().program, temp / "dos.iso"), "Velmar for DOS");
    // A plain folder of files is accepted like an image. A choice without a known release gives no
    // title, as the next line shows.
    EXPECT_EQ(check_disc_choice(profile().program, temp / "windows"), "Velmar for Windows 95");
    EXPECT_EQ(check_disc_choice(profile().program, temp / "twelve.iso"), std::nullopt);
    // The log names MAV.EXE although the disc has it only inside VELMAR.PAC, together with the
    // image it was found in.
    EXPECT_NE(log_text().find(fmt::format("checked MAV.EXE ({})", (temp / "dos.iso").string())),
              std::string::npos);
}

TEST(StartupChecks, ADiscImageIsUnpackedBesideTheProgramOnce) {
    TempFolder temp;
    windows_tree(temp / "windows");
    make_iso(temp / "windows", temp / "windows.iso");
    auto program_game = temp / "program" / "game";

    // Captured because the progress line on standard output is part of what is checked. Each
    // capture must be ended before another one starts.
    testing::internal::CaptureStdout();
    auto first = check_game_and_disc(profile().program, temp / "windows.iso", "");
    auto printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(std::holds_alternative<GameFolders>(first)) << std::get<std::string>(first);
    EXPECT_EQ(std::get<GameFolders>(first).game_folder, program_game);
    // The unpacked Windows release is complete in itself, so no separate disc folder comes back.
    EXPECT_EQ(std::get<GameFolders>(first).disc_folder, std::nullopt);
    EXPECT_EQ(printed, fmt::format("unpacking {} into {}\n", (temp / "windows.iso").string(),
                                   program_game.string()));
    EXPECT_EQ(read_file(program_game / "DATA" / "LEVEL.DAT"), Files::level);
    EXPECT_NE(log_text().find(fmt::format("game folder: {}\n", program_game.string())),
              std::string::npos);

    testing::internal::CaptureStdout();
    auto again = check_game_and_disc(profile().program, temp / "windows.iso", "");
    // No output means no second unpacking: the folder from the first start was recognised and used
    // again.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(std::get<GameFolders>(again).game_folder, program_game);

    // A folder without the release but with the image inside is taken as the image.
    write_file(temp / "holder" / "NOTES.TXT", "x");
    std::filesystem::copy_file(temp / "windows.iso", temp / "holder" / "GAME.ISO");
    auto holder = check_game_and_disc(profile().program, temp / "holder", "");
    EXPECT_EQ(std::get<GameFolders>(holder).game_folder, program_game);
}

TEST(StartupChecks, ABadImageGivesItsFatalText) {
    TempFolder temp;
    // A single file at a known path with a wrong digest is enough for "a different version"; the
    // missing LEVEL.DAT doesn't change that.
    write_file(temp / "other" / "TORK.EXE", "another build");
    make_iso(temp / "other", temp / "other.iso");
    auto result = check_game_and_disc(profile().program, temp / "other.iso", "");
    EXPECT_EQ(std::get<std::string>(result),
              fmt::format("Velmar can't use this disc image:\n{}\n\nThis disc is a different "
                          "version.\n\nVelmar needs "
                          "the game's files from its CD.",
                          (temp / "other.iso").string()));
    // The image is refused before anything is unpacked, so no game folder is left behind for a
    // later start to find.
    EXPECT_FALSE(std::filesystem::exists(temp / "program" / "game"));
}

TEST(StartupChecks, DosDiscsUnpackIntoNumberedGameMavFolders) {
    TempFolder temp;
    dos_tree(temp, temp / "dos");
    make_iso(temp / "dos", temp / "dos.iso");
    auto base = temp / "program";
    // Nothing exists there yet, so the plain name is free. A DOS release goes to game-mav, where
    // the Windows one goes to game.
    EXPECT_EQ(disc_unpack_folder(profile().program, temp / "dos.iso"), base / "game-mav");

    write_file(base / "game-mav" / "OTHER.TXT", "other files");
    // A folder with other files is neither overwritten nor added to; the next number is tried.
    EXPECT_EQ(disc_unpack_folder(profile().program, temp / "dos.iso"), base / "game-mav-2");
    // The callback takes two arguments and does nothing, as progress isn't checked here. The
    // unpacking must settle on the same folder that disc_unpack_folder named.
    auto in_the_way = unpack_disc_if_needed(profile().program, temp / "dos.iso", [](auto, auto) {});
    EXPECT_EQ(in_the_way.folder, base / "game-mav-2");
    ASSERT_EQ(in_the_way.error, std::nullopt);
    // The unpacked archive supplies MAV.EXE, so the folder now matches the disc.
    EXPECT_EQ(read_file(base / "game-mav-2" / "MAV.EXE"), Files::mav);
    EXPECT_TRUE(folder_matches_disc(profile().program, base / "game-mav-2", temp / "dos.iso"));
    // Now that game-mav-2 holds this very disc, the answer stays there and doesn't move on to
    // game-mav-3. This is what makes a later start reuse it.
    EXPECT_EQ(disc_unpack_folder(profile().program, temp / "dos.iso"), base / "game-mav-2");

    std::filesystem::remove_all(base / "game-mav-2");
    // game-mav still holds its other file, so with 2 to 99 filled as well, no name is left.
    for (int i = 2; i <= 99; ++i)
        write_file(base / fmt::format("game-mav-{}", i) / "OTHER.TXT", "other files");
    // With every number taken, the plain name comes back, and the unpacking below then fails with
    // a message that names this folder.
    EXPECT_EQ(disc_unpack_folder(profile().program, temp / "dos.iso"), base / "game-mav");
    auto taken = unpack_disc_if_needed(profile().program, temp / "dos.iso", [](auto, auto) {});
    EXPECT_EQ(taken.error, fmt::format("{} is in the way: it holds other files. Move or delete it.",
                                       (base / "game-mav").string()));
}

TEST(StartupChecks, AReadOnlyFolderIsCopiedIntoGame) {
    TempFolder temp;
    windows_tree(temp / "release");
    auto view = temp / "view";
    // A read-only mount needs rights that not every system grants, so the test is skipped where it
    // is refused.
    if (!mount_read_only(temp / "release", view))
        GTEST_SKIP() << "mounting is refused here";
    auto game = temp / "program" / "game";

    auto copied = check_game_and_disc(profile().program, view, "");
    ASSERT_TRUE(std::holds_alternative<GameFolders>(copied)) << std::get<std::string>(copied);
    EXPECT_EQ(std::get<GameFolders>(copied).game_folder, game);
    EXPECT_TRUE(disc::folder_is_writable(game));
    EXPECT_EQ(read_file(game / "TORK.EXE"), Files::tork);

    // A good copy is used as it is; anything else in the way is an error.
    write_file(game / "EXTRA.TXT", "kept");
    // EXTRA.TXT marks the existing copy. It is still there afterwards, so the folder was used as
    // it stood and not copied anew.
    EXPECT_EQ(writable_game_folder(profile().program, view, [](auto, auto) {}).folder, game);
    EXPECT_TRUE(std::filesystem::exists(game / "EXTRA.TXT"));
    // Without its executable the folder no longer matches the release, and so it counts as other
    // files in the way.
    std::filesystem::remove(game / "TORK.EXE");
    auto blocked = check_game_and_disc(profile().program, view, "");
    EXPECT_EQ(std::get<std::string>(blocked),
              fmt::format("{} can't be written to, and {} is in the way of a copy: it holds other "
                          "files. Move or delete it.",
                          view.string(), game.string()));
    ::umount2(view.c_str(), MNT_DETACH);
}

TEST(StartupChecks, InstalledCopiesFindTheirDisc) {
    TempFolder temp;
    auto installed = temp / "installed" / "VELMAR";
    write_file(installed / "MAV.EXE", Files::mav);
    write_file(installed / "INTRO.DAT", Files::intro);
    // The folder has the executable and the data file but no main archive, neither inside it nor
    // beside it. That is how an installed copy is told from a full one.
    EXPECT_TRUE(is_installed_copy(profile().program, installed));
    // The main archive in the folder's parent makes it a full copy.
    write_file(temp / "full" / "Velmar" / "MAIN.PAC", "main");
    write_file(temp / "full" / "game" / "MAV.EXE", Files::mav);
    write_file(temp / "full" / "game" / "INTRO.DAT", Files::intro);
    EXPECT_FALSE(is_installed_copy(profile().program, temp / "full" / "game"));

    // An empty last argument means that no disc was chosen, and the program's folder has nothing
    // to offer yet, so the start must fail.
    auto no_disc = check_game_and_disc(profile().program, installed, "");
    auto failure = fmt::format("{} is a copy of Velmar installed to a hard disk, and the game "
                               "reads the rest from its disc.\n\n"
                               "No disc chosen for this installed copy.\n\nChoose the disc in the "
                               "launcher's CD row: a disc "
                               "image, the mounted disc, or a folder of its files.",
                               installed.string());
    EXPECT_EQ(std::get<std::string>(no_disc), failure);
    // The log gets the same full text that the caller gets, blank lines included.
    EXPECT_NE(log_text().find(failure), std::string::npos);

    auto base = temp / "program";
    // All three folders hold a main archive, in different letter case. The search must take
    // game-2: it comes before game-mav, and Game-mav0 is passed over although a capital G sorts
    // ahead of both.
    write_file(base / "game-mav" / "Velmar" / "MAIN.PAC", "main");
    write_file(base / "game-2" / "VELMAR" / "main.pac", "main");
    write_file(base / "Game-mav0" / "Velmar" / "MAIN.PAC", "main");
    EXPECT_EQ(find_installed_copy_disc(profile().program, "").folder, base / "game-2");
    auto found = check_game_and_disc(profile().program, installed, "");
    EXPECT_EQ(std::get<GameFolders>(found).disc_folder, base / "game-2");

    auto chosen_folder = find_installed_copy_disc(profile().program, (temp / "full").string());
    // The chosen folder itself is returned, the one whose Velmar folder has the main archive, not
    // the game folder inside it.
    EXPECT_EQ(chosen_folder.folder, temp / "full");
    EXPECT_EQ(chosen_folder.error, std::nullopt);
    // This folder does have a VELMAR folder, but no MAIN.PAC in it, so the name alone isn't
    // enough.
    auto not_a_disc = find_installed_copy_disc(profile().program, (temp / "installed").string());
    EXPECT_EQ(not_a_disc.error,
              fmt::format("Not Velmar's DOS disc: {}", (temp / "installed").string()));
    write_file(temp / "bad.iso", "no image");
    EXPECT_EQ(find_installed_copy_disc(profile().program, (temp / "bad.iso").string()).error,
              fmt::format("Not a disc image this can read: {}", (temp / "bad.iso").string()));

    // A chosen disc image is unpacked into its unpack folder, which becomes the disc folder.
    std::filesystem::remove_all(base / "game-mav");
    // game-mav was just removed, so the image can unpack under that name. game-2 is still there
    // and would be found by a search, so the result below shows that an explicit choice comes
    // first.
    dos_tree(temp, temp / "dos");
    make_iso(temp / "dos", temp / "dos.iso");
    testing::internal::CaptureStdout();
    auto unpacked = check_game_and_disc(profile().program, installed, (temp / "dos.iso").string());
    auto printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(std::holds_alternative<GameFolders>(unpacked)) << std::get<std::string>(unpacked);
    EXPECT_EQ(std::get<GameFolders>(unpacked).game_folder, installed);
    EXPECT_EQ(std::get<GameFolders>(unpacked).disc_folder, base / "game-mav");
    // An exact comparison, so this is all that gets printed: the installed copy has its own line,
    // without the target folder.
    EXPECT_EQ(printed, fmt::format("unpacking {}, the disc of the installed copy\n",
                                   (temp / "dos.iso").string()));
    // The removed folder had just "main" in this file, so this text can only have come from the
    // image.
    EXPECT_EQ(read_file(base / "game-mav" / "VELMAR" / "MAIN.PAC"), "main archive");
    EXPECT_NE(log_text().find(fmt::format("disc folder: {}\n", (base / "game-mav").string())),
              std::string::npos);
}

namespace {

// A DOS disc large enough that its install job takes a while to run.
void large_dos_tree(TempFolder const& temp, fs::path const& root) {
    // Starts from the small disc and overwrites its main archive with 1 MiB. With 16 files of
    // 40000 bytes, that makes 1688576 bytes to write besides the small files.
    dos_tree(temp, root);
    write_file(root / "VELMAR" / "MAIN.PAC", std::string(1 << 20, 'p'));
    for (int i = 0; i < 16; ++i)
        write_file(root / "DATA" / fmt::format("PART{:02}.DAT", i),
                   std::string(40000, 'a' + i % 26));
}

// Every file of the tree is in the folder with its bytes, and the archive was unpacked.
void expect_complete(fs::path const& tree, fs::path const& folder) {
    // Compares in one direction only: files that exist just in the folder, such as the unpacked
    // MAV.EXE, are no error here.
    for (auto const& entry : fs::recursive_directory_iterator(tree)) {
        if (!entry.is_regular_file())
            continue;
        auto relative = fs::relative(entry.path(), tree);
        EXPECT_EQ(read_file(folder / relative), read_file(entry.path())) << relative;
    }
    // The tree has this file only inside VELMAR.PAC, so the loop above can't notice when it is
    // missing.
    EXPECT_EQ(read_file(folder / "MAV.EXE"), Files::mav);
}

// Runs the install tool as its own process, so that a kill hits the job and not the test, and
// returns without waiting. If exec fails, _exit ends the child at once, without running the test
// process's exit handlers; the status 127 then shows up in wait_for.
pid_t start_job(std::string const& job, fs::path const& from, fs::path const& destination) {
    pid_t child = ::fork();
    if (child == 0) {
        ::execl(INSTALL_JOB_TOOL, INSTALL_JOB_TOOL, job.c_str(), from.c_str(), destination.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return child;
}

// Returns the raw wait status: 0 means a normal exit with code 0, and a killed job gives another
// value. Waiting also reaps the child.
int wait_for(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// Kills the job at random moments of its run. After each kill, a start with no disc chosen
// never takes the working folder; then next_start runs the start that finishes the job, which
// must leave the complete destination.
void kill_job_on_the_way(std::string const& job, fs::path const& from, fs::path const& tree,
                         fs::path const& destination, char const* working_extension,
                         std::function<FolderOrError()> const& next_start) {
    // The job fills this folder, not the destination, so whatever a kill leaves half done lies
    // under a name of its own.
    auto working = disc::temporary_folder(destination, working_extension);
    // The kills are spread over the job's run time, its shortest of a few runs: the first one
    // may load the program cold and take far longer than the rest.
    auto span = std::chrono::steady_clock::duration::max();
    for (int run = 0; run < 3; ++run) {
        auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(wait_for(start_job(job, from, destination)), 0);
        span = std::min(span, std::chrono::steady_clock::now() - started);
        // Without this, the next run would find the finished folder and have nothing to do, and
        // the measured time would be far too short.
        fs::remove_all(destination);
    }

    // The fixed seed repeats the same choices on every run, but the moments still scale with the
    // measured span.
    std::mt19937 random(20261219);
    // In microseconds, both ends included: a span of 40 ms gives moments from 0 to 40000.
    std::uniform_int_distribution<std::int64_t> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(span).count());
    int left_working = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        pid_t child = start_job(job, from, destination);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ::kill(child, SIGKILL);
        // Waits until the job is really gone; otherwise it might still change the folders while
        // they are being checked.
        wait_for(child);
        // A kill may also come before the folder exists or after the job is done. Only rounds that
        // leave it behind count as hits.
        if (fs::exists(working))
            ++left_working;

        auto found = find_installed_copy_disc(profile().program, "");
        // Two outcomes are right: no disc at all, or, when the job finished before the kill, the
        // complete destination. A folder with part of the files would fail expect_complete.
        if (found.error) {
            EXPECT_EQ(*found.error, "No disc chosen for this installed copy");
        } else {
            EXPECT_EQ(found.folder, destination);
            expect_complete(tree, found.folder);
        }

        // The next start has to cope with whatever the kill left: it must finish the destination
        // and leave no working folder.
        auto finished = next_start();
        ASSERT_EQ(finished.error, std::nullopt);
        EXPECT_EQ(finished.folder, destination);
        expect_complete(tree, destination);
        EXPECT_FALSE(fs::exists(working));
        // Each round starts without a destination, so that the job has its full work to do again.
        fs::remove_all(destination);
    }
    // Some kills must have landed inside the job, or nothing was shown.
    EXPECT_GT(left_working, 0)
        << "every kill missed the job, spread over "
        << std::chrono::duration_cast<std::chrono::milliseconds>(span).count() << " ms";
}

} // namespace

TEST(StartupChecks, AKilledUnpackLeavesNoFolderTakenForTheDisc) {
    TempFolder temp;
    large_dos_tree(temp, temp / "dos");
    make_iso(temp / "dos", temp / "dos.iso");
    auto base = temp / "program";
    // The source is the image, while the tree it was made from serves as the reference for the
    // files. The callback does the same unpacking inside the test process, as the start after the
    // kill.
    kill_job_on_the_way(
        "unpack", temp / "dos.iso", temp / "dos", base / "game-mav", "unpacking", [&] {
            return unpack_disc_if_needed(profile().program, temp / "dos.iso", [](auto, auto) {});
        });
}

TEST(StartupChecks, AKilledCopyLeavesNoFolderTakenForTheDisc) {
    TempFolder temp;
    large_dos_tree(temp, temp / "dos");
    auto view = temp / "view";
    if (!mount_read_only(temp / "dos", view))
        GTEST_SKIP() << "mounting is refused here";
    auto base = temp / "program";
    // The job reads the read-only view, and the files are compared with the tree behind it. A copy
    // goes to game, even for a DOS disc, and must also end up with MAV.EXE out of the archive.
    kill_job_on_the_way("copy", view, temp / "dos", base / "game", "copying", [&] {
        return writable_game_folder(profile().program, view, [](auto, auto) {});
    });
    ::umount2(view.c_str(), MNT_DETACH);
}
