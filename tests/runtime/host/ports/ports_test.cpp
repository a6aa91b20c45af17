// Port reads and writes across the devices, the input status port's simulated retrace on a fake
// clock, and ports that nothing serves.
#include "runtime/host/pc/pc_fixture.h"

#include "host/ports/ports.h"

namespace recomp {
namespace {

using testing::captured_stdout;
using testing::fake_now_ns;
using testing::slept_ns;
using testing::tick_ns;

class PortsTest : public testing::PcTest {};

TEST_F(PortsTest, InputStatusFollowsTheFrameAndLinePhase) {
    struct Case {
        uint64_t in_frame_ns; // since the start of a frame
        uint32_t status;
        uint64_t sleep_ns;
    };
    const Case cases[] = {
        {0, 0, 25'778},
        {25'777, 0, 1},
        {25'778, 1, 0},            // the first line's horizontal retrace
        {31'777, 1, 0},            // its last nanosecond
        {31'778 + 100, 0, 25'678}, // the next line
        {15'866'999, 0, 16'001},   // the last visible nanosecond: line 499 at 9,777
        {15'867'000, 9, 0},        // the vertical retrace
        {16'666'999, 9, 0},
    };
    for (const Case& c : cases) {
        for (uint64_t frame : {0u, 7u}) {
            SetUp();
            fake_now_ns = start_ns + frame * video_frame_ns + c.in_frame_ns;
            EXPECT_EQ(port_in(ctx(), 0x3DA, 1), c.status) << c.in_frame_ns;
            EXPECT_EQ(slept_ns, c.sleep_ns) << c.in_frame_ns;
            EXPECT_DOUBLE_EQ(host->slept_seconds, static_cast<double>(c.sleep_ns) / 1e9);
        }
    }
}

TEST_F(PortsTest, WaitingForTheVerticalRetraceEndsWithinOneFrame) {
    tick_ns = 250; // a busy read costs time
    fake_now_ns = start_ns + video_frame_ns + 3'000'000;
    uint64_t began = fake_now_ns;
    uint32_t reads = 0;
    while ((exec_in(ctx(), 0x3DA, 1) & 8) == 0 && reads < 1'000'000)
        ++reads;
    uint64_t in_frame = (fake_now_ns - start_ns) % video_frame_ns;
    EXPECT_LT(fake_now_ns - began, video_frame_ns);
    EXPECT_GE(in_frame, video_frame_ns - vertical_retrace_ns);
    // The visible part of every line was slept through, not spun.
    EXPECT_GT(slept_ns, (video_frame_ns - vertical_retrace_ns - 3'000'000) * 3 / 4);
    EXPECT_LT(reads, 20'000u);
}

TEST_F(PortsTest, PcDevicesAnswerBeforeAnythingElse) {
    out(0x21, 0x5A);
    EXPECT_EQ(port_in(ctx(), 0x21, 1), 0x5Au);
    port_out(ctx(), 0x21, 1, 0xA5);
    EXPECT_EQ(pc().pic_mask, 0xA5);
    EXPECT_EQ(port_in(ctx(), 0x61, 1), 0x20u);
}

TEST_F(PortsTest, UnservedPortsAreReportedOnceAndReadAsAllOnes) {
    std::string out = captured_stdout([&] {
        EXPECT_EQ(port_in(ctx(), 0x3D9, 1), 0xFFu);
        EXPECT_EQ(port_in(ctx(), 0x3D9, 1), 0xFFu);
    });
    EXPECT_EQ(out, "port 0x3d9 was read, and the runtime has nothing there\n");

    out = captured_stdout([&] {
        EXPECT_EQ(port_in(ctx(), 0x2F8, 2), 0xFFFFu);
        EXPECT_EQ(port_in(ctx(), 0x2F8, 4), 0xFFFFFFFFu);
        port_out(ctx(), 0x2F8, 1, 0);
        exec_out(ctx(), 0x2F8, 1, 0);
        exec_out(ctx(), 0x2F9, 2, 0);
    });
    EXPECT_EQ(out, "port 0x2f8 was read, and the runtime has nothing there\n"
                   "port 0x2f8 was written, and the runtime has nothing there\n"
                   "port 0x2f9 was written, and the runtime has nothing there\n");
}

} // namespace
} // namespace recomp
