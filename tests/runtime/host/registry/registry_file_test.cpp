/*
 * Checks a registry kept in a text file, from default values through parsing and lookup to saving.
 * Loading starts with the typed defaults and lets the lines of recomp-registry.txt override them,
 * while a file that isn't valid UTF-8 is ignored whole. Names are lower-cased full paths, and a
 * value is a type number with raw bytes. Saving writes a temporary file, syncs it, renames it over
 * the old one and syncs the folder, so a failed save leaves the old file as it was. The last test
 * runs this same program under strace to see that order of calls.
 */
#include "host/registry/registry_state.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

namespace recomp {
namespace {

namespace fs = std::filesystem;

// Each entry is a full value path and its data as text. The dword: form becomes a number of type
// 4; other text becomes a string of type 1 with a closing zero byte.
constexpr RegistryDefault profile_defaults[] = {
    {"SOFTWARE\\Pellmark\\Velmar\\v1.0\\TorkPaths\\War", "C:\\GAME\\Velmar\\"},
    {"SOFTWARE\\Pellmark\\Velmar\\v1.0\\TorkPaths\\Cuts", "D:\\"},
    {"SOFTWARE\\Pellmark\\Velmar\\v1.0\\TorkPaths\\SeenIntro", "dword:1"},
};

// Gives each test a new, empty folder and removes it with its contents afterwards.
class RegistryFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // This has to be a writable array, because mkdtemp puts the chosen name in place of the X
        // characters.
        char pattern[] = "/tmp/registry-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    void write_file(std::string_view text) {
        // Binary mode keeps the bytes as given, which the line-end and invalid-text tests need.
        // The stream closes at the end of the statement, so the file is complete on return.
        std::ofstream(folder / "recomp-registry.txt", std::ios::binary) << text;
    }
    std::string read_file(const fs::path& path) const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path folder;
};

