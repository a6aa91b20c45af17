// Every user32 and gdi32 handler removes exactly the argument words of the system's own
// declarations (the stdcall decorations of mingw-w64's import libraries), and none writes EDX or
// the x87 registers.
#include "window_fixture.h"

#include "host/gdi32/gdi32.h"
#include "host/user32/user32.h"

#include <fstream>
#include <map>

namespace recomp {
namespace {

// Pairs of a name and a decimal byte count are read until one fails to parse. A file that can't be
// opened gives an empty map, not an error, so the caller has to check for that; a name listed
// twice keeps its last count.
std::map<std::string, uint32_t> decorated_bytes() {
    std::map<std::string, uint32_t> bytes;
    std::ifstream in(STDCALL_BYTES_FILE);
    std::string name;
    uint32_t count = 0;
    while (in >> name >> count)
        bytes[name] = count;
    return bytes;
}

class StackAdjustment : public testing::WindowTest {};

TEST_F(StackAdjustment, EveryHandlerRemovesItsDeclaredArguments) {
    auto oracle = decorated_bytes();
    ASSERT_FALSE(oracle.empty());
    struct Library {
        std::string_view dll;
        std::span<const ImportEntry> names;
    };
    const Library libraries[] = {{"user32.dll", user32_imports()}, {"gdi32.dll", gdi32_imports()}};
    for (const auto& library : libraries) {
        for (const auto& entry : library.names) {
            SCOPED_TRACE(std::string(entry.name));
            EXPECT_EQ(resolve_import(library.dll, entry.name), entry.handler);
            // GetMessageA waits for a message; handlers given address 0 write there.
            queue_message(*host, wm_paint, 0, 0);
            fill_guest(ctx(), 0, 0, 0x100);
            host->window_procedure = 0;
            uint32_t bytes = 0;
            // For wsprintfA bytes stays 0, so the handler may raise ESP by 4 only, for the return
            // address.
            if (entry.name == "wsprintfA") {
                EXPECT_FALSE(oracle.contains("wsprintfA")) << "the C convention isn't decorated";
            } else {
                auto declared = oracle.find(std::string(entry.name));
                ASSERT_NE(declared, oracle.end()) << "not in the import libraries";
                bytes = declared->second;
                EXPECT_EQ(4 * entry.arg_words, bytes);
            }
            ctx().esp = initial_esp;
            // With 16 argument bytes this clears eight words under initial_esp: four arguments,
            // the slot of the return address and three words below it. Nothing left by the
            // previous handler can then be taken for an argument.
            for (uint32_t i = 0; i < bytes / 4 + 4; ++i)
                write_u32(ctx(), initial_esp - 4 * (i + 1), 0);
            std::vector<uint32_t> zeros(bytes / 4, 0);
            ctx().edx = 0x0EDC0EDC;
            // With the top at 3 and 1.5 in that slot, a handler that pushes or pops without
            // undoing it shows as a changed top, and one that stores another value as a changed
            // stack.
            ctx().fpu_top = 3;
            ctx().fpu_stack[3] = 1.5;
            auto stack_before = ctx().fpu_stack;
            // For 16 argument bytes ESP starts at initial_esp - 20, and the right adjustment of 20
            // brings it back to initial_esp.
            uint32_t esp = initial_esp - 4 * uint32_t(zeros.size() + 1);
            ctx().esp = esp;
            write_u32(ctx(), esp, return_address);
            ctx().return_target = 0;
            testing::captured_stdout([&] { entry.handler(ctx()); });
            EXPECT_EQ(ctx().return_target, return_address);
            EXPECT_EQ(ctx().esp - esp, 4 + bytes) << library.dll;
            EXPECT_EQ(ctx().edx, 0x0EDC0EDCu);
            EXPECT_EQ(ctx().fpu_top, 3u);
            EXPECT_EQ(ctx().fpu_stack, stack_before);
        }
    }
}

TEST(NameTables, HoldTheWindowMenuDialogAndGdiNamesOnly) {
    EXPECT_EQ(user32_imports().size(), 66u);
    EXPECT_EQ(gdi32_imports().size(), 20u);
    for (std::string_view name :
         {"DialogBoxParamW", "wsprintfW", "GetMessageW", "getmessagea", "GetMessageA "})
        EXPECT_EQ(resolve_import("user32.dll", name), nullptr) << name;
    EXPECT_NE(resolve_import("user32.dll", "GetMessageA"), nullptr);
    // The library's name has to match in case too, like the function's name.
    EXPECT_EQ(resolve_import("USER32.DLL", "GetMessageA"), nullptr);
    EXPECT_EQ(resolve_import("gdi32.dll", "TextOutW"), nullptr);
    EXPECT_NE(resolve_import("gdi32.dll", "BitBlt"), nullptr);
}

} // namespace
} // namespace recomp
