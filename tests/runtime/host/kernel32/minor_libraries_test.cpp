/*
 * Calls the small handlers for video drawing, image lists, DirectPlay, multimedia timers and audio
 * error text, and checks answers, host state and how many stack bytes each call removes. Flat
 * functions are looked up by DLL and name or ordinal, while COM methods are reached through the
 * object's vtable in guest memory and the dispatcher. Handles and import thunks accumulate in
 * shared state, so the expected values count from the first one seen in the test.
 */
#include "handler_fixture.h"

#include "cpu/translated.h"

namespace recomp {
namespace {

constexpr uint32_t result = 0x00100000;
constexpr uint32_t buffer = 0x00100100;

class MinorLibraries : public testing::HandlerTest {
protected:
    // A missing handler yields 0xDEADBEEF, which fails the caller's expectation instead of calling
    // through a null pointer.
    uint32_t lib(std::string_view dll, std::string_view name,
                 std::initializer_list<uint32_t> args) {
        HostHandler function = handler(dll, name);
        return function ? call(function, args) : 0xDEADBEEF;
    }

    // Calls method `slot` of a COM object through its vtable, as guest code does.
    uint32_t method(uint32_t object, uint32_t slot, std::initializer_list<uint32_t> args) {
        uint32_t thunk = read_u32(context, read_u32(context, object) + 4 * slot);
        std::vector<uint32_t> all{object};
        all.insert(all.end(), args.begin(), args.end());
        context.esp = stack_top;
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            push32(context, *it);
        uint32_t esp = context.esp;
        EXPECT_TRUE(call_dispatch(context, thunk, return_address));
        esp_rise = context.esp - (esp - 4);
        return context.eax;
    }
};

TEST_F(MinorLibraries, DrawDibAndImageListHandles) {
    uint32_t first = lib("msvfw32.dll", "DrawDibOpen", {});
    // Handles step by 4 from one counter that DrawDib and image lists share, which is why the
    // image list below gets first + 8.
    EXPECT_EQ(lib("msvfw32.dll", "DrawDibOpen", {}), first + 4);
    EXPECT_EQ(lib("msvfw32.dll", "DrawDibBegin", {first, 0, 0, 0, 0, 0, 0, 0}), 1u);
    // Closing succeeds even for a value that was never handed out as a handle.
    EXPECT_EQ(lib("msvfw32.dll", "DrawDibClose", {0x12345}), 1u);
    EXPECT_EQ(lib("comctl32.dll", "#17", {}), 0u);
    EXPECT_EQ(lib("comctl32.dll", "ImageList_Create", {16, 16, 0, 1, 1}), first + 8);
    // Five argument words and the return address: 5 * 4 + 4.
    EXPECT_EQ(esp_rise, 24u);
    EXPECT_EQ(lib("comctl32.dll", "ImageList_ReplaceIcon", {first + 8, 0xFFFFFFFF, 0}), 0u);
}

TEST_F(MinorLibraries, DrawDibDrawRaisesTheMenuRequestEvenForARefusedBitmap) {
    // A zeroed header has no bit count the drawing takes.
    HostHandler draw = handler("msvfw32.dll", "DrawDibDraw");
    // Cleared first, so that the flag can only have been raised by the draw call.
    host.menu_open_pending = false;
    fill_guest(context, buffer, 0, 40);
    EXPECT_EQ(call(draw, {0, 0, 0, 0, 640, 480, buffer, 0, 0, 0, 640, 480, 0}), 0u);
    EXPECT_TRUE(host.menu_open_pending);
    EXPECT_FALSE(host.ddraw.dib_frame);
}

TEST_F(MinorLibraries, DirectPlayFailsAndItsLobbyIsNotLobbied) {
    // A marker in the output word shows that the failing create call leaves it untouched.
    write_u32(context, result, 0x5A5A5A5A);
    EXPECT_EQ(lib("dplayx.dll", "#1", {0, result, 0}), 0x80004005u);
    EXPECT_EQ(read_u32(context, result), 0x5A5A5A5Au);
    EXPECT_EQ(lib("dplayx.dll", "#2", {0x00401000, 0}), 0x80004005u);

    std::size_t thunks_before = context.imports.size();
    EXPECT_EQ(lib("dplayx.dll", "#4", {0, result, 0, 0, 0}), 0u);
    uint32_t lobby = read_u32(context, result);
    EXPECT_EQ(lib("dplayx.dll", "#4", {0, result, 0, 0, 0}), 0u);
    uint32_t other = read_u32(context, result);
    EXPECT_NE(lobby, other);
    EXPECT_NE(read_u32(context, lobby), read_u32(context, other)) << "a new vtable every time";
    // Each lobby adds 16 thunks, one per vtable slot, so two lobbies add 32. The names carry the
    // byte offset of the slot: entry 12 is 12 * 4 = 0x30.
    ASSERT_EQ(context.imports.size(), thunks_before + 32);
    EXPECT_EQ(context.imports[thunks_before].name, "IDirectPlayLobby method 0x0");
    EXPECT_EQ(context.imports[thunks_before + 12].name, "IDirectPlayLobby method 0x30");
    EXPECT_EQ(context.imports[thunks_before].handler, nullptr);

    // Slots 0 to 2 of a COM vtable are QueryInterface, AddRef and Release. Release answers 0 but
    // the object is not torn down, so the AddRef after it still works.
    EXPECT_EQ(method(lobby, 2, {}), 0u);
    EXPECT_EQ(esp_rise, 8u);
    EXPECT_EQ(method(lobby, 1, {}), 1u) << "still usable after Release";
    EXPECT_EQ(method(lobby, 6, {0x00401000, 0, 0, 0}), 0u);
    EXPECT_EQ(esp_rise, 24u);
    // Size word and data are both marked, to show that the not-lobbied error returns without
    // changing either.
    write_u32(context, buffer, 64);
    write_u32(context, buffer + 4, 0x77777777);
    EXPECT_EQ(method(lobby, 8, {0, buffer + 4, buffer}), 0x8877042Eu);
    EXPECT_EQ(esp_rise, 20u);
    EXPECT_EQ(read_u32(context, buffer), 64u);
    EXPECT_EQ(read_u32(context, buffer + 4), 0x77777777u);
    // Slot 0 has a thunk but a null handler, so dispatching to it ends the process with the
    // method's name.
    EXPECT_DEATH(method(lobby, 0, {0, 0}),
                 "the runtime doesn't have IDirectPlayLobby method 0x0 yet");
}

TEST_F(MinorLibraries, MultimediaTimersComeAndGo) {
    uint32_t id = lib("winmm.dll", "timeSetEvent", {1000, 10, 0x00401000, 7, 1});
    EXPECT_EQ(esp_rise, 24u);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(host.timers.timer_list.size(), 1u);
    EXPECT_EQ(lib("winmm.dll", "timeKillEvent", {id}), 0u);
    EXPECT_EQ(esp_rise, 8u);
    // Killing a timer must take it off the host's list, not just answer 0.
    EXPECT_TRUE(host.timers.timer_list.empty());
}

TEST_F(MinorLibraries, AudioDllOffersTheErrorText) {
    EXPECT_NE(resolve_import("audio.dll", "mciGetErrorStringA"), nullptr);
    EXPECT_EQ(resolve_import("audio.dll", "mciGetErrorStringW"), nullptr);
}

} // namespace
} // namespace recomp
