/*
 * Calls the advapi32 registry handlers the way a game would, with arguments and results in guest
 * memory, and checks the answers, the stack clean-up and the saved file. SetUp loads the registry
 * from the game folder and the defaults; open and query go through reg, which looks a handler up
 * by name. They share fixed guest addresses, so a call overwrites the results of the one before
 * and a test must read them first. Loading the registry again from the same folder plays the part
 * of a restart.
 */
#include "runtime/host/kernel32/handler_fixture.h"

#include "host/registry/registry_state.h"

namespace recomp {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t hkey_local_machine = 0x80000002;
constexpr uint32_t hkey_current_user = 0x80000001;
// Guest scratch area. Each name has 0x400 bytes before the next address in use, and the four
// results are adjacent 32-bit words.
constexpr uint32_t key_name = 0x00100000;
constexpr uint32_t value_name = 0x00100400;
constexpr uint32_t result = 0x00100800;
constexpr uint32_t type = 0x00100804;
constexpr uint32_t size = 0x00100808;
constexpr uint32_t disposition = 0x0010080C;
constexpr uint32_t data = 0x00101000;

// A plain string is served as type 1 with a closing zero byte, and "dword:1" as type 4 with four
// bytes.
constexpr RegistryDefault defaults[] = {
    {"SOFTWARE\\Pellmark\\Velmar\\v1.0\\TorkPaths\\War", "C:\\GAME\\Velmar\\"},
    {"SOFTWARE\\Pellmark\\Velmar\\v1.0\\TorkPaths\\Cuts", "D:\\"},
    {"SOFTWARE\\Pellmark\\Velmar\\v1.0\\TorkPaths\\SeenIntro", "dword:1"},
};

class Registry : public testing::HandlerTest {
protected:
    void SetUp() override {
        HandlerTest::SetUp();
        host.registry = load_registry(game, defaults);
    }

    // A name without a handler answers 0xDEADBEEF, which no test expects, so the assertion fails
    // instead of an empty handler being called.
    uint32_t reg(std::string_view name, std::initializer_list<uint32_t> args) {
        HostHandler function = handler("advapi32.dll", name);
        return function ? call(function, args) : 0xDEADBEEF;
    }

    // Turns every failure into 0, so a test that wants the exact error code calls reg itself. Five
    // arguments and the return address make the 24 bytes taken off the stack.
    uint32_t open(uint32_t parent, std::string_view path) {
        write_u32(context, result, 0);
        uint32_t answer = reg("RegOpenKeyExA", {parent, text(key_name, path), 0, 0x20019, result});
        EXPECT_EQ(esp_rise, 24u);
        return answer == 0 ? read_u32(context, result) : 0;
    }

