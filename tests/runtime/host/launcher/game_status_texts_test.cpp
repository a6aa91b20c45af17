// Every status text the launcher shows for a folder, a read-only folder, a disc image made by
// xorriso and an installed copy; the caches behind the installed-copy checks; duplicate names in
// a folder that can't be read.
#include "host/launcher/game_status.h"
#include "host/launcher/launcher.h"

#include "runtime/host/launcher/probe_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace recomp {
// GoogleTest finds this printer by the namespace of its argument, so it has to stand in recomp
// next to GameStatus. In the unnamed namespace below it would not be picked up.
void PrintTo(GameStatus const& status, std::ostream* out) {
    *out << '"' << status.text << '"' << (status.good ? " good" : " not good");
}
} // namespace recomp

namespace {

namespace fs = std::filesystem;
using namespace recomp;

// The files of the test releases, in the letter case they are written with, and their contents.
std::map<std::string, std::string> const contents = {
    {"Mav.exe", "mav"},      {"cuts/E_Logo.jv", "logo"},  {"Data/One.dat", "one"},
    {"Data/TWO.DAT", "two"}, {"Velmar/Tork.EXE", "tork"}, {"Velmar/data.bin", "bin"},
    {"Other.exe", "other"},  {"Readme.txt", "hello"},
};

// Gets the digest from the sha256sum program, so the expected values don't depend on the
// launcher's own hashing. The %s makes printf pass the text on unchanged, even with a percent sign
// or backslash in it.
std::string sha256(std::string const& text) {
    std::string command = "printf %s " + probe::shell_quoted(text) + " | sha256sum";
    FILE* pipe = popen(command.c_str(), "r");
    // The 65 zero bytes leave a terminator after the 64 hex digits; the rest of the output line is
    // not read.
    char digest[65] = {};
    if (!pipe || std::fread(digest, 1, 64, pipe) != 64)
        ADD_FAILURE() << "sha256sum";
    if (pipe)
        pclose(pipe);
    return digest;
}

// The digests live as long as the profile's rows that view them.
std::string const& digest_of(std::string const& name) {
    // Adding to a std::map doesn't move its other entries, so references handed out earlier stay
    // good while more digests are added.
    static std::map<std::string, std::string> digests;
    auto& digest = digests[name];
    // An empty entry means not computed yet, so the external program runs once for each name. The
    // name must be spelled as in contents, or at() throws.
    if (digest.empty())
        digest = sha256(contents.at(name));
    return digest;
}

ReleaseNameRow const names[] = {
    {"VELMAR/TORK.EXE", "Windows 95 version", 0},
    {"MAV.EXE", "DOS version", 0},
    {"CUTS/E_LOGO.JV", " (English)", 1},
};

// Three releases: a DOS one without a description (its name comes from the naming rows), a
// described one, and one that neither names nor describes.
ProgramDescriptor profile() {
    // Built on the first call and shared by later ones. A row marked true opens a release, and the
    // rows up to the next true belong to it: four files, then two, then one. The paths are in
    // upper case while the files on disk are not, so the lookup has to ignore case.
    static std::vector<KnownRelease> const rows = {
        {"MAV.EXE", digest_of("Mav.exe"), "", 0x1000000, true},
        {"CUTS/E_LOGO.JV", digest_of("cuts/E_Logo.jv"), "", 0, false},
        {"DATA/ONE.DAT", digest_of("Data/One.dat"), "", 0, false},
        {"DATA/TWO.DAT", digest_of("Data/TWO.DAT"), "", 0, false},
        {"VELMAR/TORK.EXE", digest_of("Velmar/Tork.EXE"), "Windows test release", 0x400000, true},
        {"VELMAR/DATA.BIN", digest_of("Velmar/data.bin"), "", 0, false},
        {"OTHER.EXE", digest_of("Other.exe"), "", 0x400000, true},
    };
    ProgramDescriptor program{};
    program.title = "Velmar";
    program.about = "its files";
    program.known_releases = rows;
    program.release_names = names;
    return program;
}

// These lists match the three releases in the profile, file for file, so filling a folder from one
// of them gives a complete release.
std::vector<std::string> const dos_files = {"Mav.exe", "cuts/E_Logo.jv", "Data/One.dat",
                                            "Data/TWO.DAT"};
std::vector<std::string> const windows_files = {"Velmar/Tork.EXE", "Velmar/data.bin"};
std::vector<std::string> const other_files = {"Other.exe"};

// A folder of those files; `changed` ones hold other bytes.
void fill(fs::path const& folder, std::vector<std::string> const& files,
          std::vector<std::string> const& changed = {}) {
    // Made even for an empty list, so that the case without files still has a folder to look at.
    fs::create_directories(folder);
    for (auto const& file : files) {
        // Compares the exact spelling, so a changed file must be written as it is in the files
        // list.
        bool other = std::find(changed.begin(), changed.end(), file) != changed.end();
        probe::write_file(folder / file, other ? "changed" : contents.at(file));
    }
}

// An ISO image of the folder, made by xorriso with Rock Ridge names.
fs::path make_image(fs::path const& folder, fs::path const& image) {
    // Rock Ridge keeps the mixed letter case of the names, which plain ISO 9660 names would lose.
    std::string command = "xorriso -as mkisofs -quiet -R -o " + probe::shell_quoted(image) + " " +
                          probe::shell_quoted(folder) + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return image;
}

// Runs `ask` in a child process and hands back its text; none when the child couldn't answer.
std::optional<std::string> answer_in_child(std::function<std::optional<std::string>()> const& ask) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return std::nullopt;
    pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        auto answer = ask();
        // Leaves with _exit, here and below, so the child doesn't run the exit handlers or flush
        // the buffers it inherited from the test program.
        if (!answer)
            _exit(3);
        if (write(pipe_ends[1], answer->data(), answer->size()) != ssize_t(answer->size()))
            _exit(4);
        _exit(0);
    }
    // The parent must give up its own write end, or the read loop would never see the end of the
    // pipe.
    close(pipe_ends[1]);
    std::string answer;
    char buffer[256];
    // Reads to the end before waiting. The other way round, a child with more text than the pipe
    // holds would block in write while the parent waited for it.
    for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, std::size_t(got));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal counts as no answer too, as does any exit code other than 0.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return answer;
}

