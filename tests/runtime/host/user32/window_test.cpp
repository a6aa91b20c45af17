// The window procedure calls and the one window: creation, activation, destruction, messages
// sent and dispatched, and guest procedures that come back into the pump.
#include "window_fixture.h"

#include "host/user32/window.h"

namespace recomp {
namespace {

using testing::events;
using testing::fake_now_ns;

class Window : public testing::WindowTest {};

constexpr uint32_t misbehaving_address = 0x00403000;
constexpr uint32_t caller_cleans_address = 0x00404000;

// Returns somewhere else than the pushed 0.
void misbehaving_procedure(CpuContext& context) {
    // The popped word is dropped and the 16 bytes of arguments are removed as stdcall asks, so the
    // return target is the one thing this procedure gets wrong.
    pop32(context);
    context.esp += 16;
    context.return_target = 0x1234;
    context.eax = 9;
}

// Removes only its return address, as a C-convention function would.
void caller_cleans_procedure(CpuContext& context) {
    // The four argument words stay on the stack; the test finds ESP lower by those 16 bytes.
    context.return_target = pop32(context);
    context.eax = 10;
}

TEST_F(Window, ProcedureCallsPutBackTheKeptRegistersAndLeaveEspToTheProcedure) {
    host->window_procedure = testing::window_procedure_address;
    host->main_window = 0x104;
    // The hook runs inside window_procedure, before it answers. It spoils ebx, edi, ebp and esi,
    // which the call has to put back, and ecx, which has to come through changed.
    testing::procedure_hook = [](CpuContext& context, uint32_t, uint32_t, uint32_t) {
        context.ebx = context.edi = context.ebp = context.esi = 0xBAD;
        context.ecx = 0xC0C0;
    };
    ctx().ebx = 1;
    ctx().edi = 2;
    ctx().ebp = 3;
    ctx().esi = 4;
    uint32_t esp = ctx().esp;
    // 0x477 is the fixture's 0x77 plus message 0x400; the event prints that message in decimal, as
    // 1024.
    EXPECT_EQ(call_window_procedure(ctx(), 0x400, 5, 6), 0x477u);
    EXPECT_EQ(events, (std::vector<std::string>{"window 0x104 1024 0x5 0x6"}));
    EXPECT_EQ((std::array{ctx().ebx, ctx().edi, ctx().ebp, ctx().esi}),
              (std::array<uint32_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(ctx().ecx, 0xC0C0u);
    EXPECT_EQ(ctx().esp, esp);
    EXPECT_EQ(ctx().return_target, 0u);

    ctx().functions.insert(caller_cleans_address, caller_cleans_procedure);
    host->window_procedure = caller_cleans_address;
    EXPECT_EQ(call_window_procedure(ctx(), 1, 0, 0), 10u);
    // ESP is left where the procedure put it: after a C-convention procedure it stands 16 bytes
    // lower, and the call doesn't correct that.
    EXPECT_EQ(ctx().esp, esp - 16);
}

TEST_F(Window, AProcedureThatGoesBackElsewhereIsReported) {
    ctx().functions.insert(misbehaving_address, misbehaving_procedure);
    host->window_procedure = misbehaving_address;
    uint32_t result = 0;
    std::string out =
        testing::captured_stdout([&] { result = call_window_procedure(ctx(), 1, 0, 0); });
    // A wrong return target is printed but doesn't void the call: the 9 in EAX is still answered.
    EXPECT_EQ(out, "0x403000, called by the runtime, went back to 0x1234 instead\n");
    EXPECT_EQ(result, 9u);
}

TEST_F(Window, WithoutAProcedureNothingIsCalled) {
    uint32_t esp = ctx().esp;
    EXPECT_EQ(call_window_procedure(ctx(), 1, 2, 3), 0u);
    EXPECT_EQ(ctx().esp, esp);
    // The window still opens, and dispatching answers 0.
    uint32_t window = user32("CreateWindowExA", {0, 0, 0, 0, 0, 0, 640, 480, 0, 0, 0, 0});
    EXPECT_EQ(window, 0x104u);
    // Twelve argument words and the return address: 4 * 12 + 4 = 52.
    EXPECT_EQ(esp_rise, 52u);
    queue_message(*host, wm_paint, 0, 0);
    EXPECT_EQ(user32("PeekMessageA", {msg, 0, 0, 0, 1}), 1u);
    EXPECT_EQ(user32("DispatchMessageA", {msg}), 0u);
    EXPECT_EQ(user32("SendMessageA", {window, 0x400, 0, 0}), 0u);
    EXPECT_EQ(guest_events(), std::vector<std::string>{});
    EXPECT_EQ(events[0], "open_video ");
}

TEST_F(Window, TheFirstCreateMakesTheOneWindow) {
    host->title = "Game Title";
    fill_guest(ctx(), create_struct_address, 0xEE, create_struct_size);
    uint32_t first = open_window(0x500);
    // The second create gets a handle of its own and little else: its menu 0x600 isn't kept,
    // GetMenu answers 0x500 for it too, and the events below hold one video opening and one
    // message 1 (WM_CREATE).
    uint32_t second = user32("CreateWindowExA", {0, 0, 0, 0, 0, 0, 8, 8, first, 0x600, 0, 0});
    EXPECT_EQ(first, 0x104u);
    EXPECT_EQ(second, 0x108u);
    EXPECT_EQ(host->main_window, first);
    EXPECT_EQ(host->main_menu, 0x500u);
    EXPECT_EQ(user32("GetMenu", {second}), 0x500u);
    EXPECT_EQ(events, (std::vector<std::string>{
                          "open_video Game Title",
                          fmt::format("window {:#x} 1 0x0 {:#x}", first, create_struct_address),
                      }));
}

TEST_F(Window, ShowingTheWindowActivatesItOnce) {
    uint32_t window = open_window();
    events.clear();
    EXPECT_EQ(user32("ShowWindow", {0x999, 1}), 0u);
    EXPECT_EQ(events, std::vector<std::string>{});
    EXPECT_EQ(user32("ShowWindow", {window, 0}), 0u);
    // The two calls are checked together: WM_SHOWWINDOW, WM_ACTIVATEAPP, WM_ACTIVATE and
    // WM_SETFOCUS must arrive once over the pair, in this order.
    EXPECT_EQ(user32("ShowWindow", {window, 1}), 0u);
    EXPECT_EQ(events, (std::vector<std::string>{
                          fmt::format("window {:#x} 24 0x1 0x0", window),
                          fmt::format("window {:#x} 28 0x1 0x0", window),
                          fmt::format("window {:#x} 6 0x1 0x0", window),
                          fmt::format("window {:#x} 7 0x0 0x0", window),
                      }));
    EXPECT_TRUE(host->window_shown);
}

TEST_F(Window, DestroyAndSendReachOnlyTheMainWindow) {
    uint32_t window = open_window();
    events.clear();
    EXPECT_EQ(user32("DestroyWindow", {0x999}), 0u);
    EXPECT_EQ(user32("SendMessageA", {0x999, 0x400, 1, 2}), 0u);
    EXPECT_EQ(events, std::vector<std::string>{});
    EXPECT_EQ(user32("SendMessageA", {window, 0x400, 1, 2}), 0x477u);
    // Destroying sends WM_DESTROY (2) and then WM_NCDESTROY (130) but leaves main_window set, so
    // GetActiveWindow still answers it.
    EXPECT_EQ(user32("DestroyWindow", {window}), 1u);
    EXPECT_EQ(events, (std::vector<std::string>{
                          fmt::format("window {:#x} 1024 0x1 0x2", window),
                          fmt::format("window {:#x} 2 0x0 0x0", window),
                          fmt::format("window {:#x} 130 0x0 0x0", window),
                      }));
    EXPECT_EQ(host->main_window, window) << "the window stays";
    EXPECT_EQ(user32("GetActiveWindow", {}), window);
}

TEST_F(Window, AProcedureMayPeekAndSendFromItsTimerMessage) {
    // The peeks inside the procedure store their message here, so the MSG being dispatched at msg
    // is left alone.
    constexpr uint32_t inner_msg = msg + 0x100;
    uint32_t window = open_window();
    user32("SetTimer", {window, 5, 10, 0});
    // The clock moves by exactly the timer's 10 ms, so GetMessageA has the timer message to hand
    // out. The key is queued after that call, which leaves it for the procedure's first peek.
    fake_now_ns += 10 * ms;
    EXPECT_EQ(user32("GetMessageA", {msg, 0, 0, 0}), 1u);
    queue_message(*host, wm_keydown, 'A', 0);
    std::vector<uint32_t> answers;
    // The hook holds references to this test's locals, so it must not run after the test; SetUp
    // clears it before the next one.
    testing::procedure_hook = [&](CpuContext&, uint32_t message, uint32_t, uint32_t) {
        // SendMessageA below enters the procedure, and so this hook, again with 0x401. Without
        // this return the hook would keep sending to itself.
        if (message != wm_timer)
            return;
        answers.push_back(user32("PeekMessageA", {inner_msg, 0, 0, 0, 1}));
        answers.push_back(read_msg(inner_msg).message);
        answers.push_back(user32("SendMessageA", {window, 0x401, 7, 8}));
        answers.push_back(user32("PeekMessageA", {inner_msg, 0, 0, 0, 1}));
    };
    events.clear();
    EXPECT_EQ(user32("DispatchMessageA", {msg}), 0x77u + wm_timer);
    // The first peek takes the key, the send answers 0x77 + 0x401 = 0x478, and the second peek
    // finds nothing left.
    EXPECT_EQ(answers, (std::vector<uint32_t>{1, wm_keydown, 0x478, 0}));
    EXPECT_EQ(guest_events(), (std::vector<std::string>{
                                  fmt::format("window {:#x} 275 0x5 0x0", window),
                                  fmt::format("window {:#x} 1025 0x7 0x8", window),
                              }));
    EXPECT_EQ(std::count(events.begin(), events.end(), "run_script"), 2);
    EXPECT_TRUE(host->message_queue.empty());
}

} // namespace
} // namespace recomp
