/*
 * Checks the dispatcher, which turns a guest address into a call: recompiled functions by their
 * own address, import handlers by thunk addresses from 0xF0000000 up. Where a callee runs,
 * push_call first lays out the stack of a guest CALL; the callee then pops its own arguments, so
 * ESP is back at its start and one test can make several calls. Trace, watch and error lines are
 * captured from standard output and compared as exact text. The death tests run the failing call
 * in a child process, which leaves the parent's context as it was.
 */
#include "machine_fixture.h"

#include "host/mod/call_guest.h"
#include "host/mod/handler.h"
#include "host/mod/imports.h"

#include <cstring>
#include <unistd.h>

namespace recomp {
namespace {

using testing::captured_stdout;
using testing::MachineTest;

// Leaves at once with RET 4 and EAX 0x2A; ST(0) 1.5.
void f_returns_42(CpuContext& ctx) {
    function_entry(ctx, 0x402000);
    ctx.eax = 0x2A;
    // Writes the top slot without a push, so the watch line reports top 0.
    fpu_st(ctx, 0) = 1.5;
    write_u32(ctx, 0x500000, 0x11111111); // written by the call, seen in the pointer line
    // Drops the return address and seven arguments, 4 + 28 = 32 bytes, which is what the watch
    // test pushes for each call.
    ret_n(ctx, 4 * 7);
}

void record_call(CpuContext& ctx) {
    // Removes three arguments and answers 7, so a call to it needs exactly three words above the
    // return address.
    stdcall_return(ctx, 3, 7);
}

class DispatchTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // The stack dump in a failure message reads past what a test pushed. With three words
        // pushed, the other nine of its twelve come from here and print as 0.
        for (uint32_t i = 0; i < 40; ++i)
            write_u32(ctx(), 0x6FFF0000 + 4 * i, 0);
        ctx().esp = 0x6FFF0000;
    }

    // Pushes arguments (first lowest) and the return address as a guest CALL would.
    void push_call(std::initializer_list<uint32_t> arguments, uint32_t return_address) {
        std::vector<uint32_t> words(arguments);
        // Goes from the last argument to the first because the stack grows down: for {A, B} the
        // return address ends up at ESP, A at ESP + 4 and B at ESP + 8.
        for (auto it = words.rbegin(); it != words.rend(); ++it)
            push32(ctx(), *it);
        push32(ctx(), return_address);
    }
};

TEST_F(DispatchTest, TraceLinesFollowTheFilter) {
    uint32_t kernel = add_import_thunk(ctx(), "kernel32.dll!GetTickCount", record_call);
    uint32_t user = add_import_thunk(ctx(), "user32.dll!GetMessageA", record_call);
    struct Case {
        bool trace;
        std::optional<std::string> filter;
        std::string expected;
    };
    std::string kernel_line = "kernel32.dll!GetTickCount [1a, 0, 7f] from 0x401234\n";
    std::string user_line = "user32.dll!GetMessageA [1a, 0, 7f] from 0x401234\n";
    // The filter matches a case-sensitive piece of the import's name: "GetTick" is found inside
    // kernel32.dll!GetTickCount, "USER32" in neither name. With no filter both imports are traced.
    Case cases[] = {
        {false, std::nullopt, ""},
        {true, std::nullopt, kernel_line + user_line},
        {true, std::string(""), kernel_line + user_line},
        {true, std::string("user32"), user_line},
        {true, std::string("GetTick"), kernel_line},
        {true, std::string("USER32"), ""},
    };
    for (const Case& c : cases) {
        ctx().trace = c.trace;
        ctx().trace_filter = c.filter;
        std::string out = captured_stdout([&] {
            for (uint32_t thunk : {kernel, user}) {
                push_call({0x1A, 0, 0x7F}, 0x401234);
                dispatch(ctx(), thunk);
            }
        });
        EXPECT_EQ(out, c.expected) << c.filter.value_or("(no filter)");
        // The filter decides only about printing; the handler has to run either way.
        EXPECT_EQ(ctx().eax, 7u);
        EXPECT_EQ(ctx().return_target, 0x401234u);
    }
}

