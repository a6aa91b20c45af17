/*
 * Checks how imports get bound: a slot receives the address of a loaded module's export, or else a
 * thunk, and thunks without a handler are listed in the file that RECOMP_IMPORTS names. Two tests
 * load PE fixtures and compare guest memory with the listings kept beside them; the others use
 * hand-made records or a thunk added directly. The Binding fixture reserves guest memory before
 * each test. Images have to be placed there before bind_imports runs, since copying them
 * afterwards would overwrite the bound slots.
 */
#include "cpu/context.h"
#include "cpu/memory.h"
#include "loader/binding.h"
#include "pe/pe.h"
#include "runtime/host/launcher/probe_run.h"
#include "sys/guest_memory.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace recomp;

std::string fixture(char const* name) { return std::string(BIND_FIXTURE_DIR) + "/" + name; }

// What pefile says of a fixture.
struct Listing {
    struct Import {
        // "dll!name", or "dll!#ordinal" for an import by ordinal.
        std::string key;
        uint32_t slot_rva;
    };
    struct Export {
        uint32_t ordinal;
        // "-" when the export has only an ordinal.
        std::string name;
        uint32_t rva;
    };
    std::vector<Import> imports;
    std::vector<Export> exports;
};

// Reads words split by white space. An "import" line has a key and a slot RVA; a line of any other
// kind is taken as an export with ordinal, name and RVA. RVAs are hexadecimal, the ordinal
// decimal.
Listing read_listing(char const* file)
{
    Listing listing;
    std::istringstream lines(probe::read_file(fixture(file) + ".imports.txt"));
    std::string kind;
    while (lines >> kind) {
        if (kind == "import") {
            Listing::Import import;
            std::string slot;
            lines >> import.key >> slot;
            import.slot_rva = uint32_t(std::stoul(slot, nullptr, 16));
            listing.imports.push_back(import);
        } else {
            Listing::Export exported;
            std::string rva;
            lines >> exported.ordinal >> exported.name >> rva;
            exported.rva = uint32_t(std::stoul(rva, nullptr, 16));
            listing.exports.push_back(exported);
        }
    }
    return listing;
}

