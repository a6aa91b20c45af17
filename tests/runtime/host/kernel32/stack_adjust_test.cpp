// Every handler of the emulated DLLs removes exactly the argument words that the system's own
// declarations give: the stdcall decorations of mingw-w64's import libraries are the oracle.
#include "handler_fixture.h"

#include "host/kernel32/kernel32.h"

#include <fstream>
#include <map>
#include <set>

namespace recomp {
namespace {

// Reads pairs of a name and a decimal byte count until a pair can't be read. A file that can't be
// opened gives an empty map, which the test rejects before it uses any entry. If a name comes
// twice, the later count wins.
std::map<std::string, uint32_t> decorated_bytes() {
    std::map<std::string, uint32_t> bytes;
    std::ifstream in(STDCALL_BYTES_FILE);
    std::string name;
    uint32_t count = 0;
    while (in >> name >> count)
        bytes[name] = count;
    return bytes;
}

class StackAdjustment : public testing::HandlerTest {};

// Runs each handler directly on a hand-built stack frame of zeros and compares how far the stack
// pointer rises with the declared size. A wrong count would shift the guest's stack for everything
// after the call.
TEST_F(StackAdjustment, EveryHandlerRemovesItsDeclaredArguments) {
    auto oracle = decorated_bytes();
    ASSERT_FALSE(oracle.empty());
    // With zero arguments the thread-local functions ask for slot 0. It must exist, because an
    // unknown slot ends the process.
    host.tls_slots.push_back(0);
    write_file(game / "keep", "the folder stays non-empty");
    // The registry handlers run for real here, so their file is pointed into the test's own
    // folder.
    host.registry.file_path = root / "recomp-registry.txt";

    struct Name {
        std::string_view dll;
        std::string_view name;
        // The name of the declaration when the import is by ordinal.
        std::string_view declared;
    };
    std::vector<Name> names;
    // Rows come straight from the handler table, so a new kernel32 handler is tested without
    // touching this file. Handlers of the other DLLs have to be listed by hand.
    for (const auto& row : kernel32_imports())
        names.push_back({"kernel32.dll", row.name, row.name});
    for (std::string_view name :
         {"RegCloseKey", "RegOpenKeyExA", "RegSetValueExA", "RegCreateKeyExA", "RegQueryValueExA"})
        names.push_back({"advapi32.dll", name, name});
    names.push_back({"winmm.dll", "timeSetEvent", "timeSetEvent"});
    names.push_back({"winmm.dll", "timeKillEvent", "timeKillEvent"});
    for (std::string_view name : {"DrawDibOpen", "DrawDibBegin", "DrawDibClose"})
        names.push_back({"msvfw32.dll", name, name});
    names.push_back({"comctl32.dll", "#17", "InitCommonControls"});
    names.push_back({"comctl32.dll", "ImageList_Create", "ImageList_Create"});
    names.push_back({"comctl32.dll", "ImageList_ReplaceIcon", "ImageList_ReplaceIcon"});
    // The handler is found by its ordinal, but the byte count is stored under the function's name,
    // so both are needed.
    names.push_back({"dplayx.dll", "#1", "DirectPlayCreate"});
    names.push_back({"dplayx.dll", "#2", "DirectPlayEnumerateA"});
    names.push_back({"dplayx.dll", "#4", "DirectPlayLobbyCreateA"});

    // These end the process; their own tests check them.
    const std::set<std::string_view> ending = {"ExitProcess", "TerminateProcess"};
    for (const auto& entry : names) {
        if (ending.contains(entry.name))
            continue;
        auto declared = oracle.find(std::string(entry.declared));
        ASSERT_NE(declared, oracle.end()) << entry.declared << " is not in the import libraries";
        HostHandler function = handler(entry.dll, entry.name);
        ASSERT_NE(function, nullptr);
        // Declared sizes are in bytes and a stack word has 4. Only the length of this vector is
        // used, to count the words to clear.
        std::vector<uint32_t> zeros(declared->second / 4, 0);
        // Starting 0x100 bytes lower leaves room above the return address for the arguments.
        uint32_t esp = stack_top - 0x100;
        context.esp = esp;
        write_u32(context, esp, return_address);
        // Four words more than declared are cleared, so a handler that reads too many still sees
        // zeros and the failure shows in its stack rise.
        for (std::size_t i = 0; i < zeros.size() + 4; ++i)
            write_u32(context, esp + 4 + 4 * static_cast<uint32_t>(i), 0);
        // Cleared so that the check below proves this handler fetched the return address, not the
        // one before it.
        context.return_target = 0;
        function(context);
        EXPECT_EQ(context.return_target, return_address) << entry.name;
        // The return address is removed along with the arguments: DirectPlayCreate takes three
        // words, so the rise is 4 + 12 = 16.
        EXPECT_EQ(context.esp - esp, 4 + declared->second) << entry.dll << "!" << entry.name;
    }
    // The ending functions' declared sizes, from the same table.
    for (std::string_view name : ending) {
        auto row = std::find_if(kernel32_imports().begin(), kernel32_imports().end(),
                                [&](const ImportEntry& e) { return e.name == name; });
        ASSERT_NE(row, kernel32_imports().end());
        EXPECT_EQ(4 * row->arg_words, oracle.at(std::string(name))) << name;
    }
}

// The near misses each differ in one way: a missing last letter, a trailing blank, other letter
// case, the wide variant, or a name where the DLL is imported by ordinal. The DLL name must be
// lower case as well. A prefix or case-blind lookup would pass the true rows and fail these.
TEST(NameTables, MatchWholeNamesExactly) {
    struct Case {
        std::string_view dll, name;
        bool found;
    };
    const Case cases[] = {
        {"kernel32.dll", "GetTickCount", true},
        {"KERNEL32.DLL", "GetTickCount", false},
        {"kernel32.dll", "GetLastErro", false},
        {"kernel32.dll", "getlasterror", false},
        {"kernel32.dll", "GetVersionExW", false},
        {"kernel32.dll", "ExitThread", false},
        {"kernel32.dll", "lstrcmpA", false},
        {"kernel32.dll", "lstrcpynA", false},
        {"kernel32.dll", "Sleep ", false},
        {"kernel32.dll", "#1", false},
        {"advapi32.dll", "RegQueryValueExA", true},
        {"advapi32.dll", "RegQueryValueExW", false},
        {"advapi32.dll", "#1", false},
        {"winmm.dll", "timeGetTime", false},
        {"winmm.dll", "timeBeginPeriod", false},
        {"winmm.dll", "midiOutOpen", false},
        {"winmm.dll", "midiStreamOpen", true},
        {"comctl32.dll", "#17", true},
        {"comctl32.dll", "#16", false},
        {"comctl32.dll", "InitCommonControls", false},
        {"dplayx.dll", "#1", true},
        {"dplayx.dll", "#2", true},
        {"dplayx.dll", "#3", false},
        {"dplayx.dll", "#4", true},
        {"dplayx.dll", "#5", false},
        {"dplayx.dll", "DirectPlayCreate", false},
        {"msvfw32.dll", "DrawDibDraw", true},
        {"msvfw32.dll", "DrawDibStart", false},
        {"audio.dll", "mciGetErrorStringA", true},
        {"audio.dll", "mciGetErrorStringW", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve_import(c.dll, c.name) != nullptr, c.found) << c.dll << "!" << c.name;
    // Pins the table size, so adding or removing a kernel32 handler means changing this number
    // too.
    EXPECT_EQ(kernel32_imports().size(), 129u);
}

} // namespace
} // namespace recomp
