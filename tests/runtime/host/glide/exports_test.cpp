/*
 * Drives the Glide export handlers the way a guest call does and checks what each leaves behind.
 * Most tests go through call(), which lays the arguments on the guest stack, runs the handler and
 * returns eax; the test then looks at guest memory or at glide().render. host->glide stays empty
 * until open(), and several tests run the same call before and after it, since a handler must cope
 * with both. The name lookup and linear fog tests need no host state and call the functions
 * directly.
 */
#include "glide_fixture.h"

#include "host/glide/vertices.h"

#include <array>
#include <cmath>
#include <functional>
#include <limits>

namespace recomp {
namespace {

using testing::GlideTest;

TEST(GlideNames, OnlyTheLastAtSignAndAMultipleOfFourUpTo64MakeAStub) {
    struct Case {
        const char* name;
        // Only the sign matters in this test. The number of bytes really popped is checked by
        // call(), which reads it from the name.
        int removes; // -1: no handler
    };
    // The count is the text after the last '@': "a@b@12" gives 12, while "x@4@" leaves nothing to
    // parse. A plus sign and leading zeros are accepted; a minus sign or a space is not. The two
    // ten-digit counts guard against 32-bit wrapping: 4294967296 would become 0, and 4294967292 is
    // a multiple of four that only the upper bound rejects.
    const Case cases[] = {
        {"_grUnknown@0", 0},
        {"_grUnknown@64", 64},
        {"_grUnknown@+8", 8},
        {"_grUnknown@008", 8},
        {"a@b@12", 12},
        {"x@4@", -1},
        {"_grUnknown@66", -1},
        {"_grUnknown@68", -1},
        {"_grUnknown@", -1},
        {"_grUnknown", -1},
        {"_grUnknown@+", -1},
        {"_grUnknown@-4", -1},
        {"_grUnknown@ 4", -1},
        {"_grUnknown@4294967296", -1},
        {"_grUnknown@4294967292", -1},
        {"_grsstwinopen@28", 0},
    };
    for (const Case& c : cases) {
        HostHandler handler = glide_export(c.name);
        EXPECT_EQ(handler != nullptr, c.removes >= 0) << c.name;
    }
    // The case-folded real name is no export of its own: it is the stub for 28.
    EXPECT_NE(glide_export("_grsstwinopen@28"), glide_export("_grSstWinOpen@28"));
}

// The '@' matters to the tests as well: call() and the register test take the argument size from
// the digits behind it.
TEST(GlideNames, TheTableHoldsTheFiftyDecoratedNames) {
    auto names = glide_export_names();
    EXPECT_EQ(names.size(), 50u);
    for (std::string_view name : names) {
        EXPECT_EQ(name.front(), '_') << name;
        EXPECT_NE(name.find('@'), std::string_view::npos) << name;
    }
}

// Everything a handler must leave alone.
struct Untouched {
    // Eax, esp and return_target are left out on purpose, because a handler answers and returns
    // through them.
    uint32_t ecx, edx, ebx, ebp, esi, edi, eflags_extra;
    std::array<uint8_t, 6> flags;
    std::array<double, 8> fpu_stack;
    uint64_t fpu_top;
    uint16_t fpu_control;
    std::array<uint8_t, 4> fpu_condition;
    uint8_t parity_byte;
    std::array<uint16_t, 6> selectors;
    std::array<uint32_t, 6> segment_bases;