TEST_F(DispatchTest, TraceSettingFromTheEnvironmentValue) {
    struct Case {
        std::optional<std::string> value;
        std::string expected;
    };
    uint32_t thunk = add_import_thunk(ctx(), "kernel32.dll!Sleep", record_call);
    // An unset value leaves tracing off and "1" traces everything, though Sleep's name has no 1 in
    // it. Other text becomes the filter, so "ddraw" silences this import.
    Case cases[] = {
        {std::nullopt, ""},
        {"1", "kernel32.dll!Sleep [0, 0, 0] from 0x0\n"},
        {"", "kernel32.dll!Sleep [0, 0, 0] from 0x0\n"},
        {"kernel32", "kernel32.dll!Sleep [0, 0, 0] from 0x0\n"},
        {"ddraw", ""},
    };
    for (const Case& c : cases) {
        apply_trace_setting(ctx(), c.value);
        std::string out = captured_stdout([&] {
            push_call({0, 0, 0}, 0);
            dispatch(ctx(), thunk);
        });
        EXPECT_EQ(out, c.expected) << c.value.value_or("(unset)");
    }
}

TEST_F(DispatchTest, WatchedRoutinePrintsItsFirstThreeCalls) {
    add(0x402000, f_returns_42);
    ctx().watched[0x402000] = "Render";
    float one = 1.0f;
    uint32_t one_bits;
    // Copies the bit pattern 0x3F800000; a cast would convert the value to the integer 1.
    std::memcpy(&one_bits, &one, 4);
    for (uint32_t i = 0; i < 9; ++i)
        write_u32(ctx(), 0x500000 + 4 * i, i);

    // The seven arguments print in hex and again as floats, where 0x70000000 is 2 to the 97th.
    // Only 0x500000 gets a pointer line. Its nine words are read after the call, so the first is
    // the callee's 0x11111111 and not the 0 stored by the loop above.
    std::string expected =
        "Render(0, 500000, 0, 0, 70000000, 3f800000, 0) floats (0.000, 0.000, 0.000, 0.000, "
        "158456325028528675187087900672.000, 1.000, 0.000)\n"
        "  = eax 2a st0 1.5000 top 0\n"
        "    [500000]: 11111111 1 2 3 4 5 6 7 8\n";
    for (int call = 1; call <= 4; ++call) {
        std::string out = captured_stdout([&] {
            push_call({0, 0x500000, 0, 0, 0x70000000, one_bits, 0}, 0);
            dispatch(ctx(), 0x402000);
        });
        EXPECT_EQ(out, call <= 3 ? expected : "") << "call " << call;
    }
    // Counting goes on after printing has stopped at three.
    EXPECT_EQ(ctx().watch_counts[0x402000], 4u);

    std::string direct = captured_stdout([&] {
        push_call({0, 0, 0, 0, 0, 0, 0}, 0);
        f_returns_42(ctx());
    });
    EXPECT_EQ(direct, "") << "a direct call doesn't pass the dispatcher";
}

TEST_F(DispatchTest, GameErrorLineRendersStringsAndNumbers) {
    const char* text = "Can't open file";
    for (std::size_t i = 0; i <= std::strlen(text); ++i)
        write_u8(ctx(), 0x401000 + uint32_t(i), uint8_t(text[i]));
    std::string long_text(100, 'x');
    // Sits just past the cut at 80 characters, so a limit one too long would show the Y.
    long_text[80] = 'Y';
    for (std::size_t i = 0; i < long_text.size(); ++i)
        write_u8(ctx(), 0x600000 + uint32_t(i), uint8_t(long_text[i]));
    write_u8(ctx(), 0x600000 + 100, 0);
    write_u8(ctx(), 0x6FFFFFF0, 0xE9); // Latin-1 e with acute
    write_u8(ctx(), 0x6FFFFFF1, 0);

    ctx().error_hook = 0x402000;
    ctx().entry_hook = true;
    // The return address gives the "from" part. 0x401000 and 0x6FFFFFF0 are read as strings, while
    // 0x3FFFFF below them and 0x70000000 above print as numbers.
    push_call({0x401000, 0x3FFFFF, 0x600000, 0x6FFFFFF0, 0x70000000}, 0x40ABCD);
    std::string out = captured_stdout([&] { enter_function(ctx(), 0x402000); });
    EXPECT_EQ(out, "game error from 0x40abcd: Can't open file | 0x3fffff | " +
                       std::string(80, 'x') + " | \xC3\xA9 | 0x70000000\n");

    // A function other than error_hook prints nothing but is still counted.
    std::string other = captured_stdout([&] { enter_function(ctx(), 0x402004); });
    EXPECT_EQ(other, "");
    EXPECT_EQ(ctx().entry_counts[0x402000], 1u);
    EXPECT_EQ(ctx().entry_counts[0x402004], 1u);
}

