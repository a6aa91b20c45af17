// Guest code written by hand, the way translated code calls imports: it pushes the arguments
// right to left, loads the thunk address from its import slot and calls through the dispatcher.
#include "handler_fixture.h"

#include "cpu/translated.h"
#include "host/registry/registry_state.h"

#include <fmt/format.h>
#include <map>
#include <set>

namespace recomp {
namespace {

constexpr uint32_t import_slots = 0x00410000;
constexpr uint32_t strings = 0x00420000;
constexpr uint32_t variables = 0x00430000;
constexpr uint32_t buffer = 0x00440000;
constexpr uint32_t find_data = 0x00450000;

class GuestProgram : public testing::HandlerTest {
protected:
    // Binds the imports as the loader would: one thunk per name, its address in the slot.
    void bind(std::initializer_list<std::pair<std::string_view, std::string_view>> imports) {
        uint32_t slot = import_slots;
        for (auto [dll, name] : imports) {
            uint32_t thunk = add_import_thunk(context, fmt::format("{}!{}", dll, name),
                                              resolve_import(dll, name));
            write_u32(context, slot, thunk);
            slots[std::string(name)] = slot;
            slot += 4;
        }
    }

    // call dword ptr [slot] with the arguments pushed last to first.
    uint32_t guest_call(std::string_view name, std::initializer_list<uint32_t> args) {
        std::vector<uint32_t> reversed(args);
        for (auto it = reversed.rbegin(); it != reversed.rend(); ++it)
            push32(context, *it);
        uint32_t continuation = 0x00401000 + 16 * calls++;
        uint32_t esp_before = context.esp + 4 * static_cast<uint32_t>(reversed.size());
        bool came_back =
            call_dispatch(context, read_u32(context, slots.at(std::string(name))), continuation);
        EXPECT_TRUE(came_back) << name;
        EXPECT_EQ(context.esp, esp_before) << name << " removes its arguments";
        return context.eax;
    }

    uint32_t string(std::string_view bytes) {
        uint32_t address = strings + next_string;
        text(address, bytes);
        next_string += static_cast<uint32_t>(bytes.size()) + 1;
        return address;
    }