// The status of the folder seen through a read-only bind mount of it, in a child with a mount
// namespace of its own; none when this machine can't make one.
std::optional<GameStatus> read_only_status(fs::path const& folder) {
    auto answer = answer_in_child([&]() -> std::optional<std::string> {
        // The order matters. The process first gets a mount namespace of its own, then makes it
        // private so that the mounts don't spread back to the machine. The folder is bound onto
        // itself and made read-only in a second step, since the first bind call ignores the
        // read-only flag.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return std::nullopt;
        auto status = detect_release(profile(), folder.string());
        // The first character carries the good flag and the rest is the text; the parent takes
        // them apart again below.
        return (status.good ? "1" : "0") + status.text;
    });
    if (!answer || answer->empty())
        return std::nullopt;
    return GameStatus{answer->substr(1), (*answer)[0] == '1'};
}

// Gives each test a temporary folder of its own. It is removed in TearDown, which also runs when a
// test was skipped or stopped early.
class StatusTexts : public ::testing::Test {
protected:
    void SetUp() override { root = probe::make_temp_folder(); }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

// Goes through the texts for folders and for images. Up to two missing files are listed by name,
// while three give a general text, and three changed files are treated alike. A good release is
// named by its description, else by the naming rows, else by a general text.
TEST_F(StatusTexts, FoldersAndImages) {
    struct Case {
        // Also the name of the folder and the image, so each label must be unique within the test.
        char const* label;
        std::vector<std::string> files;
        std::vector<std::string> changed;
        bool image;
        GameStatus status;
    } const cases[] = {
        {"described", windows_files, {}, false, {"Found: Windows test release", true}},
        {"named", dos_files, {}, false, {"Found: DOS version (English)", true}},
        {"neither", other_files, {}, false, {"Game files found", true}},
        {"two missing",
         {"Mav.exe", "cuts/E_Logo.jv"},
         {},
         false,
         {"DOS version (English): Missing: DATA/ONE.DAT, DATA/TWO.DAT", false}},
        {"three missing", {"Mav.exe"}, {}, false, {"DOS version: Game files are missing", false}},
        {"nothing", {}, {}, false, {"Game files are missing", false}},
        {"one different",
         dos_files,
         {"Data/One.dat"},
         false,
         {"DOS version (English): From a different version: DATA/ONE.DAT", false}},
        {"three different",
         dos_files,
         {"Mav.exe", "Data/One.dat", "Data/TWO.DAT"},
         false,
         {"DOS version (English): Game files are from a different version", false}},
        {"described image",
         windows_files,
         {},
         true,
         {"Found: Windows test release, disc image", true}},
        {"named image", dos_files, {}, true, {"Found: DOS version (English), disc image", true}},
        {"plain image", other_files, {}, true, {"Disc image found, unpacked at start", true}},
        {"wrong image",
         {"Mav.exe", "cuts/E_Logo.jv"},
         {},
         true,
         {"DOS version (English): Not this game's disc (2 files)", false}},
        {"foreign image", {"Readme.txt"}, {}, true, {"Not this game's disc (1 files)", false}},
        {"unreadable image", {}, {}, true, {"Not a disc image this can read", false}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        fs::path folder = root / c.label;
        fill(folder, c.files, c.changed);
        fs::path path = folder;
        if (c.image) {
            path = root / (std::string(c.label) + ".iso");
            // An image case without files gets 4096 bytes of filler. An ISO 9660 volume descriptor
            // first appears at byte 32768, so this can't pass for an image.
            if (c.files.empty())
                probe::write_file(path, std::string(4096, 'x'));
            else
                make_image(folder, path);
        }
        EXPECT_EQ(detect_release(profile(), path.string()), c.status);
    }
}

// The same complete releases as before, now seen through a read-only mount, must be reported as
// lying on a disc.
TEST_F(StatusTexts, ReadOnlyFoldersAreOnDisc) {
    struct Case {
        std::vector<std::string> files;
        GameStatus status;
    } const cases[] = {
        {windows_files, {"Found: Windows test release, on disc", true}},
        {dos_files, {"Found: DOS version (English), on disc", true}},
        {other_files, {"Game found on disc, copied at start", true}},
    };
    for (auto const& c : cases) {
        // The first three letters, Vel, Mav and Oth, give each case its own folder.
        fs::path folder = root / c.files.front().substr(0, 3);
        fill(folder, c.files);
        auto status = read_only_status(folder);
        // Without the rights to mount there is nothing to test, so the whole test is skipped and
        // not failed.
        if (!status)
            GTEST_SKIP() << "no read-only bind mount here: this needs root and mount namespaces";
        EXPECT_EQ(*status, c.status) << c.files.front();
    }
}

// A DOS release without its main archive is an installed copy: its data stays on the disc.
TEST_F(StatusTexts, InstalledCopiesNeedTheirDisc) {
    fs::path copy = root / "copy";
    // All four known files are there and correct, so what is missing is Velmar/MAIN.PAC, which is
    // not among the profile's rows.
    fill(copy, dos_files);
    fs::path disc = root / "disc";
    probe::write_file(disc / "Velmar" / "MAIN.PAC", "archive");
    // The same copy gets three answers depending on the disc: none chosen, a path that doesn't
    // exist, and a folder that holds the archive. Only the last is good.
    struct Case {
        std::string disc;
        GameStatus status;
    } const cases[] = {
        {"", {"Installed copy: choose its CD", false}},
        {(root / "nowhere").string(),
         {"Not Velmar's DOS disc: " + (root / "nowhere").string(), false}},
        {disc.string(), {"Found: DOS version (English), installed", true}},
    };
    for (auto const& c : cases) {
        LaunchChoices choices;
        choices.folder = copy.string();
        choices.disc = c.disc;
        EXPECT_EQ(game_status(profile(), choices), c.status) << c.disc;
    }
    // A full release is no installed copy.
    LaunchChoices full;
    full.folder = (root / "full").string();
    fill(root / "full", dos_files);
    // The archive is written in lower case here and is still found, so no disc has to be chosen.
    probe::write_file(root / "full" / "velmar" / "main.pac", "archive");
    EXPECT_EQ(game_status(profile(), full), (GameStatus{"Found: DOS version (English)", true}));
}

// Each cache answers again for the same text, without looking, and looks anew for another text.
TEST_F(StatusTexts, TheCachesKeepTheLastAnswer) {
    fs::path copy = root / "copy";
    fill(copy, dos_files);
    std::string text = copy.string();
    // The first question looks at the folder and stores the answer. The archive added next would
    // turn a new look into false, so the true that follows comes from the cache.
    EXPECT_TRUE(is_installed_copy_cached(profile(), text));
    probe::write_file(copy / "Velmar" / "MAIN.PAC", "archive");
    EXPECT_TRUE(is_installed_copy_cached(profile(), text)) << "asked again";
    // The slash leads to the same folder but makes another text, so the folder is looked at again.
    EXPECT_FALSE(is_installed_copy_cached(profile(), text + "/")) << "another text";
    // A cache holding both texts would still say true here. The false shows that there is a single
    // entry and that the text with the slash pushed the first one out.
    EXPECT_FALSE(is_installed_copy_cached(profile(), text)) << "the entry was replaced";

    fs::path disc = root / "disc";
    probe::write_file(disc / "Velmar" / "MAIN.PAC", "archive");
    EXPECT_EQ(find_installed_disc_cached(profile(), disc.string()),
              (std::variant<fs::path, std::string>(disc)));
    // With the disc gone, the old path can only come from the cache, and the text with a slash
    // then gets the error string instead of a path.
    fs::remove_all(disc);
    EXPECT_EQ(find_installed_disc_cached(profile(), disc.string()),
              (std::variant<fs::path, std::string>(disc)))
        << "asked again";
    EXPECT_EQ(
        find_installed_disc_cached(profile(), disc.string() + "/"),
        (std::variant<fs::path, std::string>("Not Velmar's DOS disc: " + disc.string() + "/")));
}

// The answer of check_duplicate_names for the folder, as a user who can't read `locked`.
std::optional<std::string> duplicates_without(fs::path const& folder, fs::path const& locked) {
    // Takes the rights from the owner as well, so an ordinary user running the tests is locked out
    // of the folder too.
    fs::permissions(locked, fs::perms::none);
    std::optional<std::string> answer;
    if (geteuid() != 0) {
        answer = check_duplicate_names(folder);
    } else {
        // Root reads every folder: a child that has become nobody asks.
        auto text = answer_in_child([&]() -> std::optional<std::string> {
            // The group goes first: once the user is no longer root, the process may not change
            // its group.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                return std::nullopt;
            auto found = check_duplicate_names(folder);
            // The leading digit keeps "no duplicates" apart from a child that failed, which gives
            // no text at all.
            return found ? "1" + *found : "0";
        });
        EXPECT_TRUE(text.has_value()) << "the child couldn't become nobody";
        if (text && !text->empty() && (*text)[0] == '1')
            answer = text->substr(1);
    }
    // Gives the rights back, so that TearDown can enter the folder and delete it.
    fs::permissions(locked, fs::perms::owner_all);
    return answer;
}

TEST_F(StatusTexts, DuplicatesInAnUnreadableFolderAreNotCounted) {
    // One doubled name in the open folder and two in the locked one, so the counts 3 and 1 show
    // whether the locked folder was read.
    probe::write_file(root / "open" / "Name.txt", "1");
    probe::write_file(root / "open" / "NAME.TXT", "2");
    probe::write_file(root / "locked" / "a", "1");
    probe::write_file(root / "locked" / "A", "2");
    probe::write_file(root / "locked" / "b", "1");
    probe::write_file(root / "locked" / "B", "2");
    // Opens up the entries for other users, since the child may run as nobody. The iterator
    // doesn't visit root itself, which is why it gets its own call after the loop.
    for (auto const& entry : fs::recursive_directory_iterator(root))
        fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
    fs::permissions(root, fs::perms::all, fs::perm_options::add);
    EXPECT_EQ(check_duplicate_names(root),
              "Warning: 3 files are there twice\nPatch not copied over the old ones?");
    EXPECT_EQ(duplicates_without(root, root / "locked"),
              "Warning: 1 file is there twice\nPatch not copied over the old one?");
}

} // namespace
