/*
 * Checks what the runtime does with ports, selectors and interrupts it doesn't serve. Unknown
 * ports and selectors are reported on standard output and execution goes on, while an unserved
 * interrupt ends the process with a message.
 */
#include "machine_fixture.h"

#include "host/dos/dos.h"
#include "host/ports/ports.h"

#include <unistd.h>

namespace recomp {
namespace {

using testing::captured_stdout;
using testing::MachineTest;

TEST_F(MachineTest, UnknownPortsAreReportedOncePerDirection) {
    std::string out = captured_stdout([&] {
        exec_out(ctx(), 0x1234, 1, 7);
        // The access width plays no part in the report: this wider write to the same port adds no
        // line.
        exec_out(ctx(), 0x1234, 2, 8);
        // An unknown port reads as all ones in the width asked for.
        EXPECT_EQ(exec_in(ctx(), 0x1234, 1), 0xFFu);
        EXPECT_EQ(exec_in(ctx(), 0x1234, 2), 0xFFFFu);
        EXPECT_EQ(exec_in(ctx(), 0x1234, 4), 0xFFFFFFFFu);
        report_unknown_port(0x1235, "written");
    });
    EXPECT_EQ(out, "port 0x1234 was written, and the runtime has nothing there\n"
                   "port 0x1234 was read, and the runtime has nothing there\n"
                   "port 0x1235 was written, and the runtime has nothing there\n");
}

TEST_F(MachineTest, SegmentLoadsTakeTheSelectorBase) {
    host->dos.selector_table[0x24] = 0x5000;
    std::string out = captured_stdout([&] {
        load_segment(ctx(), segment_es, 0x24);
        // Selector 0x2B gets base 0 without a message, as does selector 0 below. The unknown 0x77
        // is also kept with base 0, but is reported once for its two loads.
        load_segment(ctx(), segment_ds, 0x2B);
        load_segment(ctx(), segment_fs, 0x77);
        load_segment(ctx(), segment_gs, 0x77);
        load_segment(ctx(), segment_gs, 0);
    });
    EXPECT_EQ(ctx().selectors[segment_es], 0x24);
    EXPECT_EQ(ctx().segment_bases[segment_es], 0x5000u);
    EXPECT_EQ(ctx().segment_bases[segment_ds], 0u);
    EXPECT_EQ(ctx().selectors[segment_fs], 0x77);
    EXPECT_EQ(ctx().segment_bases[segment_fs], 0u);
    EXPECT_EQ(ctx().selectors[segment_gs], 0);
    EXPECT_EQ(out, "unknown selector 0x77, taken as flat\n");
}

TEST_F(MachineTest, UnservedInterruptsStopAfterTheirTraceLine) {
    ctx().eax = 0xFF01;
    ctx().ebx = 0x12;
    EXPECT_DEATH(interrupt(ctx(), 0x21),
                 "the runtime doesn't have int 21h with ah=ff \\(ax=ff01\\) yet");
    ctx().trace = true;
    ctx().edx = 0xABCDEF;
    EXPECT_DEATH(
        {
            dup2(2, 1);
            interrupt(ctx(), 0x10);
        },
        "int 10h ax=ff01 bx=0012 cx=0000 edx=00abcdef\n(.|\n)*int 10h with ah=ff");
}

} // namespace
} // namespace recomp