TEST_F(DispatchTest, LastThunkIsServed) {
    for (int i = 0; i < 3; ++i)
        add_import_thunk(ctx(), "a.dll!f", record_call);
    push_call({0, 0, 0}, 0x401000);
    // Thunks are numbered in the order they were added, so the third is 0xF0000002, the highest
    // index in range.
    dispatch(ctx(), 0xF0000002);
    EXPECT_EQ(ctx().return_target, 0x401000u);
}

using DispatchDeathTest = DispatchTest;

TEST_F(DispatchDeathTest, AddressWithoutCodeReportsTheStack) {
    push_call({0xA, 0xB}, 0x401234);
    EXPECT_DEATH(dispatch(ctx(), 0),
                 "no recompiled code at 0x00000000: discovery missed it \\(stack from esp "
                 "0x6ffefff4: 401234 a b 0 0 0 0 0 0 0 0 0\\)");
    EXPECT_DEATH(dispatch(ctx(), 0x401000), "no recompiled code at 0x00401000");
}

TEST_F(DispatchDeathTest, ThunkFailures) {
    add_import_thunk(ctx(), "kernel32.dll!GetVersion", nullptr);
    // With one thunk registered, index 1 is the first out of range; index 0 exists but has a null
    // handler.
    EXPECT_DEATH(dispatch(ctx(), 0xF0000001), "the len is 1 but the index is 1");
    EXPECT_DEATH(dispatch(ctx(), 0xF0000000),
                 "the runtime doesn't have kernel32.dll!GetVersion yet");
    // EXPECT_DEATH accepts any failing exit, so the status 101 needs its own check.
    EXPECT_EXIT(dispatch(ctx(), 0xF0000000), ::testing::ExitedWithCode(101), "GetVersion");
}

// If the handler were looked up before the trace line is printed, the caller and arguments of a
// missing import would be lost.
TEST_F(DispatchDeathTest, TraceLineComesBeforeTheMissingHandler) {
    add_import_thunk(ctx(), "kernel32.dll!GetVersion", nullptr);
    ctx().trace = true;
    push_call({1, 2, 3}, 0x401000);
    // The child's standard output goes to its standard error, so the order shows in one stream.
    EXPECT_DEATH(
        {
            dup2(2, 1);
            dispatch(ctx(), 0xF0000000);
        },
        "kernel32.dll!GetVersion \\[1, 2, 3\\] from 0x401000\n(.|\n)*the runtime doesn't have "
        "kernel32.dll!GetVersion yet");
}

TEST_F(DispatchDeathTest, ContractFailures) {
    EXPECT_DEATH(untranslated_instruction(ctx(), 0x401234, "Int3"),
                 "Int3 at 0x00401234 isn't translated yet");
    // Segment registers are numbered 0 to 5, so 6 is the first bad index.
    EXPECT_DEATH(load_segment(ctx(), 6, 0x2B), "the len is 6 but the index is 6");
    ctx().segment_bases[segment_ds] = 0x5000;
    ctx().selectors[segment_ds] = 0x24;
    EXPECT_DEATH(check_flat_ds(ctx(), 0x401010),
                 "DS has base 0x5000 \\(selector 0x24\\) at 0x401010, where code translated for "
                 "a flat DS runs next");
}

// Returning at all is the pass; a failed check would end the process.
TEST_F(DispatchTest, FlatDsCheckPassesWithBaseZero) {
    ctx().segment_bases[segment_ds] = 0;
    check_flat_ds(ctx(), 0x401010);
}

} // namespace
} // namespace recomp