    // The braces fill the members by position, so a field added to or moved in the struct needs
    // the same change here.
    static Untouched of(const CpuContext& c) {
        return {c.ecx,          c.edx,
                c.ebx,          c.ebp,
                c.esi,          c.edi,
                c.eflags_extra, {c.cf, c.zf, c.sf, c.of, c.df, c.interrupts_off},
                c.fpu_stack,    c.fpu_top,
                c.fpu_control,  c.fpu_condition,
                c.parity_byte,  c.selectors,
                c.segment_bases};
    }
    // The comparison goes member by member and compares doubles by value, so a NaN on the FPU
    // stack would make two identical snapshots unequal. scramble() therefore uses ordinary
    // numbers.
    bool operator==(const Untouched&) const = default;
};

class GlideExports : public GlideTest {
protected:
    // Gives each general register its own pattern, so that a cleared or swapped one shows up in
    // the snapshot. Eax gets a nonzero value because a stub must write 0 there; without it, a stub
    // that never touched eax could pass. Fields not set here keep their earlier values and are
    // still compared.
    void scramble() {
        CpuContext& c = ctx();
        c.ecx = 0x11111111;
        c.edx = 0x22222222;
        c.ebx = 0x33333333;
        c.ebp = 0x44444444;
        c.esi = 0x55555555;
        c.edi = 0x66666666;
        c.cf = c.zf = c.sf = 1;
        c.of = c.df = 0;
        c.fpu_stack = {1.5, -2.5, 3.25, 4, 5, 6, 7, 8};
        c.fpu_top = 5;
        c.fpu_control = 0x037F;
        c.fpu_condition = {1, 0, 1, 0};
        c.parity_byte = 0x5A;
        c.eax = 0xDEADBEEF;
    }
};

TEST_F(GlideExports, EveryExportAndStubTouchesOnlyEaxEspAndTheReturnTarget) {
    open();
    // Every argument points at zeroed scratch memory, which each handler can read or write.
    std::vector<std::string> names(glide_export_names().begin(), glide_export_names().end());
    // Adds seventeen made-up names, one for each allowed stub size from 0 to 64 bytes.
    for (uint32_t bytes = 0; bytes <= 64; bytes += 4)
        names.push_back("_grNotInTheTable@" + std::to_string(bytes));
    for (const std::string& name : names) {
        uint32_t bytes = static_cast<uint32_t>(std::stoul(name.substr(name.rfind('@') + 1)));
        scramble();
        // The snapshot has to fall between scramble() and call(). Of the registers, call() itself
        // sets only esp and return_target, which the snapshot does not hold, so a difference can
        // only come from the handler.
        Untouched before = Untouched::of(ctx());
        call(name, std::vector<uint32_t>(bytes / 4, scratch));
        EXPECT_TRUE(Untouched::of(ctx()) == before) << name;
        // Real exports have differing results, so only the stubs are held to an answer of 0.
        if (name.starts_with("_grNotInTheTable"))
            EXPECT_EQ(ctx().eax, 0u) << name;
    }
}

TEST_F(GlideExports, AnswersWithTheDocumentedResults) {
    struct Case {
        const char* name;
        // Counted in 32-bit words, a quarter of the number in the name: "@12" takes 3.
        uint32_t args;
        uint32_t result;
    };
    const Case cases[] = {
        {"_grSstScreenWidth@0", 0, 640},
        {"_grSstScreenHeight@0", 0, 480},
        {"_grTexMinAddress@4", 1, 0},
        {"_grTexMaxAddress@4", 1, 0x400000},
        {"_guTexMemQueryAvail@4", 1, 0x400000},
        {"_grBufferClear@12", 3, 0},
        {"_grClipWindow@16", 4, 0},
        {"_guTexMemReset@0", 0, 0},
    };
    // The closed pass must come first, since open() creates the state that the second pass runs
    // with. Both passes expect the same answers.
    for (bool opened : {false, true}) {
        if (opened)
            open();
        for (const Case& c : cases)
            EXPECT_EQ(call(c.name, std::vector<uint32_t>(c.args, 0)), c.result) << c.name;
    }
}

TEST_F(GlideExports, TheQueriesAnswerTheSameOpenOrClosed) {
    for (bool opened : {false, true}) {
        if (opened)
            open();
        // The filler makes words that a query did not write recognisable. It is laid down afresh
        // in each pass, so the second cannot pass on results of the first.
        fill_guest(ctx(), scratch, 0xAA, 64);
        EXPECT_EQ(call("_grSstQueryBoards@4", {scratch}), 1u);
        EXPECT_EQ(read_u32(ctx(), scratch), 1u);
        // The word after the board count still holds the filler, so this query writes four bytes
        // and no more.
        EXPECT_EQ(read_u32(ctx(), scratch + 4), 0xAAAAAAAAu);
        EXPECT_EQ(call("_grSstQueryHardware@4", {scratch}), 1u);
        // Eight words are written; the ninth, at offset 32, must still be filler.
        const uint32_t words[] = {1, 0, 4, 2, 1, 0, 1, 4, 0xAAAAAAAA};
        for (uint32_t i = 0; i < std::size(words); ++i)
            EXPECT_EQ(read_u32(ctx(), scratch + 4 * i), words[i]) << i << " open " << opened;
    }
}

TEST_F(GlideExports, SettersStoreWhatTheyAreGiven) {
    struct Case {
        const char* name;
        std::vector<uint32_t> args;
        // Edits a default RenderState into the expected one. The whole state is compared
        // afterwards, so a setter that also disturbs another field fails.
        std::function<void(RenderState&)> expect;
    };
    auto f = float_bits;
    // Clip edges are read as signed and limited one by one to 640x480: -5 becomes 0 and 700
    // becomes 640, while a right edge of -1 becomes 0 even though the left edge is 10. The alpha
    // reference keeps its low byte, so 0x1FF gives 255. Flags accept any nonzero value, as with
    // clamp mode 3. Cases with an empty lambda must leave the default state as it is.
    const Case cases[] = {
        {"_grClipWindow@16",
         {static_cast<uint32_t>(-5), static_cast<uint32_t>(-5), 700, 500},
         [](RenderState& s) {
             s.clip = {0, 0, 640, 480};
         }},
        {"_grClipWindow@16",
         {10, 20, static_cast<uint32_t>(-1), 30},
         [](RenderState& s) {
             s.clip = {10, 20, 0, 30};
         }},
        {"_grColorCombine@20",
         {4, 3, 2, 1, 7},
         [](RenderState& s) {
             s.color_combine = {4, 3, 2, 1, true};
         }},
        {"_grAlphaCombine@20",
         {9, 8, 7, 6, 0},
         [](RenderState& s) {
             s.alpha_combine = {9, 8, 7, 6, false};
         }},
        {"_guColorCombineFunction@4",
         {5},
         [](RenderState& s) {
             s.color_combine = {3, 1, 1, 1, false};
         }},
        {"_guColorCombineFunction@4",
         {0x7FFFFFFF},
         [](RenderState& s) {
             s.color_combine = {3, 8, 0, 1, false};
         }},
        {"_grAlphaBlendFunction@16",
         {1, 5, 9, 9},
         [](RenderState& s) {
             s.blend_source = 1;
             s.blend_destination = 5;
         }},
        {"_grAlphaTestFunction@4", {3}, [](RenderState& s) { s.alpha_test = 3; }},
        {"_grAlphaTestReferenceValue@4",
         {0x1FF},
         [](RenderState& s) { s.alpha_reference = 255.0f; }},
        {"_grChromakeyMode@4", {2}, [](RenderState& s) { s.chroma_enabled = true; }},
        {"_grChromakeyValue@4", {0x12345678}, [](RenderState& s) { s.chroma_key = 0x12345678; }},
        {"_grConstantColorValue@4",
         {0x80402010},
         [](RenderState& s) { s.constant_color = 0x80402010; }},
        {"_grCullMode@4", {2}, [](RenderState& s) { s.cull_mode = 2; }},
        {"_grDepthBufferMode@4", {1}, [](RenderState& s) { s.depth_mode = 1; }},
        {"_grDepthBufferFunction@4", {6}, [](RenderState& s) { s.depth_function = 6; }},
        {"_grDepthMask@4", {1}, [](RenderState& s) { s.depth_mask = true; }},
        {"_grColorMask@8", {0, 1}, [](RenderState& s) { s.color_mask = false; }},
        {"_grFogMode@4", {6}, [](RenderState& s) { s.fog_mode = 6; }},
        {"_grFogColorValue@4", {0x00ABCDEF}, [](RenderState& s) { s.fog_color = 0x00ABCDEF; }},
        {"_grTexFilterMode@12", {0, 0, 0}, [](RenderState& s) { s.bilinear = false; }},
        {"_grTexFilterMode@12", {0, 0, 1}, [](RenderState&) {}},
        {"_grTexClampMode@12", {0, 1, 0}, [](RenderState& s) { s.clamp_s = true; }},
        {"_grTexClampMode@12", {0, 0, 3}, [](RenderState& s) { s.clamp_t = true; }},
        {"_guFogGenerateLinear@12", {scratch, f(1), f(2)}, [](RenderState&) {}},
    };
    for (const Case& c : cases) {
        // Each case starts closed. The first call must answer 0 without creating the state, and
        // the open() after it supplies fresh defaults, so nothing carries over from the previous
        // case.
        host->glide.reset();
        EXPECT_EQ(call(c.name, c.args), 0u) << c.name;
        EXPECT_FALSE(host->glide) << c.name;
        open();
        RenderState expected;
        c.expect(expected);
        EXPECT_EQ(call(c.name, c.args), 0u) << c.name;
        EXPECT_TRUE(glide().render == expected) << c.name;
    }
}

TEST_F(GlideExports, TheFogTableIsReadEvenWhenClosed) {
    // The largest entry is 3 * 63 = 189, so no value wraps in its byte.
    for (uint32_t i = 0; i < 64; ++i)
        write_u8(ctx(), scratch + i, static_cast<uint8_t>(3 * i));
    call("_grFogTable@4", {scratch});
    EXPECT_FALSE(host->glide);
    open();
    // The table has to be sent again, because the call made while closed had no state to store it
    // in.
    call("_grFogTable@4", {scratch});
    for (uint32_t i = 0; i < 64; ++i)
        EXPECT_EQ(glide().render.fog_table[i], 3 * i);
}

TEST(GlideFog, LinearTableFollowsTheTableDepths) {
    auto table = linear_fog_table(0.0f, 64.0f);
    // Entries 0, 1, 4, 16 and 24 stand for depths 1, 8/7, 2, 16 and 64.
    EXPECT_EQ(table[0], 3);
    // Entries are the depth's share of the span times 255, rounded down: 8/7 of 64 gives 4.55 and
    // so 4, and 16 of 64 gives 63.75 and so 63. Depths past the far bound stay at 255.
    EXPECT_EQ(table[1], 4);
    EXPECT_EQ(table[4], 7);
    EXPECT_EQ(table[16], 63);
    EXPECT_EQ(table[24], 255);
    EXPECT_EQ(table[63], 255);
    for (std::size_t i = 1; i < table.size(); ++i)
        EXPECT_GE(table[i], table[i - 1]) << i;
}

TEST(GlideFog, AnUndefinedFractionWritesZero) {
    float nan = std::numeric_limits<float>::quiet_NaN();
    // near = far = 1: entry 0 gives 0 / 0.
    EXPECT_EQ(linear_fog_table(1.0f, 1.0f)[0], 0);
    // A NaN in either bound spoils the fraction of every entry, not just the first.
    for (auto [near_depth, far_depth] : {std::pair{nan, 10.0f}, {0.0f, nan}, {nan, nan}}) {
        auto table = linear_fog_table(near_depth, far_depth);
        for (uint8_t byte : table)
            EXPECT_EQ(byte, 0);
    }
    // An infinite span clamps instead.
    auto wide = linear_fog_table(0.0f, std::numeric_limits<float>::infinity());
    EXPECT_EQ(wide[63], 0);
}

TEST_F(GlideExports, GuFogGenerateLinearWritesTheGuestTable) {
    // Fills 80 bytes, more than the 64 of the table, so that a write past its end would be seen at
    // byte 64.
    fill_guest(ctx(), scratch, 0xCC, 80);
    call("_guFogGenerateLinear@12", {scratch, float_bits(1.0f), float_bits(256.0f)});
    auto expected = linear_fog_table(1.0f, 256.0f);
    for (uint32_t i = 0; i < 64; ++i)
        EXPECT_EQ(read_u8(ctx(), scratch + i), expected[i]) << i;
    EXPECT_EQ(read_u8(ctx(), scratch + 64), 0xCC);
}

TEST_F(GlideExports, AllocationsCountFromZeroAgainAfterAReset) {
    std::vector<uint32_t> args{0, 0, 0, 0, 10, 0, 8, 0, 3, 1, 0, 0, 1, 0, 0};
    // While closed, the call answers 0 but records nothing, which the empty list after open()
    // confirms.
    EXPECT_EQ(call("_guTexAllocateMemory@60", args), 0u);
    open();
    EXPECT_TRUE(glide().allocations.empty());
    EXPECT_EQ(call("_guTexAllocateMemory@60", args), 0u);
    EXPECT_EQ(call("_guTexAllocateMemory@60", args), 1u);
    // Counting the argument words from 0, word 4 is the format, 6 and 7 the small and large LOD, 8
    // the aspect, 9 and 10 the clamp flags and 12 the filter. The reference is used only before
    // the reset below, which discards the allocations.
    const TextureAllocation& first = glide().allocations[0];
    EXPECT_EQ(first.small_lod, 8u);
    EXPECT_EQ(first.large_lod, 0u);
    EXPECT_EQ(first.aspect, 3u);
    EXPECT_EQ(first.format, 10u);
    EXPECT_TRUE(first.clamp_s);
    EXPECT_FALSE(first.clamp_t);
    EXPECT_TRUE(first.bilinear);
    call("_guTexMemReset@0");
    EXPECT_EQ(call("_guTexAllocateMemory@60", args), 0u);
}

TEST_F(GlideExports, GuTexSourceTakesTheAllocationsModesAndIgnoresUnknownIds) {
    open();
    std::vector<uint32_t> args{0, 0, 0, 0, 10, 0, 8, 0, 3, 0, 1, 0, 0, 0, 0};
    call("_guTexAllocateMemory@60", args);
    // Only id 0 has been allocated, so id 1 must change neither the source nor the modes.
    call("_guTexSource@4", {1});
    EXPECT_FALSE(glide().texture_source);
    EXPECT_TRUE(glide().render == RenderState{});
    call("_guTexSource@4", {0});
    // Allocation 0 is selected under the key 0x80000000, whereas _grTexSource uses the address it
    // is given as the key.
    EXPECT_EQ(glide().texture_source, 0x80000000u);
    EXPECT_FALSE(glide().render.clamp_s);
    EXPECT_TRUE(glide().render.clamp_t);
    EXPECT_FALSE(glide().render.bilinear);
    call("_grTexSource@16", {0, 0x1234, 0, 0});
    EXPECT_EQ(glide().texture_source, 0x1234u);
}

TEST_F(GlideExports, DrawsBeforeOpeningReadTheVerticesAndQueueNothing) {
    vertex(scratch, 0, 0);
    vertex(scratch + 60, 10, 0);
    vertex(scratch + 120, 0, 10);
    call("_grDrawTriangle@12", {scratch, scratch + 60, scratch + 120});
    call("_grDrawPolygonVertexList@8", {3, scratch});
    EXPECT_FALSE(host->glide);
    open();
    // Three vertices make one triangle, so a count of 1 also shows that the two draws made while
    // closed left nothing behind.
    call("_grDrawPolygonVertexList@8", {3, scratch});
    EXPECT_EQ(glide().triangles.size(), 1u);
}

} // namespace
} // namespace recomp