// Parses a fixture and moves it to base before it is placed, so that addresses inside the image
// already fit its place in guest memory. The name is what other modules' imports refer to.
LoadedModule load(char const* file, std::string name, uint32_t base)
{
    auto bytes = probe::read_file(fixture(file));
    auto image = parse_pe(std::span(reinterpret_cast<uint8_t const*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(image) << file;
    rebase_image(*image, base);
    return { std::move(name), std::move(*image) };
}

class Binding : public ::testing::Test {
protected:
    void SetUp() override { context.memory = sys::reserve_guest_memory(); }

    // Puts the images into guest memory, as the game start does before binding.
    void place(std::vector<LoadedModule> const& modules)
    {
        // Each image goes to its own base, so a slot's guest address is that base plus the RVA
        // from the listing.
        for (auto const& module : modules)
            std::memcpy(context.memory + module.image.base, module.image.bytes.data(),
                        module.image.bytes.size());
    }

    uint32_t slot(uint32_t address) { return read_u32(context, address); }

    // Has the list of missing imports written to a temporary file and returns its text. The
    // variable is process-wide, so it is unset again before other tests can see it.
    std::string missing_imports_file()
    {
        auto folder = probe::make_temp_folder();
        auto path = (folder / "imports.txt").string();
        setenv("RECOMP_IMPORTS", path.c_str(), 1);
        write_missing_imports(context);
        unsetenv("RECOMP_IMPORTS");
        auto text = probe::read_file(path);
        std::filesystem::remove_all(folder);
        return text;
    }

    CpuContext context;
};

// With a resolver that knows nothing, every import of the program is missing, named as pefile
// names it, one thunk each in table order.
TEST_F(Binding, MissingImportsAreThePefileImportList)
{
    std::vector<LoadedModule> modules;
    modules.push_back(load("bind_exe.exe", "bind_exe.exe", 0x400000));
    place(modules);
    bind_imports(context, modules, resolve_no_import);

    auto listing = read_listing("bind_exe.exe");
    ASSERT_FALSE(listing.imports.empty());
    std::string expected;
    for (std::size_t i = 0; i < listing.imports.size(); ++i) {
        auto const& import = listing.imports[i];
        // The separator goes before each key but the first, so the expected text has no newline at
        // its end.
        expected += (i ? "\n" : "") + import.key;
        // Thunk addresses are consecutive: the import at index 2 must hold thunk_base + 2.
        EXPECT_EQ(slot(0x400000 + import.slot_rva), thunk_base + i) << import.key;
    }
    EXPECT_EQ(missing_imports_file(), expected);
    // The comparison above only shows that both lists agree. These three make sure that the
    // fixture has an import by name and two by ordinal, one from a system DLL and one from the
    // game's.
    EXPECT_NE(expected.find("kernel32.dll!GetTickCount"), std::string::npos);
    EXPECT_NE(expected.find("comctl32.dll!#17"), std::string::npos);
    EXPECT_NE(expected.find("gamelib.dll!#5"), std::string::npos);
}

// A game DLL loaded away from its preferred base serves the program straight from its rebased
// exports; the name it lacks and the system imports get thunks, shared between the modules.
TEST_F(Binding, DllExportsBindToTheirRebasedAddresses)
{
    constexpr uint32_t dll_base = 0x1800000; // linked at 0x10000000
    std::vector<LoadedModule> modules;
    modules.push_back(load("bind_exe.exe", "bind_exe.exe", 0x400000));
    modules.push_back(load("gamelib.dll", "gamelib.dll", dll_base));
    place(modules);
    bind_imports(context, modules, resolve_no_import);

    auto dll = read_listing("gamelib.dll");
    std::map<std::string, uint32_t> exported; // "name" or "#ordinal" to the rebased address
    for (auto const& e : dll.exports) {
        // Exports without a name go under "#" and the ordinal, the same form that import keys have
        // after the "!".
        exported[e.name == "-" ? "#" + std::to_string(e.ordinal) : e.name] = dll_base + e.rva;
    }
    ASSERT_EQ(exported.size(), 3u);

    std::map<std::string, uint32_t> thunk_by_name;
    // A thunk's address follows from its index in context.imports, so the table can be turned
    // round into name to address.
    for (std::size_t i = 0; i < context.imports.size(); ++i)
        thunk_by_name[context.imports[i].name] = thunk_base + uint32_t(i);

    int bound_to_dll = 0;
    for (auto const& import : read_listing("bind_exe.exe").imports) {
        SCOPED_TRACE(import.key);
        auto value = slot(0x400000 + import.slot_rva);
        // Leaves the part after the "!": "gamelib.dll!#5" gives "#5".
        auto function = import.key.substr(import.key.find('!') + 1);
        // Both tests are needed: the DLL name alone would also let in game_missing, which it
        // doesn't export.
        if (import.key.starts_with("gamelib.dll!") && exported.count(function)) {
            EXPECT_EQ(value, exported[function]);
            ++bound_to_dll;
        } else {
            ASSERT_TRUE(thunk_by_name.count(import.key));
            EXPECT_EQ(value, thunk_by_name[import.key]);
        }
    }
    // Guards against a listing without such imports, for which the loop would pass without
    // checking a single export.
    EXPECT_EQ(bound_to_dll, 3);
    EXPECT_TRUE(thunk_by_name.count("gamelib.dll!game_missing"));

    // The DLL's own slots moved with it, and its GetTickCount shares the program's thunk.
    auto dll_imports = read_listing("gamelib.dll").imports;
    ASSERT_EQ(dll_imports.size(), 1u);
    EXPECT_EQ(dll_imports[0].key, "kernel32.dll!GetTickCount");
    EXPECT_EQ(slot(dll_base + dll_imports[0].slot_rva), thunk_by_name["kernel32.dll!GetTickCount"]);
    // A slot could hold the right export while a needless thunk was made as well; this catches
    // that.
    for (auto const& thunk : context.imports)
        EXPECT_FALSE(thunk.name.starts_with("gamelib.dll!game_add")) << thunk.name;
}

// Only its address matters: the test compares it with the handler stored in the thunk.
void tick_handler(CpuContext&) { }

struct ResolverCall {
    std::string dll;
    std::string function;
};
// Shared by the whole process, so a test clears it before binding.
std::vector<ResolverCall> resolver_calls;

// Serves GetTickCount alone and records each question. The names are copied, as a string_view
// needn't outlive the call.
HostHandler recording_resolver(std::string_view dll, std::string_view function)
{
    resolver_calls.push_back({ std::string(dll), std::string(function) });
    if (dll == "kernel32.dll" && function == "GetTickCount")
        return tick_handler;
    return nullptr;
}

// Hand-made records cover what a linker won't make: one function imported by two modules, and
// the same key through two slots of one module.
TEST_F(Binding, ThunksAreSharedAndNumberedByFirstUse)
{
    // Only the import records are filled in. The image has no bytes and is never placed; the slots
    // lie directly in the reserved guest memory.
    auto module = [](std::string name, std::vector<GuestImport> imports) {
        LoadedModule loaded { std::move(name), {} };
        loaded.image.imports = std::move(imports);
        return loaded;
    };
    std::vector<LoadedModule> modules;
    modules.push_back(module("a.exe", {
                                          { "kernel32.dll", "GetTickCount", 0x500000, 0 },
                                          { "comctl32.dll", std::nullopt, 0x500004, 17 },
                                          { "b.dll", "only_by_name", 0x500008, 0 },
                                          { "b.dll", std::nullopt, 0x50000C, 3 },
                                      }));
    modules.push_back(module("b.dll", {
                                          { "kernel32.dll", "GetTickCount", 0x600000, 0 },
                                          { "kernel32.dll", "Sleep", 0x600004, 0 },
                                          { "comctl32.dll", std::nullopt, 0x600008, 17 },
                                      }));
    // The export addresses are full guest addresses, not RVAs: the slot at 0x500008 must receive
    // 0x610000 itself.
    modules[1].image.exports = { { std::string("only_by_name"), 0x610000, 1 },
                                 { std::nullopt, 0x610010, 3 } };
    resolver_calls.clear();
    bind_imports(context, modules, recording_resolver);

    // Of seven imports, two are served by b.dll. The other five have three distinct keys, as
    // GetTickCount and #17 each occur in both modules.
    ASSERT_EQ(context.imports.size(), 3u);
    EXPECT_EQ(context.imports[0].name, "kernel32.dll!GetTickCount");
    EXPECT_EQ(context.imports[0].handler, tick_handler);
    EXPECT_EQ(context.imports[1].name, "comctl32.dll!#17");
    EXPECT_EQ(context.imports[2].name, "kernel32.dll!Sleep");
    // Asked once per thunk; an ordinal as "#" and its number.
    ASSERT_EQ(resolver_calls.size(), 3u);
    EXPECT_EQ(resolver_calls[1].dll, "comctl32.dll");
    EXPECT_EQ(resolver_calls[1].function, "#17");

    struct Slot {
        uint32_t address;
        uint32_t value;
    };
    // The addresses are written out instead of computed from thunk_base, so this also pins the
    // base. The slots at 0x500000 and 0x600000 share thunk 0.
    for (auto [address, value] : { Slot { 0x500000, 0xF0000000 }, Slot { 0x500004, 0xF0000001 },
                                   Slot { 0x500008, 0x610000 }, Slot { 0x50000C, 0x610010 },
                                   Slot { 0x600000, 0xF0000000 }, Slot { 0x600004, 0xF0000002 },
                                   Slot { 0x600008, 0xF0000001 } })
        EXPECT_EQ(slot(address), value) << std::hex << address;

    // GetTickCount has a handler and so is left out, though it has the first thunk.
    EXPECT_EQ(missing_imports_file(), "comctl32.dll!#17\nkernel32.dll!Sleep");
}

TEST_F(Binding, MissingImportsFileIsEmptyWhenAllAreServed)
{
    add_import_thunk(context, "kernel32.dll!GetTickCount", tick_handler);
    auto folder = probe::make_temp_folder();
    auto path = folder / "imports.txt";
    // The old content shows that the file is emptied, not left alone, when there is nothing to
    // list.
    probe::write_file(path, "left from an earlier run");
    setenv("RECOMP_IMPORTS", path.c_str(), 1);
    write_missing_imports(context);
    EXPECT_EQ(probe::read_file(path), "");

    // A path that can't be written is passed over without a word.
    setenv("RECOMP_IMPORTS", folder.c_str(), 1);
    // The variable now names a folder, which can't be opened as a file for writing.
    write_missing_imports(context);
    unsetenv("RECOMP_IMPORTS");
    // With the variable unset, the call must return quietly too.
    write_missing_imports(context);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    std::filesystem::remove_all(folder);
}

} // namespace