    // The type word is preset to 0xEEEE to show whether the handler wrote it. The size word goes
    // in as the buffer's capacity and comes back as the value's size.
    uint32_t query(uint32_t key, std::string_view name, uint32_t buffer, uint32_t capacity) {
        write_u32(context, size, capacity);
        write_u32(context, type, 0xEEEE);
        return reg("RegQueryValueExA", {key, text(value_name, name), 0, type, buffer, size});
    }
};

TEST_F(Registry, DefaultsAreServedFromEitherRootInAnyCase) {
    // Both roots lead to the same keys, and the second path also has other letter case and a
    // backslash at each end.
    for (auto [root, path] :
         {std::pair{hkey_local_machine, "SOFTWARE\\Pellmark\\Velmar\\v1.0\\TorkPaths"},
          std::pair{hkey_current_user, "\\software\\PELLMARK\\velmar\\V1.0\\torkpaths\\"}}) {
        uint32_t key = open(root, path);
        ASSERT_NE(key, 0u) << path;
        EXPECT_EQ(query(key, "SeenIntro", data, 16), 0u);
        EXPECT_EQ(read_u32(context, type), 4u);
        EXPECT_EQ(read_u32(context, size), 4u);
        EXPECT_EQ(read_u32(context, data), 1u);
        EXPECT_EQ(query(key, "CUTS", data, 16), 0u);
        EXPECT_EQ(read_u32(context, type), 1u);
        // The explicit length keeps the closing zero, which a plain literal would lose in
        // std::string.
        EXPECT_EQ(bytes_at(data, 4), std::string("D:\\\0", 4));
        EXPECT_EQ(reg("RegCloseKey", {key}), 0u);
        EXPECT_EQ(esp_rise, 8u);
    }
    // A key opens when whole parts of a value's path lead to it, even if it holds no value itself.
    // "Pell" is only a piece of "Pellmark", so it isn't found.
    EXPECT_NE(open(hkey_local_machine, "SOFTWARE\\Pellmark"), 0u);
    EXPECT_EQ(open(hkey_local_machine, "SOFTWARE\\Pell"), 0u);
    EXPECT_EQ(
        reg("RegOpenKeyExA", {hkey_local_machine, text(key_name, "SOFTWARE\\Pell"), 0, 0, result}),
        2u);
    uint32_t parent = open(hkey_local_machine, "software");
    EXPECT_NE(open(parent, "Pellmark\\Velmar"), 0u);
}

TEST_F(Registry, QueriesReportSizesAndShortBuffers) {
    uint32_t key = open(hkey_local_machine, "SOFTWARE\\Pellmark\\Velmar\\v1.0\\TorkPaths");
    fill_guest(context, data, 0x5A, 32);
    EXPECT_EQ(query(key, "War", 0, 0), 0u) << "a size query";
    // The path has 15 characters and its closing zero makes 16, so the capacity of 15 below is one
    // byte short.
    EXPECT_EQ(read_u32(context, size), 16u);
    EXPECT_EQ(query(key, "War", data, 15), 234u);
    EXPECT_EQ(read_u32(context, size), 16u);
    EXPECT_EQ(read_u32(context, type), 1u);
    EXPECT_EQ(read_u8(context, data), 0x5Au) << "a short buffer is left alone";
    // Without a size pointer the capacity counts as 0: too short for "War", but enough for the
    // empty value at the end of the test.
    EXPECT_EQ(reg("RegQueryValueExA", {key, text(value_name, "War"), 0, 0, data, 0}), 234u);
    EXPECT_EQ(query(key, "Missing", data, 64), 2u);
    EXPECT_EQ(read_u32(context, type), 0xEEEEu);
    EXPECT_EQ(esp_rise, 28u);

    EXPECT_EQ(reg("RegSetValueExA", {key, text(value_name, "Empty"), 0, 3, data, 0}), 0u);
    EXPECT_EQ(reg("RegQueryValueExA", {key, text(value_name, "empty"), 0, 0, data, 0}), 0u);
}

TEST_F(Registry, SetValuesPersistInTheFile) {
    uint32_t key = 0;
    write_u32(context, disposition, 0);
    EXPECT_EQ(reg("RegCreateKeyExA", {hkey_current_user, text(key_name, "Software\\New"), 0, 0, 0,
                                      0, 0, result, disposition}),
              0u);
    EXPECT_EQ(esp_rise, 40u);
    EXPECT_EQ(read_u32(context, disposition), 1u);
    key = read_u32(context, result);
    EXPECT_EQ(reg("RegCreateKeyExA", {hkey_current_user, text(key_name, "software\\new"), 0, 0, 0,
                                      0, 0, result, disposition}),
              0u);
    EXPECT_EQ(read_u32(context, disposition), 2u);
    // Creating a key that exists hands out a new handle, 4 above the last, not the old one again.
    EXPECT_EQ(read_u32(context, result), key + 4);
    EXPECT_NE(open(hkey_local_machine, "SOFTWARE\\NEW"), 0u) << "created keys open in this run";

    text(data, "x\xE9");
    // Names are lower-cased and saved as UTF-8, so C9 becomes E9 and is written as C3 A9. Data
    // bytes are kept as they are.
    EXPECT_EQ(reg("RegSetValueExA", {key, text(value_name, "Name\xC9"), 0, 1, data, 3}), 0u);
    EXPECT_EQ(esp_rise, 28u);
    // The first write saves the defaults too, in sorted order, as path=type:bytes in hex. The
    // number 1 appears low byte first, as 01000000.
    EXPECT_EQ(read_file(game / "recomp-registry.txt"),
              "software\\new\\name\xC3\xA9=1:78e900\n"
              "software\\pellmark\\velmar\\v1.0\\torkpaths\\cuts=1:443a5c00\n"
              "software\\pellmark\\velmar\\v1.0\\torkpaths\\seenintro=4:01000000\n"
              "software\\pellmark\\velmar\\v1.0\\torkpaths\\war="
              "1:433a5c47414d455c56656c6d61725c00\n");
    // An unknown handle still takes the value, under an empty key path, hence the name "\loose"
    // looked up after the reload.
    EXPECT_EQ(reg("RegSetValueExA", {0x9999, text(value_name, "Loose"), 0, 4, data, 1}), 0u);

    // The next start finds the values, but not the key that held no value.
    host.registry = load_registry(game, defaults);
    key = open(hkey_local_machine, "software\\new");
    EXPECT_EQ(query(key, "NAME\xC9", data, 16), 0u);
    EXPECT_EQ(bytes_at(data, 3), "x\xE9" + std::string(1, '\0'));
    EXPECT_TRUE(host.registry.values.contains("\\loose"));
    EXPECT_EQ(reg("RegCreateKeyExA",
                  {hkey_current_user, text(key_name, "Other"), 0, 0, 0, 0, 0, result, 0}),
              0u);
    host.registry = load_registry(game, defaults);
    EXPECT_EQ(open(hkey_local_machine, "Other"), 0u);
    EXPECT_EQ(reg("RegCloseKey", {0x12345}), 0u);
}

TEST_F(Registry, AValueOverOneMebibyteIsRefused) {
    uint32_t key = open(hkey_local_machine, "SOFTWARE\\Pellmark");
    struct Case {
        uint32_t size, answer;
    };
    // The accepted case has to stay last: the check after the loop reads the size left by its
    // query.
    const Case cases[] = {{0x80000000, 87}, {0xFFFFFFFF, 87}, {(1u << 20) + 1, 87}, {1u << 20, 0}};
    for (const auto& c : cases) {
        // Clearing both the file and the value keeps one case from passing on what another left
        // behind.
        fs::remove(game / "recomp-registry.txt");
        host.registry.values.erase("software\\pellmark\\big");
        EXPECT_EQ(reg("RegSetValueExA", {key, text(value_name, "Big"), 0, 3, data, c.size}),
                  c.answer)
            << c.size;
        EXPECT_EQ(query(key, "Big", 0, 0), c.answer == 0 ? 0u : 2u) << c.size;
        EXPECT_EQ(fs::exists(game / "recomp-registry.txt"), c.answer == 0) << c.size;
    }
    EXPECT_EQ(read_u32(context, size), 1u << 20);
}

TEST_F(Registry, DataRangesWrapInsideTheGuestSpace) {
    uint32_t key = open(hkey_local_machine, "SOFTWARE\\Pellmark");
    write_u8(context, 0xFFFFFFFF, 0xAA);
    write_u8(context, 0, 0xBB);
    // The two bytes start at the last guest address, so the second is read from address 0.
    EXPECT_EQ(reg("RegSetValueExA", {key, text(value_name, "Edge"), 0, 3, 0xFFFFFFFF, 2}), 0u);
    EXPECT_EQ(host.registry.values.at("software\\pellmark\\edge").data,
              (std::vector<uint8_t>{0xAA, 0xBB}));
}

} // namespace
} // namespace recomp
