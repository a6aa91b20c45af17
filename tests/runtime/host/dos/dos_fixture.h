#pragma once

#include "cpu/translated.h"
#include "host/dos/dos.h"
#include "runtime/host/kernel32/handler_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace recomp::testing {

// A game folder, a HostState and a context whose DOS region is set up as the game start leaves
// it: DOS paths on drive C:, the CD on E:, flat DS and ES.
class DosTest : public HandlerTest {
protected:
    void SetUp() override {
        HandlerTest::SetUp();
        host.dos.dos_paths = true;
        host.dos.current_drive = 2;
        host.dos.cd_drive_present = true;
        host.dos.cd_drive = 4;
        host.dos.dta = 0x5080;
        context.selectors.fill(0x2B);
        context.segment_bases.fill(0);
    }

    // INT 21h with AX and the other registers as they are; answers AX.
    uint16_t dos(uint16_t ax) {
        set_low_word(context.eax, ax);
        interrupt(context, 0x21);
        return low_word(context.eax);
    }

    uint16_t dpmi(uint16_t ax) {
        set_low_word(context.eax, ax);
        interrupt(context, 0x31);
        return low_word(context.eax);
    }

    // Opens the path through 3Dh (AL = mode) or 3Ch; answers the DOS handle, or 0 with CF set.
    uint16_t open(std::string_view path, int mode) {
        context.edx = text(scratch, path);
        uint16_t handle = mode < 0 ? dos(0x3C00) : dos(static_cast<uint16_t>(0x3D00 | mode));
        return context.cf ? 0 : handle;
    }
};

inline std::string captured_stdout(const std::function<void()>& body) {
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

} // namespace recomp::testing
