/*
 * Checks the DirectDraw objects from the guest's side: vtable layout, stack clean-up, object
 * identity, surfaces, palettes, capabilities and mode enumeration. A test calls a slot through the
 * fixture, then compares eax, the guest memory the method wrote and the records in host->ddraw.
 * Mode enumeration runs the other way too, from the runtime back into a callback registered at a
 * guest address. That callback is a plain function, so its results and its answer live in
 * namespace variables that SetUp resets.
 */
#include "ddraw_fixture.h"

#include "host/mod/com.h"

#include <fmt/format.h>

#include <set>

namespace recomp {
namespace {

using testing::DirectDrawTest;

constexpr uint32_t e_fail = 0x80004005;
// A guest address, not a host pointer. SetUp enters record_mode under it in the function table, so
// a guest call to this address arrives there.
constexpr uint32_t callback = 0x00405000;

// The modes EnumDisplayModes reported: their bit counts, and what the callback answered.
std::vector<uint32_t> enumerated_bits;
uint32_t enumeration_answer = 1;

// Plays the part of a compiled guest function. On entry esp points at the return address, with the
// mode description's address just above it.
void record_mode(CpuContext& context) {
    uint32_t desc = read_u32(context, context.esp + 4);
    // The pixel format starts 72 bytes into the description, and its bit count is 12 bytes further
    // on.
    enumerated_bits.push_back(read_u32(context, desc + 72 + 12));
    EXPECT_EQ(read_u32(context, desc + 36), 0u) << "display modes have no pixels";
    // A stdcall callback removes its two arguments.
    context.return_target = read_u32(context, context.esp);
    // Twelve is the 4-byte return address plus two 4-byte arguments. The return address has to be
    // read before esp moves.
    context.esp += 12;
    context.eax = enumeration_answer;
}

class DirectDraw : public DirectDrawTest {
protected:
    // The base must run first, since it creates the context that the callback is registered in.
    // The two variables outlive a test, so they are reset here.
    void SetUp() override {
        DirectDrawTest::SetUp();
        ctx().functions.insert(callback, record_mode);
        enumerated_bits.clear();
        enumeration_answer = 1;
        dd = direct_draw();
    }

    // Sets just the first word of the interface id and leaves the other twelve bytes as they are
    // in scratch. It overwrites both scratch and the shared output word.
    uint32_t query(uint32_t object, uint32_t first_word) {
        write_u32(ctx(), scratch, first_word);
        EXPECT_EQ(call(object, "IDirectDraw", "QueryInterface", {scratch, out}), 0u);
        return read_u32(ctx(), out);
    }

