/*
 * Gives the VGA tests a DOS context with a clock they control, and short ways to drive the
 * emulated hardware through port writes, INT 10h calls and frame composition. The register helpers
 * take the same port path as plain port writes, and results are read back from the shared host and
 * context state.
 */
#pragma once

#include "runtime/host/dos/dos_fixture.h"

#include "cpu/memory.h"
#include "host/ports/ports.h"
#include "host/vga/vga.h"
#include "host/vga/video_bios.h"

#include <vector>

namespace recomp::testing {

// A DOS context whose host clock is a counter the test moves.
class VgaTest : public DosTest {
protected:
    static inline uint64_t fake_now = 0;

    void SetUp() override {
        DosTest::SetUp();
        fake_now = 1'000'000'000;
        host.clock.now_ns = [] { return fake_now; };
        host.ddraw.last_frame_time = fake_now;
    }

    void out(uint16_t port, uint32_t value, uint32_t size = 1) {
        exec_out(context, port, size, value);
    }
    uint32_t in(uint16_t port) { return exec_in(context, port, 1); }

    // A 16-bit write carries the index in its low byte and the value in its high byte, so
    // sequencer(0x04, 0x06) sends 0x0604.
    void sequencer(uint8_t index, uint8_t value) { out(0x3C4, uint32_t{value} << 8 | index, 2); }
    void graphics(uint8_t index, uint8_t value) { out(0x3CE, uint32_t{value} << 8 | index, 2); }
    void crtc(uint8_t index, uint8_t value) { out(0x3D4, uint32_t{value} << 8 | index, 2); }

    // INT 10h with AX and the other registers as they are; answers AX.
    uint16_t video(uint16_t ax) {
        set_low_word(context.eax, ax);
        interrupt(context, 0x10);
        return low_word(context.eax);
    }

    uint8_t plane_byte(uint32_t plane, uint32_t offset) const {
        return host.vga.planes[plane * vga_plane_size + offset];
    }

    std::vector<uint16_t> frame() {
        auto picture = compose_vga_frame(context);
        EXPECT_TRUE(picture.has_value());
        return picture.value_or(std::vector<uint16_t>{});
    }
};

} // namespace recomp::testing
