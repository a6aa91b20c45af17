// The string instructions against the processor's own, run on host buffers with CLD and STD,
// plus the stack and window rules that the processor can't show.
#include "cpu/instructions.h"
#include "guest_fixture.h"

#include <algorithm>
#include <random>
#include <string>

namespace recomp::testing {
namespace {

// Runs each string instruction twice on equal bytes, once on the host processor and once through
// the emulated services, then compares registers, flags and memory. The assembly wrappers carry
// registers in and out through this struct, a table pairs each wrapper with its operation, and
// compare_with_processor sets up both sides from one Layout. The sweeps build the layouts, while
// the later tests use fixed numbers for stops, segment bases, address wrap, the VGA window and
// PUSHAD. Both sides must start from equal memory, registers and flags, or a difference would say
// nothing about the instruction.
struct Hardware {
    uint64_t rsi = 0;
    uint64_t rdi = 0;
    uint64_t rcx = 0;
    uint64_t rax = 0;
    bool df = false;
    uint8_t cf = 0, zf = 0, sf = 0, of = 0, pf = 0;
};

// One function per instruction form. The flags are read with SETcc rather than PUSHF so that
// nothing is written below the stack pointer; CLD always ends the sequence.
#define HARDWARE_STRING(name, instruction)                                                         \
    void name(Hardware& h) {                                                                       \
        if (h.df) {                                                                                \
            asm volatile("std\n\t" instruction "\n\t"                                              \
                         "setc %[cf]\n\tsetz %[zf]\n\tsets %[sf]\n\tseto %[of]\n\tsetp %[pf]"      \
                         "\n\tcld"                                                                 \
                         : "+S"(h.rsi), "+D"(h.rdi), "+c"(h.rcx), "+a"(h.rax), [cf] "=m"(h.cf),    \
                           [zf] "=m"(h.zf), [sf] "=m"(h.sf), [of] "=m"(h.of), [pf] "=m"(h.pf)      \
                         :                                                                         \
                         : "memory", "cc");                                                        \
        } else {                                                                                   \
            asm volatile("cld\n\t" instruction "\n\t"                                              \
                         "setc %[cf]\n\tsetz %[zf]\n\tsets %[sf]\n\tseto %[of]\n\tsetp %[pf]"      \
                         : "+S"(h.rsi), "+D"(h.rdi), "+c"(h.rcx), "+a"(h.rax), [cf] "=m"(h.cf),    \
                           [zf] "=m"(h.zf), [sf] "=m"(h.sf), [of] "=m"(h.of), [pf] "=m"(h.pf)      \
                         :                                                                         \
                         : "memory", "cc");                                                        \
        }                                                                                          \
    }

// Flags before each instruction are set by a compare of known values, so that the forms that
// leave flags alone (and repeats with ECX = 0) are compared too.
HARDWARE_STRING(hw_movsb, "cmp %%rcx, %%rcx\n\tmovsb")
HARDWARE_STRING(hw_movsw, "cmp %%rcx, %%rcx\n\tmovsw")
HARDWARE_STRING(hw_movsd, "cmp %%rcx, %%rcx\n\tmovsl")
HARDWARE_STRING(hw_rep_movsb, "cmp %%rcx, %%rcx\n\trep movsb")
HARDWARE_STRING(hw_rep_movsw, "cmp %%rcx, %%rcx\n\trep movsw")
HARDWARE_STRING(hw_rep_movsd, "cmp %%rcx, %%rcx\n\trep movsl")
HARDWARE_STRING(hw_stosb, "cmp %%rcx, %%rcx\n\tstosb")
HARDWARE_STRING(hw_stosw, "cmp %%rcx, %%rcx\n\tstosw")
HARDWARE_STRING(hw_stosd, "cmp %%rcx, %%rcx\n\tstosl")
HARDWARE_STRING(hw_rep_stosb, "cmp %%rcx, %%rcx\n\trep stosb")
HARDWARE_STRING(hw_rep_stosw, "cmp %%rcx, %%rcx\n\trep stosw")
HARDWARE_STRING(hw_rep_stosd, "cmp %%rcx, %%rcx\n\trep stosl")
HARDWARE_STRING(hw_lodsb, "cmp %%rcx, %%rcx\n\tlodsb")
HARDWARE_STRING(hw_lodsw, "cmp %%rcx, %%rcx\n\tlodsw")
HARDWARE_STRING(hw_lodsd, "cmp %%rcx, %%rcx\n\tlodsl")
HARDWARE_STRING(hw_rep_lodsb, "cmp %%rcx, %%rcx\n\trep lodsb")
HARDWARE_STRING(hw_rep_lodsw, "cmp %%rcx, %%rcx\n\trep lodsw")
HARDWARE_STRING(hw_rep_lodsd, "cmp %%rcx, %%rcx\n\trep lodsl")
HARDWARE_STRING(hw_scasb, "cmp %%rcx, %%rcx\n\tscasb")
HARDWARE_STRING(hw_scasw, "cmp %%rcx, %%rcx\n\tscasw")
HARDWARE_STRING(hw_scasd, "cmp %%rcx, %%rcx\n\tscasl")
HARDWARE_STRING(hw_repe_scasb, "cmp %%rcx, %%rcx\n\trepe scasb")
HARDWARE_STRING(hw_repe_scasw, "cmp %%rcx, %%rcx\n\trepe scasw")
HARDWARE_STRING(hw_repe_scasd, "cmp %%rcx, %%rcx\n\trepe scasl")
HARDWARE_STRING(hw_repne_scasb, "cmp %%rcx, %%rcx\n\trepne scasb")
HARDWARE_STRING(hw_repne_scasw, "cmp %%rcx, %%rcx\n\trepne scasw")
HARDWARE_STRING(hw_repne_scasd, "cmp %%rcx, %%rcx\n\trepne scasl")
HARDWARE_STRING(hw_cmpsb, "cmp %%rcx, %%rcx\n\tcmpsb")
HARDWARE_STRING(hw_cmpsw, "cmp %%rcx, %%rcx\n\tcmpsw")
HARDWARE_STRING(hw_cmpsd, "cmp %%rcx, %%rcx\n\tcmpsl")
HARDWARE_STRING(hw_repe_cmpsb, "cmp %%rcx, %%rcx\n\trepe cmpsb")
HARDWARE_STRING(hw_repe_cmpsw, "cmp %%rcx, %%rcx\n\trepe cmpsw")
HARDWARE_STRING(hw_repe_cmpsd, "cmp %%rcx, %%rcx\n\trepe cmpsl")
HARDWARE_STRING(hw_repne_cmpsb, "cmp %%rcx, %%rcx\n\trepne cmpsb")
HARDWARE_STRING(hw_repne_cmpsw, "cmp %%rcx, %%rcx\n\trepne cmpsw")
HARDWARE_STRING(hw_repne_cmpsd, "cmp %%rcx, %%rcx\n\trepne cmpsl")

#undef HARDWARE_STRING

enum class Op { movs, stos, lods, scas, cmps };

// Size and repeat steer the emulated side and the function pointer steers the processor side, so a
// row whose parts disagree would compare two different instructions. The name is used only in
// failure messages.
struct Form {
    const char* name;
    Op op;
    uint32_t size;
    uint32_t repeat; // 0 none, 1 REP/REPE, 2 REPNE
    void (*hardware)(Hardware&);
};

// MOVS, STOS and LODS repeat by count alone and have two rows per width; SCAS and CMPS can also
// stop on a flag and have three. That makes 6 + 6 + 6 + 9 + 9 = 36 forms.
const Form forms[] = {
    {"movsb", Op::movs, 1, 0, hw_movsb},
    {"movsw", Op::movs, 2, 0, hw_movsw},
    {"movsd", Op::movs, 4, 0, hw_movsd},
    {"rep movsb", Op::movs, 1, 1, hw_rep_movsb},
    {"rep movsw", Op::movs, 2, 1, hw_rep_movsw},
    {"rep movsd", Op::movs, 4, 1, hw_rep_movsd},
    {"stosb", Op::stos, 1, 0, hw_stosb},
    {"stosw", Op::stos, 2, 0, hw_stosw},
    {"stosd", Op::stos, 4, 0, hw_stosd},
    {"rep stosb", Op::stos, 1, 1, hw_rep_stosb},
    {"rep stosw", Op::stos, 2, 1, hw_rep_stosw},
    {"rep stosd", Op::stos, 4, 1, hw_rep_stosd},
    {"lodsb", Op::lods, 1, 0, hw_lodsb},
    {"lodsw", Op::lods, 2, 0, hw_lodsw},
    {"lodsd", Op::lods, 4, 0, hw_lodsd},
    {"rep lodsb", Op::lods, 1, 1, hw_rep_lodsb},
    {"rep lodsw", Op::lods, 2, 1, hw_rep_lodsw},
    {"rep lodsd", Op::lods, 4, 1, hw_rep_lodsd},
    {"scasb", Op::scas, 1, 0, hw_scasb},
    {"scasw", Op::scas, 2, 0, hw_scasw},
    {"scasd", Op::scas, 4, 0, hw_scasd},
    {"repe scasb", Op::scas, 1, 1, hw_repe_scasb},
    {"repe scasw", Op::scas, 2, 1, hw_repe_scasw},
    {"repe scasd", Op::scas, 4, 1, hw_repe_scasd},
    {"repne scasb", Op::scas, 1, 2, hw_repne_scasb},
    {"repne scasw", Op::scas, 2, 2, hw_repne_scasw},
    {"repne scasd", Op::scas, 4, 2, hw_repne_scasd},
    {"cmpsb", Op::cmps, 1, 0, hw_cmpsb},
    {"cmpsw", Op::cmps, 2, 0, hw_cmpsw},
    {"cmpsd", Op::cmps, 4, 0, hw_cmpsd},
    {"repe cmpsb", Op::cmps, 1, 1, hw_repe_cmpsb},
    {"repe cmpsw", Op::cmps, 2, 1, hw_repe_cmpsw},
    {"repe cmpsd", Op::cmps, 4, 1, hw_repe_cmpsd},
    {"repne cmpsb", Op::cmps, 1, 2, hw_repne_cmpsb},
    {"repne cmpsw", Op::cmps, 2, 2, hw_repne_cmpsw},
    {"repne cmpsd", Op::cmps, 4, 2, hw_repne_cmpsd},
};

// The first three operations need only a yes or no for the repeat. SCAS and CMPS need the number
// itself, because 1 goes on while elements are equal and 2 while they differ.
void run_ours(CpuContext& context, const Form& form) {
    switch (form.op) {
    case Op::movs:
        return movs(context, form.size, form.repeat != 0);
    case Op::stos:
        return stos(context, form.size, form.repeat != 0);
    case Op::lods:
        return lods(context, form.size, form.repeat != 0);
    case Op::scas:
        return scas(context, form.size, form.repeat);
    case Op::cmps:
        return cmps(context, form.size, form.repeat);
    }
}

// The same bytes at a host buffer and at a guest address; the registers point at the same
// offsets in both.
constexpr uint32_t guest_buffer = 0x01000000;

struct Layout {
    std::size_t buffer_size;
    // Both offsets name the first element handled. With df set that is the highest one, and the
    // buffer must reach far enough below it.
    std::size_t source_offset;
    std::size_t destination_offset;
    // Loaded into ECX for the forms without a prefix too. They must handle one element and leave
    // ECX alone, even when it is 0.
    uint32_t count;
    uint32_t accumulator;
    bool df;
    int alphabet; // bytes are drawn from 0..alphabet-1, so that compares find matches
};

using StringInstructions = GuestTest;

// The layout must keep all elements inside the buffer in the chosen direction, since the processor
// works on real host memory and a stray offset would damage the test itself.
void compare_with_processor(CpuContext& context, const Form& form, const Layout& layout,
                            std::mt19937& random) {
    std::vector<uint8_t> host(layout.buffer_size);
    for (auto& byte : host)
        byte = static_cast<uint8_t>(random() % layout.alphabet);
    // The copy has to come before the processor runs, because that changes the host buffer in
    // place and the emulated side needs the original bytes.
    std::memcpy(context.memory + guest_buffer, host.data(), host.size());

    Hardware h;
    h.rsi = reinterpret_cast<uint64_t>(host.data() + layout.source_offset);
    h.rdi = reinterpret_cast<uint64_t>(host.data() + layout.destination_offset);
    h.rcx = layout.count;
    h.rax = layout.accumulator;
    h.df = layout.df;
    form.hardware(h);

    context.esi = guest_buffer + static_cast<uint32_t>(layout.source_offset);
    context.edi = guest_buffer + static_cast<uint32_t>(layout.destination_offset);
    context.ecx = layout.count;
    context.eax = layout.accumulator;
    context.df = layout.df;
    // What "cmp rcx, rcx" left on the processor.
    context.cf = 0;
    // A repeat with a count of 0 compares nothing, so this 1 must come out unchanged on both
    // sides.
    context.zf = 1;
    context.sf = 0;
    context.of = 0;
    // PF is set when the low result byte has an even number of one bits. Zero has none, so
    // parity_flag must give 1 here, as the processor does after comparing RCX with itself.
    context.parity_byte = 0;
    run_ours(context, form);

    std::string where = std::string(form.name) + (layout.df ? " std" : " cld") + " count " +
                        std::to_string(layout.count) + " source " +
                        std::to_string(layout.source_offset) + " destination " +
                        std::to_string(layout.destination_offset);
    auto host_offset = [&](uint64_t pointer) {
        return static_cast<uint32_t>(pointer - reinterpret_cast<uint64_t>(host.data()));
    };
    EXPECT_EQ(context.esi - guest_buffer, host_offset(h.rsi)) << where;
    EXPECT_EQ(context.edi - guest_buffer, host_offset(h.rdi)) << where;
    EXPECT_EQ(context.ecx, static_cast<uint32_t>(h.rcx)) << where;
    // The whole register is compared, so LODSB and LODSW must keep the upper bits that they don't
    // load.
    EXPECT_EQ(context.eax, static_cast<uint32_t>(h.rax)) << where;
    EXPECT_EQ(context.cf, h.cf) << where;
    EXPECT_EQ(context.zf, h.zf) << where;
    EXPECT_EQ(context.sf, h.sf) << where;
    EXPECT_EQ(context.of, h.of) << where;
    EXPECT_EQ(parity_flag(context), h.pf) << where;
    // Covers the whole buffer and not just the destination, so a write just before or after the
    // intended range fails as well.
    EXPECT_EQ(std::memcmp(context.memory + guest_buffer, host.data(), host.size()), 0) << where;
}

// Sweeps 36 forms over two directions, eight counts and two alphabets, 1152 trials in all. The
// fixed seed makes a failing trial repeatable.
TEST_F(StringInstructions, MatchTheProcessorWithCldAndStd) {
    host.planar = false;
    std::mt19937 random(99);
    // 0 tests the repeat that does nothing. 70000 doesn't fit in 16 bits: a counter cut to that
    // width would handle only 4464 elements.
    const uint32_t counts[] = {0, 1, 2, 3, 7, 64, 1000, 70000};
    for (const Form& form : forms) {
        for (bool df : {false, true}) {
            for (uint32_t count : counts) {
                // With alphabet 2 about half of the bytes match, so repeated compares stop at
                // varied places. With 256 a match is rare, so REPE tends to stop early and REPNE
                // to run longer.
                for (int alphabet : {2, 256}) {
                    // The spare 64 bytes hold the margins and the one element that a form without
                    // a prefix handles at count 0.
                    std::size_t span = std::size_t(count) * form.size + 64;
                    Layout layout;
                    layout.buffer_size = 2 * span + 64;
                    layout.count = count;
                    layout.df = df;
                    layout.alphabet = alphabet;
                    // Mixed bytes for the full alphabet, so that fills of 2 and 4 bytes can't
                    // fall back on memset.
                    layout.accumulator =
                        alphabet == 256 ? static_cast<uint32_t>(random())
                                        : static_cast<uint32_t>(random()) % alphabet * 0x01010101u;
                    // Pointers start at the low end going up, at the high end going down.
                    layout.source_offset = df ? span - 8 : 8;
                    // For 3 dwords the span is 76. Upward the pointers start at 8 and 84 and end
                    // at 20 and 96; downward they start at 68 and 144 and end at 56 and 132, all
                    // inside the 216 bytes.
                    layout.destination_offset = df ? 2 * span - 8 : span + 8;
                    compare_with_processor(context, form, layout, random);
                    if (::testing::Test::HasFailure())
                        return;
                }
            }
        }
    }
}

// A repeated move works one element at a time, so it can read bytes it has just written. Bytes a b
// c d copied up by 1 with count 3 become a a a a going up, but a a b c going down; memmove gives
// only the second result.
TEST_F(StringInstructions, OverlappingCopiesMatchTheProcessor) {
    host.planar = false;
    std::mt19937 random(7);
    // The distances lie below, at and above the element sizes. At 4 an upward dword move repeats
    // one dword; at 1 to 3 each read mixes bytes of the previous write with untouched ones.
    const int distances[] = {-9, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7, 8, 9, 16, 100, 4095};
    const uint32_t counts[] = {1, 5, 33, 5000, 70000};
    for (const Form& form : forms) {
        if (form.op != Op::movs || form.repeat == 0)
            continue;
        for (bool df : {false, true}) {
            for (int distance : distances) {
                for (uint32_t count : counts) {
                    std::size_t span = std::size_t(count) * form.size;
                    Layout layout;
                    layout.buffer_size = span + 2 * 8192;
                    layout.count = count;
                    layout.df = df;
                    layout.alphabet = 256;
                    layout.accumulator = 0;
                    std::size_t low = 8192;
                    // Going down, the pointer names the start of the last element: for 5 dwords
                    // that is 8192 + 20 - 4 = 8208.
                    std::size_t start = df ? low + span - form.size : low;
                    layout.source_offset = start;
                    // A negative distance converts to a huge unsigned number and the sum wraps
                    // back to the right offset: 8192 with -9 gives 8183.
                    layout.destination_offset = start + distance;
                    compare_with_processor(context, form, layout, random);
                    if (::testing::Test::HasFailure())
                        return;
                }
            }
        }
    }
}

struct CompareFlags {
    uint8_t cf, zf, sf, of, pf;
    bool operator==(const CompareFlags&) const = default;
};

// Computes first minus second; AT&T syntax writes the subtrahend first. At size 1, 0x80 less 0x01
// is 0x7F, so OF is set and CF, ZF, SF and PF are clear.
CompareFlags hardware_compare(uint32_t first, uint32_t second, uint32_t size) {
    CompareFlags f;
// SETcc writes its byte without changing a flag, so all five reads see the result of the same
// compare.
#define READ_FLAGS "\n\tsetc %[cf]\n\tsetz %[zf]\n\tsets %[sf]\n\tseto %[of]\n\tsetp %[pf]"
#define FLAG_OUTPUTS                                                                               \
    [cf] "=m"(f.cf), [zf] "=m"(f.zf), [sf] "=m"(f.sf), [of] "=m"(f.of), [pf] "=m"(f.pf)
    if (size == 1)
        asm("cmpb %b[b], %b[a]" READ_FLAGS:FLAG_OUTPUTS : [a] "q"(first), [b] "q"(second) : "cc");
    else if (size == 2)
        asm("cmpw %w[b], %w[a]" READ_FLAGS:FLAG_OUTPUTS : [a] "r"(first), [b] "r"(second) : "cc");
    else
        asm("cmpl %[b], %[a]" READ_FLAGS:FLAG_OUTPUTS : [a] "r"(first), [b] "r"(second) : "cc");
#undef READ_FLAGS
#undef FLAG_OUTPUTS
    return f;
}

// Pairs 319 values with each other at three widths, 305283 compares. The fixed values crowd around
// the sign and carry limits of each width.
TEST(CompareFlagsTest, MatchTheProcessorsCmpAtEveryWidth) {
    std::vector<uint32_t> values = {0,          1,          2,          0x7F,       0x80,
                                    0x81,       0xFF,       0x100,      0x7FFF,     0x8000,
                                    0x8001,     0xFFFF,     0x10000,    0x7FFFFFFF, 0x80000000,
                                    0x80000001, 0xFFFFFFFE, 0xFFFFFFFF, 0x12345678};
    std::mt19937 random(17);
    for (int i = 0; i < 300; ++i)
        values.push_back(static_cast<uint32_t>(random()));
    // The narrow sizes must ignore the high bits: 0x100 and 0 are equal at size 1 but differ at
    // size 2.
    for (uint32_t size : {1u, 2u, 4u}) {
        for (uint32_t first : values) {
            for (uint32_t second : values) {
                CpuContext context;
                set_compare_flags(context, first, second, size);
                CompareFlags ours{context.cf, context.zf, context.sf, context.of,
                                  parity_flag(context)};
                ASSERT_EQ(ours, hardware_compare(first, second, size))
                    << std::hex << first << " - " << second << " size " << size;
            }
        }
    }
}

TEST_F(StringInstructions, RepeatedCompareStopsWhereTheProcessorDoes) {
    host.planar = false;
    // REPNE SCASB for a zero byte in "abc\0..." stops after four compares.
    poke_bytes(0x400000, {'a', 'b', 'c', 0, 'd', 0});
    context.edi = 0x400000;
    context.ecx = 100;
    // Only AL is zero, so a scan that looked at more of EAX than one byte would find no match.
    context.eax = 0x12345600;
    scas(context, 1, 2);
    EXPECT_EQ(context.zf, 1);
    EXPECT_EQ(context.edi, 0x400004u);
    // The matching element is counted and stepped over like the others: 100 less 4 leaves 96, and
    // EDI ends one past the zero byte.
    EXPECT_EQ(context.ecx, 96u);

    // REPE CMPS on equal blocks runs to the end with ZF set.
    poke_bytes(0x410000, {1, 2, 3, 4, 5, 6, 7, 8});
    poke_bytes(0x420000, {1, 2, 3, 4, 5, 6, 7, 8});
    context.esi = 0x410000;
    context.edi = 0x420000;
    // Two dwords cover the eight bytes. When the count runs out, ZF comes from the last compare,
    // which is how a caller tells equal blocks from a mismatch in the final element.
    context.ecx = 2;
    cmps(context, 4, 1);
    EXPECT_EQ(context.zf, 1);
    EXPECT_EQ(context.ecx, 0u);
    EXPECT_EQ(context.esi, 0x410008u);
}

TEST_F(StringInstructions, SegmentBasesOffsetTheAddressesButNotTheRegisters) {
    host.planar = false;
    // DS is the base of the source and ES of the destination: 0x10000 + 0x100 is read and 0x20000
    // + 0x200 is written, while ESI and EDI advance as bare offsets.
    context.segment_bases[segment_ds] = 0x10000;
    context.segment_bases[segment_es] = 0x20000;
    context.segment_bases[segment_fs] = 0x30000; // overrides are not looked at
    poke_bytes(0x10100, {0xAA, 0xBB});
    context.esi = 0x100;
    context.edi = 0x200;
    context.ecx = 2;
    movs(context, 1, true);
    EXPECT_EQ(*at(0x20200), 0xAA);
    EXPECT_EQ(*at(0x20201), 0xBB);
    EXPECT_EQ(context.esi, 0x102u);
    EXPECT_EQ(context.edi, 0x202u);
}

// Guest addresses are 32 bits wide, so the byte after 0xFFFFFFFF is at 0. A block copy through one
// host pointer would run on instead of wrapping.
TEST_F(StringInstructions, PointersWrapAtTheTopOfTheSpace) {
    host.planar = false;
    *at(0xFFFFFFFF) = 0x11;
    *at(0) = 0x22;
    context.esi = 0xFFFFFFFF;
    context.edi = 0x500000;
    context.ecx = 2;
    movs(context, 1, true);
    EXPECT_EQ(*at(0x500000), 0x11);
    EXPECT_EQ(*at(0x500001), 0x22);
    EXPECT_EQ(context.esi, 1u);

    // The first word ends exactly at 0xFFFFFFFF and the second starts at 0. AX is 0x0077, so
    // address 1 gets the zero high byte.
    context.edi = 0xFFFFFFFE;
    context.ecx = 2;
    context.eax = 0x77;
    stos(context, 2, true);
    EXPECT_EQ(*at(0xFFFFFFFE), 0x77);
    EXPECT_EQ(*at(0), 0x77);
    EXPECT_EQ(*at(1), 0);
    EXPECT_EQ(context.edi, 2u);
}

TEST_F(StringInstructions, ElementsThatStartInTheWindowGoToTheVga) {
    host.planar = true;
    // Two dwords below the window stay plain (the second reaches no further than 0x9FFFF); the
    // two that start in it make eight byte writes.
    context.edi = 0x9FFF8;
    context.ecx = 4;
    context.eax = 0x44332211;
    stos(context, 4, true);
    EXPECT_EQ(read_u32(context, 0x9FFF8), 0x44332211u);
    EXPECT_EQ(read_u32(context, 0x9FFFC), 0x44332211u);
    std::vector<VgaAccess> expected;
    // Each dword goes out low byte first, so i = 5 gives 0x22 at 0xA0005.
    for (uint32_t i = 0; i < 8; ++i)
        expected.push_back({true, 0xA0000 + i, uint8_t(0x11 * (i % 4 + 1))});
    EXPECT_EQ(vga_accesses(), expected);

    // A copy out of the window reads byte by byte through the VGA, even downward.
    vga_accesses().clear();
    context.esi = 0xA0011;
    context.edi = 0x600011;
    context.ecx = 2;
    // With DF set, 0xA0011 must be read before 0xA0010, and the order of the list shows it. The
    // writes go to plain memory and leave no entry.
    context.df = 1;
    movs(context, 1, true);
    EXPECT_EQ(vga_accesses(), (std::vector<VgaAccess>{{false, 0xA0011, 0}, {false, 0xA0010, 0}}));
    EXPECT_EQ(*at(0x600011), fake_vga_answer(0xA0011));
    EXPECT_EQ(*at(0x600010), fake_vga_answer(0xA0010));

    // With planar mode off the same range is plain memory.
    host.planar = false;
    vga_accesses().clear();
    // DF has to go back to 0, or the fill would run down from 0xA0000. EAX still holds 0x44332211,
    // hence the 0x11 checked below.
    context.df = 0;
    context.edi = 0xA0000;
    context.ecx = 16;
    stos(context, 1, true);
    EXPECT_TRUE(vga_accesses().empty());
    EXPECT_EQ(*at(0xA000F), 0x11);
}

// Only the last word stays in AX, yet all three must be read, because a planar VGA read also loads
// the latches. Three words make six byte reads, and the last starts at 0xA0100 + 2 * 2 = 0xA0104.
TEST_F(StringInstructions, RepeatedLoadsThroughTheWindowReadEveryElement) {
    host.planar = true;
    context.esi = 0xA0100;
    context.ecx = 3;
    lods(context, 2, true);
    EXPECT_EQ(vga_accesses().size(), 6u);
    EXPECT_EQ(context.eax & 0xFFFF,
              uint32_t(fake_vga_answer(0xA0105)) << 8 | fake_vga_answer(0xA0104));
    EXPECT_EQ(context.esi, 0xA0106u);
}

TEST_F(StringInstructions, PushadAndPopadRoundTrip) {
    host.planar = false;
    context.eax = 1;
    context.ecx = 2;
    context.edx = 3;
    context.ebx = 4;
    context.esp = 0x6FFFF000;
    context.ebp = 6;
    context.esi = 7;
    context.edi = 8;
    pushad(context);
    // Eight dwords take 0x20 bytes. The ESP slot, 12 bytes up, holds the value from before the
    // push.
    EXPECT_EQ(context.esp, 0x6FFFEFE0u);
    EXPECT_EQ(read_u32(context, 0x6FFFEFEC), 0x6FFFF000u);
    // From the lowest address up this is EDI, ESI, EBP, ESP, EBX, EDX, ECX and EAX, the reverse of
    // the push order.
    const uint32_t stored[] = {8, 7, 6, 0x6FFFF000, 4, 3, 2, 1};
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(read_u32(context, 0x6FFFEFE0 + 4 * i), stored[i]) << i;

    write_u32(context, 0x6FFFEFEC, 0xDEADBEEF); // the stored ESP is not loaded
    // Cleared so that the checks below can pass only if POPAD loads the registers from the stack.
    context.eax = context.ecx = context.edx = context.ebx = 0;
    context.ebp = context.esi = context.edi = 0;
    popad(context);
    EXPECT_EQ(context.esp, 0x6FFFF000u);
    EXPECT_EQ(context.eax, 1u);
    EXPECT_EQ(context.ecx, 2u);
    EXPECT_EQ(context.edx, 3u);
    EXPECT_EQ(context.ebx, 4u);
    EXPECT_EQ(context.ebp, 6u);
    EXPECT_EQ(context.esi, 7u);
    EXPECT_EQ(context.edi, 8u);
}

} // namespace
} // namespace recomp::testing