std::vector<uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(RegistryDefaults, BecomeTypedValues) {
    struct Case {
        std::string_view text;
        RegistryValue expected;
    };
    // A number may have a leading plus sign and goes up to 4,294,967,295, stored low byte first.
    // One more, a minus sign, a space or no digits turns the whole text into a string. The lengths
    // given to string_view include the closing zero, such as 16 characters and 1 for 17.
    const Case cases[] = {
        {"dword:1", {4, {1, 0, 0, 0}}},
        {"dword:+7", {4, {7, 0, 0, 0}}},
        {"dword:4294967295", {4, {0xFF, 0xFF, 0xFF, 0xFF}}},
        {"dword:4294967296", {1, bytes(std::string_view("dword:4294967296\0", 17))}},
        {"dword:-1", {1, bytes(std::string_view("dword:-1\0", 9))}},
        {"dword:", {1, bytes(std::string_view("dword:\0", 7))}},
        {"dword:+", {1, bytes(std::string_view("dword:+\0", 8))}},
        {"dword: 1", {1, bytes(std::string_view("dword: 1\0", 9))}},
        {"D:\\", {1, {0x44, 0x3A, 0x5C, 0}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(registry_default_value(c.text), c.expected) << c.text;
}

TEST(RegistryNames, LowerCaseAsciiAndLatin1Capitals) {
    // Python's str.lower over the Latin-1 range is the oracle for the two-byte forms.
    EXPECT_EQ(registry_lower("SoftWare\\X"), "software\\x");
    std::string upper, lower;
    // U+00C0 to U+00DF are the byte 0xC3 followed by 0x80 to 0x9F in UTF-8, and the small letters
    // lie 0x20 higher, so C3 80 becomes C3 A0. The multiplication sign 0xD7 and the sharp s 0xDF
    // have no small form in this range and stay.
    for (int code = 0xC0; code <= 0xDF; ++code) {
        upper += static_cast<char>(0xC3);
        upper += static_cast<char>(0x80 + (code - 0xC0));
        char32_t expected = (code == 0xD7 || code == 0xDF) ? code : code + 0x20;
        lower += static_cast<char>(0xC3);
        lower += static_cast<char>(0x80 + (expected - 0xC0));
    }
    EXPECT_EQ(registry_lower(upper), lower);
    // Other scripts and invalid bytes pass unchanged.
    EXPECT_EQ(registry_lower("\xCE\x91\xFF"), "\xCE\x91\xFF");
}

TEST_F(RegistryFolder, LoadWithoutFileHasTheDefaults) {
    auto registry = load_registry(folder, profile_defaults);
    EXPECT_EQ(registry.file_path, folder / "recomp-registry.txt");
    ASSERT_EQ(registry.values.size(), 3u);
    EXPECT_EQ(registry.values.at("software\\pellmark\\velmar\\v1.0\\torkpaths\\seenintro"),
              (RegistryValue{4, {1, 0, 0, 0}}));
    EXPECT_FALSE(fs::exists(registry.file_path)) << "loading writes nothing";
}

TEST_F(RegistryFolder, FileLinesAreParsedAndMalformedOnesSkipped) {
    struct Case {
        std::string_view line;
        std::optional<std::pair<std::string, RegistryValue>> stored;
    };
    // A line is a name, an equals sign, a decimal type, a colon and pairs of hex digits. An odd
    // digit at the end is dropped, so 0100000 gives three bytes. A plus sign is accepted before
    // the type and as the first character of a pair, where +a is 0x0A, but not as the second.
    const Case cases[] = {
        {"a=4:0100000", {{"a", {4, {1, 0, 0}}}}},
        {"b:1=2", std::nullopt},
        {"c=x:00", std::nullopt},
        {"d=1:0g", std::nullopt},
        {"e=3:", {{"e", {3, {}}}}},
        {"SoftWare\\X=1:00", {{"software\\x", {1, {0}}}}},
        {"f=+2:+a0B", {{"f", {2, {0x0A, 0x0B}}}}},
        {"g=-2:00", std::nullopt},
        {"h=4294967296:00", std::nullopt},
        {"i=:00", std::nullopt},
        {"no equals sign", std::nullopt},
        {"j=1:0+", std::nullopt},
        {"k=1:a=b", std::nullopt},
        // Pairs count characters: the last odd one, here a two-byte one, is ignored.
        {"l=1:00\xC3\xA9", {{"l", {1, {0}}}}},
        {"n=1:\xC3\xA9\xC3\xA9", std::nullopt},
        {"m=01:ff", {{"m", {1, {0xFF}}}}},
    };
    for (const auto& c : cases) {
        std::map<std::string, RegistryValue> values;
        parse_registry_text(c.line, values);
        if (!c.stored) {
            EXPECT_TRUE(values.empty()) << c.line;
            continue;
        }
        ASSERT_EQ(values.size(), 1u) << c.line;
        EXPECT_EQ(values.begin()->first, c.stored->first) << c.line;
        EXPECT_EQ(values.begin()->second, c.stored->second) << c.line;
    }
}

TEST_F(RegistryFolder, CrLfLastLineAndLaterLinesWin) {
    // The line for X comes after the one for x and replaces it, since both names are the same in
    // lower case. The last line has no line end and still counts, and the cuts line replaces a
    // default.
    write_file("x=1:00\r\nsoftware\\pellmark\\velmar\\v1.0\\torkpaths\\cuts=1:4500\r\n"
               "X=4:02000000\ny=1:ab");
    auto registry = load_registry(folder, profile_defaults);
    EXPECT_EQ(registry.values.at("x"), (RegistryValue{4, {2, 0, 0, 0}}));
    EXPECT_EQ(registry.values.at("y"), (RegistryValue{1, {0xAB}}));
    EXPECT_EQ(registry.values.at("software\\pellmark\\velmar\\v1.0\\torkpaths\\cuts"),
              (RegistryValue{1, {0x45, 0}}));
}

TEST_F(RegistryFolder, InvalidUtf8IgnoresTheWholeFile) {
    // The first line is valid in each of these, so a missing x shows that nothing before the bad
    // bytes was kept either.
    const std::string_view files[] = {
        "x=1:00\n\xFF=1:00\n",
        "x=1:00\n\xC0\xAF=1:00\n",     // overlong "/"
        "x=1:00\n\xED\xA0\x80=1:00\n", // a surrogate
        "x=1:00\n\xC3",
    };
    for (auto text : files) {
        write_file(text);
        auto registry = load_registry(folder, profile_defaults);
        EXPECT_EQ(registry.values.size(), 3u);
        EXPECT_FALSE(registry.values.contains("x"));
    }
}

TEST_F(RegistryFolder, SaveWritesTheDocumentedTextAndRoundTrips) {
    auto registry = load_registry(folder, profile_defaults);
    ASSERT_TRUE(save_registry(registry));
    EXPECT_EQ(read_file(registry.file_path),
              "software\\pellmark\\velmar\\v1.0\\torkpaths\\cuts=1:443a5c00\n"
              "software\\pellmark\\velmar\\v1.0\\torkpaths\\seenintro=4:01000000\n"
              "software\\pellmark\\velmar\\v1.0\\torkpaths\\war="
              "1:433a5c47414d455c56656c6d61725c00\n");
    // The edge cases of the format: a name that is only the separator, no data, the largest type
    // number and bytes above 0x7F in a name.
    registry.values["\\"] = {0, {}};
    registry.values["z\\\xC3\xA9t\xC3\xA9"] = {0xFFFFFFFF, {0, 0x10, 0xFF}};
    ASSERT_TRUE(save_registry(registry));
    EXPECT_FALSE(fs::exists(folder / "recomp-registry.txt.tmp"));
    // Without defaults, whatever is loaded has to come from the file.
    auto loaded = load_registry(folder, {});
    EXPECT_EQ(loaded.values, registry.values);
}

TEST_F(RegistryFolder, FailedWriteKeepsTheOldFile) {
    auto registry = load_registry(folder, profile_defaults);
    ASSERT_TRUE(save_registry(registry));
    std::string before = read_file(registry.file_path);
    // 4096 bytes of data become 8192 hex digits, far above the 512-byte limit set below.
    registry.values["a"] = {1, std::vector<uint8_t>(4096, 0x41)};

    // A file-size limit below the new text makes the write fail half-way.
    struct rlimit old_limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Going over the size limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write returns an error, which the save can report.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered, so it can be raised again after the save.
    small.rlim_cur = 512;
    if (old_limit.rlim_max != RLIM_INFINITY && old_limit.rlim_max < 512)
        GTEST_SKIP() << "cannot set a file-size limit";
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool saved = save_registry(registry);
    // The limit is lifted before the checks, so that it can't affect what the test program itself
    // writes.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(read_file(registry.file_path), before);
    EXPECT_FALSE(fs::exists(folder / "recomp-registry.txt.tmp"));
}

TEST_F(RegistryFolder, LinkInPlaceOfTheTemporaryFileIsNotFollowed) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    RegistryState registry;
    registry.values["a"] = {1, {1}};
    registry.file_path = folder / "recomp-registry.txt";
    // Every write to /dev/full fails for lack of space. A failed save removes its own temporary
    // file, but this link isn't one it made, so it has to be left in place.
    fs::create_symlink("/dev/full", folder / "recomp-registry.txt.tmp");
    EXPECT_FALSE(save_registry(registry));
    EXPECT_FALSE(fs::exists(registry.file_path));
    EXPECT_TRUE(fs::is_symlink(folder / "recomp-registry.txt.tmp"));
}

TEST(RegistryKeys, PathsNamesAndExistence) {
    RegistryState registry;
    registry.values["software\\pellmark\\velmar\\x"] = {1, {}};
    registry.open_keys[0x104] = "software\\pellmark";
    struct PathCase {
        uint32_t parent;
        std::string_view subkey;
        std::string_view path;
    };
    // The predefined root handles add nothing to the path, so values under HKEY_LOCAL_MACHINE and
    // HKEY_CURRENT_USER share one set of names. Backslashes at either end are removed and inner
    // ones kept. An unknown parent such as 0x108 leaves the subkey on its own.
    const PathCase paths[] = {
        {0x80000002, "\\\\SOFTWARE\\Pellmark\\\\", "software\\pellmark"},
        {0x80000001, "SOFTWARE\\\\Pellmark", "software\\\\pellmark"},
        {0x104, "", "software\\pellmark"},
        {0x104, "Velmar\\", "software\\pellmark\\velmar"},
        {0x108, "Velmar", "velmar"},
    };
    for (const auto& c : paths)
        EXPECT_EQ(registry_key_path(registry, c.parent, c.subkey), c.path) << c.subkey;
    // Only the case of a value name changes; its trailing space stays. The default value has an
    // empty name, so its full name ends in the separator.
    EXPECT_EQ(registry_value_name(registry, 0x104, "SeenIntro "), "software\\pellmark\\seenintro ");
    EXPECT_EQ(registry_value_name(registry, 0x104, ""), "software\\pellmark\\");
    EXPECT_EQ(registry_value_name(registry, 0x999, "A"), "\\a");

    // A key exists if a stored value lies below it or if it was created. The match has to end at a
    // separator, so software\pell isn't found, and a value's own name isn't a key.
    EXPECT_TRUE(registry_key_exists(registry, "software\\pellmark"));
    EXPECT_TRUE(registry_key_exists(registry, "software\\pellmark\\velmar"));
    EXPECT_FALSE(registry_key_exists(registry, "software\\pell"));
    EXPECT_FALSE(registry_key_exists(registry, "software\\pellmark\\velmar\\x"));
    registry.created_keys.push_back("new\\key");
    EXPECT_TRUE(registry_key_exists(registry, "new\\key"));
    // Creating a key doesn't bring its parent into being.
    EXPECT_FALSE(registry_key_exists(registry, "new"));
}

// The save traced from outside: this test program runs the save test above under strace.
TEST(RegistrySave, SyncsTheFileBeforeTheRenameAndTheFolderAfterIt) {
    // A trial run on a harmless command, since strace may be absent or forbidden to trace.
    if (std::system("strace -f -qq -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace can't trace here";
    char pattern[] = "/tmp/registry-trace-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path trace = fs::path(pattern) / "trace";
    // The option -y prints the path behind each descriptor, which the checks below search for. The
    // link /proc/self/exe is resolved here, because in the new process it would name another
    // program.
    auto command = "strace -f -qq -y -e trace=fsync,fdatasync,rename,renameat,renameat2 -o " +
                   trace.string() + " " + fs::read_symlink("/proc/self/exe").string() +
                   " --gtest_filter=RegistryFolder.SaveWritesTheDocumentedTextAndRoundTrips" +
                   " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream lines(trace);
    std::vector<std::string> calls;
    for (std::string line; std::getline(lines, line);)
        calls.push_back(line);
    fs::remove_all(pattern);

    // Both saves of that test: the temporary file synced, renamed over the file, the folder
    // synced.
    int saves = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // The closing quote and comma pick the lines where the temporary file is the source of the
        // rename, not the target.
        auto from = calls[i].find("recomp-registry.txt.tmp\", ");
        if (calls[i].find("rename") == std::string::npos || from == std::string::npos)
            continue;
        ++saves;
        // The path runs from the quote before the file name to the end of the name, which is 23
        // characters long.
        auto quote = calls[i].rfind('"', from);
        std::string temporary = calls[i].substr(quote + 1, from + 23 - quote - 1);
        std::string folder = fs::path(temporary).parent_path().string();
        bool file_synced = false;
        // The file's data has to reach the disk before the new name does, or a crash could leave
        // the name on an incomplete file.
        for (std::size_t k = 0; k < i; ++k)
            file_synced = file_synced || calls[k].find("<" + temporary + ">") != std::string::npos;
        bool folder_synced = false;
        // The rename is a change to the folder, so it lasts through a crash only once the folder
        // is synced too.
        for (std::size_t k = i + 1; k < calls.size(); ++k)
            folder_synced =
                folder_synced || (calls[k].find("fsync(") != std::string::npos &&
                                  calls[k].find("<" + folder + ">") != std::string::npos);
        EXPECT_TRUE(file_synced) << calls[i];
        EXPECT_TRUE(folder_synced) << calls[i];
    }
    // Without this count the test would pass on a trace that holds no rename.
    EXPECT_EQ(saves, 2);
}

} // namespace
} // namespace recomp
