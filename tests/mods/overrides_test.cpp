/*
 * Checks the override table and the behaviour of several overrides, with a fake standing in for
 * the one translation that an override has to call. The fixture joins the fake's row and the real
 * table into one function map, so a call to the routine's address runs the override, which then
 * runs the fake. The fake leaves what it saw in globals, since it is handed nothing but the
 * context.
 */
#include "mods_fixture.h"

#include "cpu/translated.h"
#include "mods/mouse/mouse_mod.h"
#include "mods/overrides/overrides.h"

#include <algorithm>
#include <set>

namespace recomp {
namespace {

int fix_routine_calls = 0;
// The flag as the routine found it, which shows whether the override wrote it before or after the
// call.
uint8_t flag_byte_at_call = 0;

void fake_fix_routine(CpuContext& context) {
    ++fix_routine_calls;
    flag_byte_at_call = read_u8(context, 0x10EF352);
}

class DosOverrides : public testing::OverrideTest {
protected:
    void SetUp() override {
        OverrideTest::SetUp();
        fix_routine_calls = 0;
        // The translation's row goes in ahead of the overrides, the order in which the map lets an
        // override find what it replaces.
        std::vector<FunctionTableEntry> rows{{dos_fix_routine_address, fake_fix_routine}};
        rows.insert(rows.end(), override_functions.begin(), override_functions.end());
        context.functions = build_function_map(rows);
    }
};

TEST_F(DosOverrides, FixSetsTheFlagAfterTheRoutineOnlyWhenAsked) {
    // 0x80 shows that any nonzero byte counts, not just one with its lowest bit set.
    for (uint8_t condition : {0, 1, 0x80}) {
        SCOPED_TRACE(int(condition));
        write_u8(context, 0x1105E6A, condition);
        // 0x55 is neither 0 nor 1, so any write shows; it is put back each round because a round
        // that asks for the fix leaves 1.
        write_u8(context, 0x10EF352, 0x55);
        context.functions.find(dos_fix_routine_address)(context);
        EXPECT_EQ(flag_byte_at_call, 0x55);
        EXPECT_EQ(read_u8(context, 0x10EF352), condition ? 1 : 0x55);
    }
    EXPECT_EQ(fix_routine_calls, 3);
}

TEST_F(DosOverrides, StartupStubReturnsZeroByTheCConvention) {
    // The stack holds the return address with one argument above it. The stub pops only the
    // address, so esp rises by 4 and the argument stays for the caller to remove.
    context.esp = 0x6FFFF000;
    write_u32(context, 0x6FFFF000, 0x1012345);
    write_u32(context, 0x6FFFF004, 0xAAAA);
    context.eax = 0x77;
    context.ebx = 0x11;
    dispatch(context, soundlib_startup_address);
    EXPECT_EQ(context.eax, 0u);
    EXPECT_EQ(context.esp, 0x6FFFF004u);
    EXPECT_EQ(context.return_target, 0x1012345u);
    EXPECT_EQ(context.ebx, 0x11u);
    EXPECT_EQ(read_u32(context, 0x6FFFF004), 0xAAAAu);
}

TEST(OverrideTable, HoldsEveryOverrideOnceAtItsAddress) {
    std::set<uint32_t> addresses;
    for (auto const& row : override_functions) {
        EXPECT_NE(row.function, nullptr);
        EXPECT_TRUE(addresses.insert(row.address).second) << std::hex << row.address;
    }
    // The 31 forwarders and the three overrides looked up by address below.
    EXPECT_EQ(addresses.size(), 34u);
    EXPECT_EQ(soundlib_forwarders.size(), 31u);
    for (auto const& forwarder : soundlib_forwarders) {
        EXPECT_TRUE(std::any_of(override_functions.begin(), override_functions.end(),
                                [&](FunctionTableEntry const& row) {
                                    return row.address == forwarder.address &&
                                           row.function == forwarder.function;
                                }));
        EXPECT_GE(forwarder.address, 0x1090C42u);
        EXPECT_LE(forwarder.address, 0x1093E9Cu);
    }
    auto at = [&](uint32_t address) {
        return std::find_if(override_functions.begin(), override_functions.end(),
                            [&](FunctionTableEntry const& row) { return row.address == address; })
            ->function;
    };
    EXPECT_EQ(at(0x402A10), &mouse_mod);
    EXPECT_EQ(at(0x1032614), &dos_release_fix);
    EXPECT_EQ(at(0x108D630), &soundlib_startup_stub);
}

TEST_F(DosOverrides, ModEnabledUnlessSwitchedOffByExactName) {
    struct Case {
        std::vector<std::string> off;
        std::string_view name;
        bool enabled;
    };
    // Neither a difference in case nor a shared beginning matches, and the name may stand anywhere
    // in the list.
    Case const cases[] = {
        {{}, "smooth", true},          {{"smooth"}, "smooth", false},
        {{"Smooth"}, "smooth", true},  {{"other", "smooth"}, "smooth", false},
        {{"smooth"}, "smooth2", true},
    };
    for (auto const& test : cases) {
        host.switched_off_mods = test.off;
        EXPECT_EQ(mod_enabled(context, test.name), test.enabled) << test.name;
    }
}

} // namespace
} // namespace recomp
