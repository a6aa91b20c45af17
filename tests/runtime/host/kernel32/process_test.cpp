/*
 * Exercises the handlers for modules, command line, environment, handles, last error, debug output
 * and process exit. The fixture registers one executable module with known exports, and the tests
 * look it up, name it and resolve its functions. Text passes through fixed guest addresses, and
 * buffers are filled with a marker beforehand so that bytes written past the promised range show
 * up. Exit handlers run in a child process because they don't return.
 */
#include "handler_fixture.h"

#include <cstdlib>
#include <unistd.h>

namespace recomp {
namespace {

constexpr uint32_t name = 0x00100000;
constexpr uint32_t buffer = 0x00101000;

class Process : public testing::HandlerTest {
protected:
    // The base set-up has to come first, since the module is added to the host it prepares. The
    // exports cover three cases: a named one, one with only an ordinal, and a name that differs
    // from the first just in case. RECOMP_COMMAND is removed so that the developer's environment
    // can't replace the stored command line.
    void SetUp() override {
        HandlerTest::SetUp();
        HostModule executable;
        executable.name = "tork.exe";
        executable.base = 0x400000;
        executable.initialised = true;
        executable.exports = {{std::string("Start"), 0x401000, 1},
                              {std::nullopt, 0x402000, 2},
                              {std::string("start"), 0x403000, 3}};
        host.modules.push_back(executable);
        unsetenv("RECOMP_COMMAND");
    }
};

// A null name means the executable itself. Otherwise the part after the last slash or backslash is
// compared without regard to case, and the extension counts, so "tork" finds nothing.
TEST_F(Process, ModulesAreFoundByTheirFileName) {
    EXPECT_EQ(k32("GetModuleHandleA", {0}), 0x400000u);
    struct Case {
        std::string_view name;
        uint32_t handle;
    };
    const Case cases[] = {{"TORK.EXE", 0x400000},
                          {"tork.exe", 0x400000},
                          {"C:\\GAME\\Tork.Exe", 0x400000},
                          {"c:/game/tork.exe", 0x400000},
                          {"tork", 0},
                          {"kernel32", 0},
                          {"KERNEL32.DLL", 0},
                          {"", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(k32("GetModuleHandleA", {text(name, c.name)}), c.handle) << c.name;
        // LoadLibraryA leaves the last error alone, even when it finds no module.
        host.last_error = 77;
        EXPECT_EQ(k32("LoadLibraryA", {text(name, c.name)}), c.handle) << c.name;
        EXPECT_EQ(host.last_error, 77u);
    }
    // A small number in place of a name pointer is an ordinal, the only way to reach the unnamed
    // export.
    EXPECT_EQ(k32("GetProcAddress", {0x400000, 1}), 0x401000u);
    EXPECT_EQ(k32("GetProcAddress", {0x400000, 2}), 0x402000u);
    EXPECT_EQ(k32("GetProcAddress", {0x400000, 9}), 0u);
    // Export names, unlike module names, are case-sensitive: "start" must skip "Start" at
    // 0x401000.
    EXPECT_EQ(k32("GetProcAddress", {0x400000, text(name, "start")}), 0x403000u);
    EXPECT_EQ(k32("GetProcAddress", {0x400000, text(name, "START")}), 0u);
    EXPECT_EQ(k32("GetProcAddress", {0x500000, 1}), 0u);
}

TEST_F(Process, ModuleFileNamesAreCutToTheBuffer) {
    struct Case {
        uint32_t handle, size, answer;
        std::string written;
        uint32_t error;
    };
    // The path has 16 characters. Size 17 holds it with its terminator. Size 16 keeps 15
    // characters and the terminator, answers the size itself and sets error 122, insufficient
    // buffer. Handle 0 names recomp.exe here, not the registered module.
    const Case cases[] = {
        {0x400000, 260, 16, "C:\\GAME\\tork.exe", 0}, {0x400000, 17, 16, "C:\\GAME\\tork.exe", 0},
        {0x400000, 16, 16, "C:\\GAME\\tork.ex", 122}, {0x400000, 1, 1, "", 122},
        {0, 260, 18, "C:\\GAME\\recomp.exe", 0},
    };
    for (const auto& c : cases) {
        fill_guest(context, buffer, 0x7E, 64);
        host.last_error = 0;
        EXPECT_EQ(k32("GetModuleFileNameA", {c.handle, buffer, c.size}), c.answer) << c.size;
        EXPECT_EQ(string_at(buffer), c.written);
        EXPECT_EQ(host.last_error, c.error) << c.size;
    }
    // Guest address 0 is ordinary memory in these tests, so a marker there reveals a write through
    // the null buffer.
    fill_guest(context, 0, 0x7E, 4);
    EXPECT_EQ(k32("GetModuleFileNameA", {0x400000, 0, 0}), 0u);
    EXPECT_EQ(read_u8(context, 0), 0x7Eu) << "a size query writes nothing";
}

TEST_F(Process, CommandLineAndEnvironmentAreBuiltOnce) {
    // The host string is UTF-8: the two bytes C3 A9 become the single byte E9 for the guest.
    host.stored_command_line = "tork.exe -caf\xC3\xA9";
    uint32_t ansi = k32("GetCommandLineA", {});
    EXPECT_EQ(string_at(ansi), "tork.exe -caf\xE9");
    setenv("RECOMP_COMMAND", "other", 1);
    // Same pointer as before: the text is built at the first request, so changing the variable
    // afterwards has no effect.
    EXPECT_EQ(k32("GetCommandLineA", {}), ansi);
    uint32_t wide = k32("GetCommandLineW", {});
    // Thirteen characters come before the accented one, so it is unit 13 and the terminator unit
    // 14.
    EXPECT_EQ(read_u16(context, wide + 2 * 13), 0xE9u);
    EXPECT_EQ(read_u16(context, wide + 2 * 14), 0u);
    uint32_t environment = k32("GetEnvironmentStrings", {});
    EXPECT_EQ(k32("GetEnvironmentStringsW", {}), environment);
    // Four zero bytes end an empty block for byte and 16-bit readers alike, so one block can serve
    // both functions.
    EXPECT_EQ(read_u32(context, environment), 0u);
    unsetenv("RECOMP_COMMAND");
}

TEST_F(Process, CommandLineVariableIsReadAtTheFirstRequest) {
    host.stored_command_line = "tork.exe";
    // Has to be set before the first GetCommandLineA, since later changes are ignored. It is
    // removed at the end because the environment is shared by every test in the process.
    setenv("RECOMP_COMMAND", "", 1);
    EXPECT_EQ(string_at(k32("GetCommandLineA", {})), "");
    unsetenv("RECOMP_COMMAND");
}

TEST_F(Process, HandlesAndLastError) {
    EXPECT_EQ(k32("CreateEventA", {0, 1, 0, 0}), 0x104u);
    EXPECT_EQ(esp_rise, 20u);
    // 183 is the already-exists error. Creating a mutex must clear it, or a game that checks for a
    // second running copy would believe it found one.
    host.last_error = 183;
    EXPECT_EQ(k32("CreateMutexA", {0, 0, 0}), 0x108u);
    EXPECT_EQ(host.last_error, 0u);
    EXPECT_EQ(k32("GetCurrentProcess", {}), 0xFFFFFFFFu);
    EXPECT_EQ(k32("GetCurrentThread", {}), 0xFFFFFFFEu);
    EXPECT_EQ(k32("SetLastError", {5}), 0u);
    EXPECT_EQ(k32("GetLastError", {}), 5u);
    // The event was created unsignalled, yet an endless wait answers 0, signalled, at once.
    EXPECT_EQ(k32("WaitForSingleObject", {0x104, 0xFFFFFFFF}), 0u);
    EXPECT_EQ(k32("GetCurrentProcessId", {}), 1u);
    EXPECT_EQ(esp_rise, 4u);

    // The structure is 68 bytes: its own size, then 64 zero bytes. Byte 68 must keep the filler.
    fill_guest(context, buffer, 0x55, 80);
    EXPECT_EQ(k32("GetStartupInfoA", {buffer}), 0u);
    EXPECT_EQ(read_u32(context, buffer), 68u);
    EXPECT_EQ(bytes_at(buffer + 4, 64), std::string(64, '\0'));
    EXPECT_EQ(read_u8(context, buffer + 68), 0x55u);
}

TEST_F(Process, DebugOutputOnlyWhenTracing) {
    text(name, "hello\r\n");
    ::testing::internal::CaptureStdout();
    // Tracing is off for this call, so the captured text holds just the second one. The message's
    // own "\r\n" comes out as a single line end.
    EXPECT_EQ(k32("OutputDebugStringA", {name}), 0u);
    context.trace = true;
    EXPECT_EQ(k32("OutputDebugStringA", {name}), 0u);
    context.trace = false;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "  debug: hello\n");
}

TEST_F(Process, ExitEndsTheProcessWithTheCode) {
    // Standard output goes to standard error in the child so that the death test can see it.
    EXPECT_EXIT((dup2(2, 1), k32("ExitProcess", {3})), ::testing::ExitedWithCode(3),
                "the game exited with code 3\n");
    // The message prints the full unsigned code, while the process status keeps its low 8 bits,
    // 255.
    EXPECT_EXIT((dup2(2, 1), k32("ExitProcess", {0xFFFFFFFF})), ::testing::ExitedWithCode(255),
                "the game exited with code 4294967295\n");
    EXPECT_EXIT((dup2(2, 1), k32("TerminateProcess", {0x1234, 5})), ::testing::ExitedWithCode(5),
                "the game ended itself with code 5\n");
}

} // namespace
} // namespace recomp