    std::map<std::string, uint32_t> slots;
    uint32_t calls = 0;
    uint32_t next_string = 0;
};

TEST_F(GuestProgram, CreatesWritesReadsSearchesAndDeletesAFileAndUsesTheRegistry) {
    constexpr RegistryDefault defaults[] = {
        {"SOFTWARE\\Pellmark\\Velmar\\v1.0\\TorkPaths\\SeenIntro", "dword:1"},
    };
    host.registry = load_registry(game, defaults);
    std::filesystem::create_directory(game / "Save");
    bind({{"kernel32.dll", "CreateFileA"},
          {"kernel32.dll", "WriteFile"},
          {"kernel32.dll", "ReadFile"},
          {"kernel32.dll", "CloseHandle"},
          {"kernel32.dll", "FindFirstFileA"},
          {"kernel32.dll", "FindNextFileA"},
          {"kernel32.dll", "FindClose"},
          {"kernel32.dll", "DeleteFileA"},
          {"kernel32.dll", "GetLastError"},
          {"advapi32.dll", "RegOpenKeyExA"},
          {"advapi32.dll", "RegQueryValueExA"},
          {"advapi32.dll", "RegSetValueExA"},
          {"advapi32.dll", "RegCloseKey"}});
    context.esp = stack_top;

    uint32_t file_name = string("C:\\GAME\\SAVE\\GAME1.SAV");
    uint32_t file = guest_call("CreateFileA", {file_name, 0xC0000000, 0, 0, 2, 0x80, 0});
    ASSERT_NE(file, 0xFFFFFFFFu);
    text(buffer, "saved game");
    EXPECT_EQ(guest_call("WriteFile", {file, buffer, 10, variables, 0}), 1u);
    EXPECT_EQ(read_u32(context, variables), 10u);
    EXPECT_EQ(guest_call("CloseHandle", {file}), 1u);
    EXPECT_EQ(read_file(game / "Save" / "GAME1.SAV"), "saved game");

    file = guest_call("CreateFileA", {file_name, 0x80000000, 1, 0, 3, 0x80, 0});
    fill_guest(context, buffer, 0, 32);
    EXPECT_EQ(guest_call("ReadFile", {file, buffer, 32, variables, 0}), 1u);
    EXPECT_EQ(read_u32(context, variables), 10u);
    EXPECT_EQ(string_at(buffer), "saved game");
    guest_call("CloseHandle", {file});

    uint32_t search = guest_call("FindFirstFileA", {string("C:\\GAME\\SAVE\\*.SAV"), find_data});
    ASSERT_NE(search, 0xFFFFFFFFu);
    EXPECT_EQ(string_at(find_data + 44), "GAME1.SAV");
    EXPECT_EQ(read_u32(context, find_data + 32), 10u);
    EXPECT_EQ(guest_call("FindNextFileA", {search, find_data}), 0u);
    EXPECT_EQ(guest_call("GetLastError", {}), 18u);
    EXPECT_EQ(guest_call("FindClose", {search}), 1u);

    EXPECT_EQ(guest_call("DeleteFileA", {file_name}), 1u);
    EXPECT_FALSE(std::filesystem::exists(game / "Save" / "GAME1.SAV"));
    EXPECT_EQ(guest_call("DeleteFileA", {file_name}), 0u);
    EXPECT_EQ(guest_call("GetLastError", {}), 2u);

    uint32_t key_slot = variables + 16;
    EXPECT_EQ(guest_call("RegOpenKeyExA",
                         {0x80000002, string("SOFTWARE\\Pellmark\\Velmar\\v1.0\\TorkPaths"), 0,
                          0x20019, key_slot}),
              0u);
    uint32_t key = read_u32(context, key_slot);
    uint32_t value = variables + 20, size = variables + 24;
    write_u32(context, size, 4);
    EXPECT_EQ(guest_call("RegQueryValueExA", {key, string("SeenIntro"), 0, 0, value, size}), 0u);
    EXPECT_EQ(read_u32(context, value), 1u);
    write_u32(context, value, 0);
    EXPECT_EQ(guest_call("RegSetValueExA", {key, string("SeenIntro"), 0, 4, value, 4}), 0u);
    EXPECT_EQ(guest_call("RegCloseKey", {key}), 0u);
    EXPECT_EQ(context.esp, stack_top);
    EXPECT_EQ(read_file(game / "recomp-registry.txt"),
              "software\\pellmark\\velmar\\v1.0\\torkpaths\\seenintro=4:00000000\n");
}

// A file copied onto itself, by CopyFileA or by hand through an open handle, must keep its bytes:
// the target is emptied before the source is read. Every spelling of one host file counts, and a
// file the disc drive reads may not be rewritten through C:.
TEST_F(GuestProgram, AFileCopiedOntoItselfKeepsItsBytes) {
    constexpr uint32_t generic_read = 0x80000000, generic_write = 0x40000000;
    constexpr std::string_view save = "saved game", movie = "disc movie";
    struct Case {
        // Opened for reading before the call and held open through it; empty for none.
        std::string_view held;
        std::string_view function;
        std::string_view first, second;
        // CopyFileA: fail if the target exists. CreateFileA: the creation disposition.
        uint32_t flag;
        bool succeeds;
        uint32_t error;
        std::string_view save_after;
        // A file the call adds to the game folder, and its bytes.
        std::string_view made = {}, made_after = {};
    };
    const Case cases[] = {
        // D: falls back to the game folder, where the disc's file already lies.
        {"", "CopyFileA", "D:\\SAVE.DAT", "C:\\GAME\\SAVE.DAT", 0, true, 0, save},
        {"", "CopyFileA", "d:\\save.dat", "SAVE.DAT", 1, true, 0, save},
        {"", "CopyFileA", "SAVE.DAT", "save.dat", 0, false, 32, save},
        {"", "CopyFileA", "C:\\GAME\\SAVE.DAT", ".\\SAVE.DAT", 0, false, 32, save},
        {"", "CopyFileA", "SAVE.DAT", "SUB\\..\\SAVE.DAT", 0, false, 32, save},
        {"", "CopyFileA", "LINK.DAT", "SAVE.DAT", 0, false, 32, save},
        {"", "CopyFileA", "SAVE.DAT", "save.dat", 1, false, 32, save},
        // The disc's own file, beside the game folder, and a file of the game folder copy.
        {"", "CopyFileA", "D:\\MOVIE.DAT", "C:\\GAME\\MOVIE.DAT", 0, true, 0, save, "MOVIE.DAT",
         movie},
        {"", "CopyFileA", "C:\\GAME\\SAVE.DAT", "COPY.DAT", 0, true, 0, save, "COPY.DAT", save},
        // A copy by hand while the disc drive reads the file.
        {"D:\\SAVE.DAT", "CreateFileA", "C:\\GAME\\SAVE.DAT", "", 2, false, 32, save},
        {"D:\\SAVE.DAT", "CreateFileA", "save.dat", "", 5, false, 32, save},
        {"D:\\SAVE.DAT", "CreateFileA", "LINK.DAT", "", 4, false, 32, save},
        {"D:\\SAVE.DAT", "CreateFileA", "SAVE.DAT", "", 3, false, 32, save},
        {"D:\\SAVE.DAT", "CopyFileA", "D:\\MOVIE.DAT", "SAVE.DAT", 0, false, 32, save},
        {"D:\\SAVE.DAT", "CopyFileA", "D:\\SAVE.DAT", "C:\\GAME\\SAVE.DAT", 0, true, 0, save},
        // Reading through C:, or the disc's own file, leaves the game folder's file free.
        {"SAVE.DAT", "CreateFileA", "C:\\GAME\\SAVE.DAT", "", 2, true, 0, ""},
        {"D:\\MOVIE.DAT", "CreateFileA", "C:\\GAME\\MOVIE.DAT", "", 2, true, 0, save, "MOVIE.DAT",
         ""},
    };
    host.cd_volume_label = "VELMAR95VOLUME";
    bind({{"kernel32.dll", "CopyFileA"},
          {"kernel32.dll", "CreateFileA"},
          {"kernel32.dll", "ReadFile"},
          {"kernel32.dll", "CloseHandle"},
          {"kernel32.dll", "GetLastError"},
          {"kernel32.dll", "SetLastError"}});
    context.esp = stack_top;
    for (const auto& c : cases) {
        SCOPED_TRACE(
            fmt::format("{} {} {} {}, {} held", c.function, c.first, c.second, c.flag, c.held));
        std::filesystem::remove_all(game);
        std::filesystem::create_directories(game / "SUB");
        write_file(game / "SAVE.DAT", save);
        std::filesystem::create_hard_link(game / "SAVE.DAT", game / "LINK.DAT");
        write_file(root / "MOVIE.DAT", movie);
        next_string = 0;

        uint32_t held = 0xFFFFFFFF;
        std::string held_before;
        if (!c.held.empty()) {
            held = guest_call("CreateFileA", {string(c.held), generic_read, 1, 0, 3, 0x80, 0});
            ASSERT_NE(held, 0xFFFFFFFFu);
            held_before = c.held.find("MOVIE") == std::string_view::npos ? save : movie;
        }
        guest_call("SetLastError", {0});
        if (c.function == "CopyFileA") {
            uint32_t answer = guest_call("CopyFileA", {string(c.first), string(c.second), c.flag});
            EXPECT_EQ(answer, c.succeeds ? 1u : 0u);
        } else {
            uint32_t file =
                guest_call("CreateFileA", {string(c.first), generic_write, 0, 0, c.flag, 0x80, 0});
            EXPECT_EQ(file != 0xFFFFFFFF, c.succeeds);
            if (file != 0xFFFFFFFF)
                guest_call("CloseHandle", {file});
        }
        if (!c.succeeds) {
            EXPECT_EQ(guest_call("GetLastError", {}), c.error);
        }

        EXPECT_EQ(read_file(game / "SAVE.DAT"), c.save_after);
        EXPECT_EQ(read_file(root / "MOVIE.DAT"), movie);
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(game))
            names.insert(entry.path().filename().string());
        std::set<std::string> expected = {"LINK.DAT", "SAVE.DAT", "SUB"};
        if (!c.made.empty())
            expected.insert(std::string(c.made));
        EXPECT_EQ(names, expected);
        if (!c.made.empty()) {
            EXPECT_EQ(read_file(game / c.made), c.made_after);
        }
        if (held != 0xFFFFFFFF) {
            // What the held handle reads now is what a copy by hand would have written.
            fill_guest(context, buffer, 0, 32);
            EXPECT_EQ(guest_call("ReadFile", {held, buffer, 32, variables, 0}), 1u);
            EXPECT_EQ(string_at(buffer), c.save_after.empty() ? "" : held_before);
            guest_call("CloseHandle", {held});
        }
    }
}
} // namespace
} // namespace recomp