    uint32_t dd = 0;
};

// Takes one live object of each interface and walks its vtable against the declared methods. The
// thunk's name proves the slot's position, the presence of a handler is compared with the list
// below, and a real call proves how much stack the method removes.
TEST_F(DirectDraw, EverySlotIsInHeaderOrderAndRemovesItsDeclaredArguments) {
    uint32_t iid = oracle().number("value IID_IDirectDraw.Data1");
    // Flipping one bit makes the id differ from IDirectDraw's own, which is what yields the second
    // interface.
    uint32_t dd2 = query(dd, iid ^ 1);
    uint32_t primary = surface(dd, 0, 0, 0, oracle().number("value DDSCAPS_PRIMARYSURFACE"));
    call(dd, "IDirectDraw", "CreatePalette", {0, 0, out, 0});
    // Read at once, because the clipper's address goes to the same output word.
    uint32_t palette = read_u32(ctx(), out);
    call(dd, "IDirectDraw", "CreateClipper", {0, out, 0});
    uint32_t clipper = read_u32(ctx(), out);
    const std::map<std::string, uint32_t> objects = {{"IDirectDraw", dd},
                                                     {"IDirectDraw2", dd2},
                                                     {"IDirectDrawSurface", primary},
                                                     {"IDirectDrawPalette", palette},
                                                     {"IDirectDrawClipper", clipper}};
    // The methods a game must be able to call; every other slot stops the game.
    const std::set<std::string> handled = {"IDirectDraw.QueryInterface",
                                           "IDirectDraw.AddRef",
                                           "IDirectDraw.Release",
                                           "IDirectDraw.CreateClipper",
                                           "IDirectDraw.CreatePalette",
                                           "IDirectDraw.CreateSurface",
                                           "IDirectDraw.EnumDisplayModes",
                                           "IDirectDraw.FlipToGDISurface",
                                           "IDirectDraw.GetCaps",
                                           "IDirectDraw.RestoreDisplayMode",
                                           "IDirectDraw.SetCooperativeLevel",
                                           "IDirectDraw.SetDisplayMode",
                                           "IDirectDraw.WaitForVerticalBlank",
                                           "IDirectDrawSurface.QueryInterface",
                                           "IDirectDrawSurface.AddRef",
                                           "IDirectDrawSurface.Release",
                                           "IDirectDrawSurface.Blt",
                                           "IDirectDrawSurface.BltFast",
                                           "IDirectDrawSurface.Flip",
                                           "IDirectDrawSurface.GetAttachedSurface",
                                           "IDirectDrawSurface.GetBltStatus",
                                           "IDirectDrawSurface.GetFlipStatus",
                                           "IDirectDrawSurface.GetPixelFormat",
                                           "IDirectDrawSurface.GetSurfaceDesc",
                                           "IDirectDrawSurface.IsLost",
                                           "IDirectDrawSurface.Lock",
                                           "IDirectDrawSurface.Restore",
                                           "IDirectDrawSurface.SetClipper",
                                           "IDirectDrawSurface.SetColorKey",
                                           "IDirectDrawSurface.SetPalette",
                                           "IDirectDrawSurface.Unlock",
                                           "IDirectDrawClipper.QueryInterface",
                                           "IDirectDrawClipper.AddRef",
                                           "IDirectDrawClipper.Release",
                                           "IDirectDrawClipper.SetHWnd",
                                           "IDirectDrawPalette.QueryInterface",
                                           "IDirectDrawPalette.AddRef",
                                           "IDirectDrawPalette.Release",
                                           "IDirectDrawPalette.GetEntries",
                                           "IDirectDrawPalette.SetEntries"};
    // Both DirectDraw interfaces share one set of names: IDirectDraw2.GetCaps is looked up as
    // IDirectDraw.GetCaps. A method that the second interface alone declares isn't in the set, so
    // its slot must have no handler.
    auto is_handled = [&](const std::string& interface_name, const std::string& method) {
        std::string key =
            (interface_name == "IDirectDraw2" ? "IDirectDraw" : interface_name) + "." + method;
        return handled.contains(key);
    };
    for (const auto& [interface_name, object] : objects) {
        SCOPED_TRACE(interface_name);
        uint32_t vtable = read_u32(ctx(), object);
        const auto& methods = oracle().methods.at(interface_name);
        // The two counts come from separate lines of the file. They must agree before the loop can
        // stand for the whole vtable.
        ASSERT_EQ(methods.size(), oracle().slots.at(interface_name));
        // One past the last slot is another interface's thunk or none.
        uint32_t past = read_u32(ctx(), vtable + 4 * static_cast<uint32_t>(methods.size()));
        // The word after the table may be anything, so it is range-checked before it serves as an
        // index into the imports.
        if (past >= thunk_base && past - thunk_base < ctx().imports.size())
            EXPECT_NE(ctx().imports[past - thunk_base].name,
                      fmt::format("{} method {:#x}", interface_name, 4 * methods.size()));
        for (const auto& [method, declared] : methods) {
            SCOPED_TRACE(method);
            uint32_t thunk = read_u32(ctx(), vtable + declared.offset);
            // This one has to stop the test, because a smaller value would wrap in the subtraction
            // that follows.
            ASSERT_GE(thunk, thunk_base);
            const ImportThunk& entry = ctx().imports.at(thunk - thunk_base);
            EXPECT_EQ(entry.name, fmt::format("{} method {:#x}", interface_name, declared.offset));
            EXPECT_EQ(entry.handler != nullptr, is_handled(interface_name, method));
            // Calling a slot without a handler ends the process, so for those the name is as far
            // as the check goes.
            if (entry.handler == nullptr)
                continue;
            // Every argument points at zeroed scratch memory, but where a method needs more.
            std::vector<uint32_t> args(declared.args - 1, scratch);
            // Cleared for each method, since the one before may have written its results there.
            fill_guest(ctx(), scratch, 0, 0x1000);
            if (method == "Blt")
                args = {0, 0, 0, 0, 0};
            // The third argument is the source surface and has to be a real one, so the primary is
            // copied onto the object under test.
            if (method == "BltFast")
                args = {0, 0, primary, 0, 0};
            // The callback is the last argument and gets called, so it must be an address that the
            // function table knows.
            if (method == "EnumDisplayModes")
                args.back() = callback;
            // The third argument is the bit depth. The scratch address would be no valid depth,
            // and 16 is one that the runtime takes.
            if (method == "SetDisplayMode")
                args[2] = 16;
            call_slot(object, declared.offset, args);
            // SetDisplayMode shows why both interfaces are walked: with four arguments it removes
            // 4 + 16 = 20 bytes on the first, and with six it removes 28 on the second.
            EXPECT_EQ(esp_rise, 4 + 4 * declared.args);
        }
    }
}

TEST_F(DirectDraw, AnUnhandledSlotStopsWithItsName) {
    // The death test runs the call in a child process, so the stop doesn't end the other tests.
    // Offset 0x30 is slot 12, counted from zero.
    EXPECT_DEATH(call(dd, "IDirectDraw", "GetDisplayMode", {scratch}),
                 "the runtime doesn't have IDirectDraw method 0x30 yet");
}

// The fixture has already made one object, so all the thunks should exist by now. Another
// DirectDraw object and a clipper from its own export must reuse them.
TEST_F(DirectDraw, VtablesAreBuiltOnceByWhicheverCreatorRunsFirst) {
    std::size_t thunks = ctx().imports.size();
    uint32_t vtable = read_u32(ctx(), dd);
    uint32_t second = direct_draw();
    EXPECT_NE(second, dd);
    EXPECT_EQ(read_u32(ctx(), second), vtable);
    // The same frame as in direct_draw, so the two arguments not written here sit where that
    // helper put its zeros.
    uint32_t esp = stack_top - 16;
    ctx().esp = esp;
    write_u32(ctx(), esp, return_address);
    write_u32(ctx(), esp + 8, out);
    DirectDrawCreateClipper(ctx());
    EXPECT_EQ(ctx().esp - esp, 16u);
    // The inner read gives the clipper's address and the outer one its first word, the vtable.
    EXPECT_EQ(read_u32(ctx(), read_u32(ctx(), out)), host->ddraw.clipper_vtable);
    EXPECT_EQ(ctx().imports.size(), thunks);
    // One thunk for each slot of the two DirectDraw interfaces, the surface, the clipper and the
    // palette, 99 in all. A method added to or dropped from an interface changes this sum.
    EXPECT_EQ(thunks, 23u + 24u + 36u + 9u + 7u);
}

TEST_F(DirectDraw, QueryInterfaceGivesTheSecondInterfaceAndBack) {
    uint32_t iid = oracle().number("value IID_IDirectDraw.Data1");
    // Asking an object for its own interface returns the same address, not a new object.
    EXPECT_EQ(query(dd, iid), dd);
    uint32_t dd2 = query(dd, 0x12345678);
    EXPECT_NE(dd2, dd);
    EXPECT_EQ(read_u32(ctx(), dd2), host->ddraw.ddraw2_vtable);
    // The second interface's SetDisplayMode takes refresh rate and flags too.
    EXPECT_EQ(call(dd2, "IDirectDraw2", "SetDisplayMode", {320, 200, 8, 70, 0}), 0u);
    // Six arguments with the object, 24 bytes, on top of the return address.
    EXPECT_EQ(esp_rise, 4u + 24u);
    // The change made through the second interface shows in the one host state that both share.
    EXPECT_EQ(host->screen_size.width, 320u);
    EXPECT_EQ(query(dd2, iid), dd2);
    // Surfaces answer themselves whatever is asked.
    uint32_t plain = surface(dd, 0, 4, 4, 0);
    // The helper uses IDirectDraw's offset even for a surface. That works because QueryInterface
    // is the first slot of every COM interface.
    EXPECT_EQ(query(plain, 0x11111111), plain);
}

TEST_F(DirectDraw, APrimaryAlwaysGetsOneBackSurfaceAndFlipSwapsTheirPixels) {
    uint32_t desc = scratch + 0x8000;
    write_u32(ctx(), desc + 20, 2); // two back buffers asked for
    uint32_t flags = oracle().number("value DDSD_BACKBUFFERCOUNT");
    uint32_t caps = oracle().number("value DDSCAPS_PRIMARYSURFACE");
    uint32_t primary = surface(dd, flags, 0, 0, caps);
    EXPECT_EQ(host->ddraw.primary_surface, primary);
    // Scratch is still zero here, so the capabilities asked for are empty.
    EXPECT_EQ(call(primary, "IDirectDrawSurface", "GetAttachedSurface", {scratch, out}), 0u);
    uint32_t back = read_u32(ctx(), out);
    ASSERT_NE(back, 0u);
    EXPECT_EQ(host->ddraw.surfaces.size(), 2u);
    // The chain ends at the back surface. The output word still held its address from the call
    // before, so the zero found next proves that a failed lookup clears it.
    EXPECT_EQ(call(back, "IDirectDrawSurface", "GetAttachedSurface", {scratch, out}), e_fail);
    EXPECT_EQ(read_u32(ctx(), out), 0u);

    // The pixel address is compared by two routes, the front's from GetSurfaceDesc and the back's
    // from Lock, which fill in the same field.
    uint32_t lp = oracle().number("offsetof DDSURFACEDESC.lpSurface");
    call(primary, "IDirectDrawSurface", "GetSurfaceDesc", {desc});
    uint32_t front_pixels = read_u32(ctx(), desc + lp);
    call(back, "IDirectDrawSurface", "Lock", {0, desc, 0, 0});
    uint32_t back_pixels = read_u32(ctx(), desc + lp);
    EXPECT_NE(front_pixels, back_pixels);

    // Both are set beforehand so that the flip can be seen to clear them: a flip drops the DrawDib
    // picture and resets the menu flag.
    host->ddraw.dib_frame.emplace(640 * 480);
    host->menu_command_chosen = true;
    uint64_t frames = host->ddraw.frame_counter;
    EXPECT_EQ(call(primary, "IDirectDrawSurface", "Flip", {0, 0}), 0u);
    EXPECT_EQ(host->ddraw.frame_counter, frames + 1);
    EXPECT_FALSE(host->ddraw.dib_frame);
    EXPECT_FALSE(host->menu_command_chosen);
    // The objects keep their addresses and trade pixel memory. If the primary had A and the back
    // B, the primary now reports B and the back A.
    call(primary, "IDirectDrawSurface", "GetSurfaceDesc", {desc});
    EXPECT_EQ(read_u32(ctx(), desc + lp), back_pixels);
    call(back, "IDirectDrawSurface", "GetSurfaceDesc", {desc});
    EXPECT_EQ(read_u32(ctx(), desc + lp), front_pixels);
}

// Makes one surface before and one after a change to 8 bits, then checks that each still describes
// itself in the depth it was created with.
TEST_F(DirectDraw, DepthChangesOnlyLaterSurfacesAndOtherDepthsAreRefused) {
    uint32_t before = surface(dd, 0, 10, 10, 0);
    // A refused depth must change nothing, so the width stays 640 and the depth 16 even though the
    // call asked for 800 x 600.
    EXPECT_EQ(call(dd, "IDirectDraw", "SetDisplayMode", {800, 600, 24}), e_fail);
    EXPECT_EQ(host->screen_size.width, 640u);
    EXPECT_EQ(host->ddraw.display_depth, 16u);
    EXPECT_EQ(call(dd, "IDirectDraw", "SetDisplayMode", {640, 480, 8}), 0u);
    uint32_t after = surface(dd, 0, 640, 10, 0);
    uint32_t desc = scratch + 0x100;
    uint32_t format = desc + oracle().number("offsetof DDSURFACEDESC.ddpfPixelFormat");
    struct Expected {
        uint32_t object, pitch, bits, flags, red;
    };
    // Ten pixels of two bytes give a pitch of 20, and 640 pixels of one byte give 640. The red
    // mask 0xF800 is the top five bits of a 16-bit pixel; a palette surface has no masks, so there
    // it is 0.
    for (auto [object, pitch, bits, flags, red] :
         {Expected{before, 20, 16, oracle().number("value DDPF_RGB"), 0xF800},
          Expected{after, 640, 8,
                   oracle().number("value DDPF_RGB") |
                       oracle().number("value DDPF_PALETTEINDEXED8"),
                   0}}) {
        // A filler other than zero shows up any field that the method fails to write, the expected
        // zeros included.
        fill_guest(ctx(), desc, 0xEE, 108);
        call(object, "IDirectDrawSurface", "GetSurfaceDesc", {desc});
        EXPECT_EQ(read_u32(ctx(), desc), oracle().number("sizeof DDSURFACEDESC"));
        EXPECT_EQ(read_u32(ctx(), desc + oracle().number("offsetof DDSURFACEDESC.lPitch")), pitch);
        EXPECT_EQ(
            read_u32(ctx(), desc + oracle().number("offsetof DDSURFACEDESC.dwBackBufferCount")),
            0u);
        EXPECT_EQ(read_u32(ctx(), format), oracle().number("sizeof DDPIXELFORMAT"));
        EXPECT_EQ(read_u32(ctx(), format + oracle().number("offsetof DDPIXELFORMAT.dwFlags")),
                  flags);
        EXPECT_EQ(read_u32(ctx(), format + oracle().number("offsetof DDPIXELFORMAT.dwRGBBitCount")),
                  bits);
        EXPECT_EQ(read_u32(ctx(), format + oracle().number("offsetof DDPIXELFORMAT.dwRBitMask")),
                  red);
        EXPECT_EQ(read_u32(ctx(), desc + oracle().number("offsetof DDSURFACEDESC.ddsCaps")), 0u);
        // GetPixelFormat writes the same 32 bytes.
        fill_guest(ctx(), scratch + 0x200, 0xEE, 32);
        call(object, "IDirectDrawSurface", "GetPixelFormat", {scratch + 0x200});
        // Compares all eight words with the format embedded in the surface description, which was
        // checked field by field above.
        for (uint32_t i = 0; i < 32; i += 4)
            EXPECT_EQ(read_u32(ctx(), scratch + 0x200 + i), read_u32(ctx(), format + i));
    }
}

TEST_F(DirectDraw, PaletteEntriesAreClippedToTheTableAndAnySurfaceSetsThePrimaryPalette) {
    uint32_t colours = scratch + 0x400;
    // The lowest byte of an entry is red, then green, then blue, and the top byte is dropped.
    // Entry 7 is 0xFF07F807 and is kept as 7, 248, 7.
    for (uint32_t i = 0; i < 256; ++i)
        write_u32(ctx(), colours + 4 * i, 0xFF000000 | i << 16 | (255 - i) << 8 | i);
    call(dd, "IDirectDraw", "CreatePalette", {0, colours, out, 0});
    uint32_t palette = read_u32(ctx(), out);
    auto& entries = host->ddraw.palettes.at(palette).entries;
    EXPECT_EQ(entries[7], (std::array<uint8_t, 3>{7, 248, 7}));

    uint32_t changes = scratch + 0x1000;
    // Change i is (3, 2, 1) times i + 1 in red, green, blue order, so each entry shows which
    // change it came from.
    for (uint32_t i = 0; i < 10; ++i)
        write_u32(ctx(), changes + 4 * i, 0x00010203 * (i + 1));
    // Ten entries from 250 would run to 259, so the first six are stored. Entry 255 gets the sixth
    // change, 6 * (3, 2, 1) = (18, 12, 6), and entry 249 keeps its old colour.
    call(palette, "IDirectDrawPalette", "SetEntries", {0, 250, 10, changes});
    EXPECT_EQ(entries[249], (std::array<uint8_t, 3>{249, 6, 249}));
    EXPECT_EQ(entries[250], (std::array<uint8_t, 3>{3, 2, 1}));
    EXPECT_EQ(entries[255], (std::array<uint8_t, 3>{18, 12, 6}));
    // A real copy, while entries refers to the live record, so the later comparison can detect a
    // change.
    auto kept = entries;
    // A start at or past the end changes nothing. The second start, 0xFFFFFFF0, is -16 as a signed
    // number and would slip under a signed upper bound.
    call(palette, "IDirectDrawPalette", "SetEntries", {0, 256, 10, changes});
    call(palette, "IDirectDrawPalette", "SetEntries", {0, 0xFFFFFFF0, 10, changes});
    EXPECT_EQ(entries, kept);

    fill_guest(ctx(), scratch, 0xEE, 16);
    // Two entries are left from 254, so eight bytes are written and the filler after them must
    // survive. The unused top byte of each entry reads back as zero.
    call(palette, "IDirectDrawPalette", "GetEntries", {0, 254, 10, scratch});
    EXPECT_EQ(read_u32(ctx(), scratch), 0x050A0Fu);
    EXPECT_EQ(read_u32(ctx(), scratch + 4), 0x060C12u);
    EXPECT_EQ(read_u32(ctx(), scratch + 8), 0xEEEEEEEEu) << "stops at the palette's end";

    uint32_t offscreen = surface(dd, 0, 8, 8, 0);
    // The surface is not the primary, yet the palette becomes the primary's.
    call(offscreen, "IDirectDrawSurface", "SetPalette", {palette});
    EXPECT_EQ(host->ddraw.primary_palette, palette);
    EXPECT_EQ(palette_rgb(host->ddraw)[250], (std::array<uint8_t, 3>{3, 2, 1}));
    // A null palette leaves the current one in place.
    call(offscreen, "IDirectDrawSurface", "SetPalette", {0});
    EXPECT_EQ(host->ddraw.primary_palette, palette);
}

TEST_F(DirectDraw, ColourKeyIsTheLowSixteenBitsOfTheLowValue) {
    uint32_t plain = surface(dd, 0, 8, 8, 0);
    // The low value is the first word of the key. Its upper half, 0x0012, is dropped and 0xABCD
    // remains.
    write_u32(ctx(), scratch, 0x0012ABCD);
    call(plain, "IDirectDrawSurface", "SetColorKey", {8, scratch});
    EXPECT_EQ(host->ddraw.surfaces.at(plain).color_key, 0xABCDu);
    // A null key pointer must not clear the key that was set before.
    call(plain, "IDirectDrawSurface", "SetColorKey", {8, 0});
    EXPECT_EQ(host->ddraw.surfaces.at(plain).color_key, 0xABCDu);
}

TEST_F(DirectDraw, MethodsNeedingARecordStopOnAnUnknownObject) {
    // The object has a valid surface vtable, so the call reaches the method, but it has no entry
    // among host->ddraw.surfaces. The method has to stop with the address instead of working on a
    // made-up record.
    uint32_t stranger = new_com_object(ctx(), host->ddraw.surface_vtable);
    EXPECT_DEATH(call(stranger, "IDirectDrawSurface", "Flip", {0, 0}),
                 fmt::format("no surface at {:#x}", stranger));
    EXPECT_DEATH(call(stranger, "IDirectDrawSurface", "Lock", {0, scratch, 0, 0}),
                 fmt::format("no surface at {:#x}", stranger));
}

TEST_F(DirectDraw, GetCapsZeroesNoFurtherThanTheLargestRecord) {
    uint32_t dx7 = oracle().number("sizeof DDCAPS_DX7");
    ASSERT_EQ(dx7, 380u);
    uint32_t caps = scratch + 0x2000;
    uint32_t expected_caps =
        oracle().number("value DDCAPS_BLT") | oracle().number("value DDCAPS_BLTCOLORFILL");
    // The caller's size field says how far to clear, up to 380 bytes. Size 4 clears nothing from
    // byte 8 on, though the capability word is still written, and 0xFFFFFFFF stops at byte 380.
    for (uint32_t size : {4u, oracle().number("sizeof DDCAPS_DX3"), dx7, 0xFFFFFFFFu}) {
        SCOPED_TRACE(size);
        fill_guest(ctx(), caps, 0xEE, 0x400);
        // Written after the filler, which would otherwise replace the size that the method reads.
        write_u32(ctx(), caps, size);
        EXPECT_EQ(call(dd, "IDirectDraw", "GetCaps", {caps, 0}), 0u);
        EXPECT_EQ(read_u32(ctx(), caps), size);
        EXPECT_EQ(read_u32(ctx(), caps + oracle().number("offsetof DDCAPS_DX7.dwCaps")),
                  expected_caps);
        uint32_t zeroed_to = std::min(size, dx7);
        // Starts at 8 because the first two words, the size and the capabilities, were checked
        // above.
        for (uint32_t at = 8; at < 0x400; ++at)
            ASSERT_EQ(read_u8(ctx(), caps + at), at < zeroed_to ? 0 : 0xEE) << at;
    }
}

// Runs the enumeration twice, first with a callback that cancels and then with one that carries
// on, and looks at the heap after each.
TEST_F(DirectDraw, EnumDisplayModesStopsWhenCancelledAndFreesItsBlock) {
    uint32_t cancel = oracle().number("value DDENUMRET_CANCEL");
    for (uint32_t answer : {cancel, 1u}) {
        // Emptied for each round, or the second list would begin with the mode from the first.
        enumerated_bits.clear();
        enumeration_answer = answer;
        EXPECT_EQ(call(dd, "IDirectDraw", "EnumDisplayModes", {0, 0, 0x77, callback}), 0u);
        // The object and four arguments take 20 bytes, and the return address 4 more.
        EXPECT_EQ(esp_rise, 24u);
        // Freed, and taken again by the next enumeration.
        EXPECT_EQ(host->heap_free_lists[112].size(), 1u);
        // The 8-bit mode is reported first, so cancelling there means that the 16-bit one is never
        // seen.
        if (answer == cancel)
            EXPECT_EQ(enumerated_bits, (std::vector<uint32_t>{8}));
        else
            EXPECT_EQ(enumerated_bits, (std::vector<uint32_t>{8, 16}));
    }
}

} // namespace
} // namespace recomp
