#include "host/midi/synth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace recomp {
namespace {

// Many threads asking for a bank at once parse it once.
TEST(SoundBankThreads, RacingFirstUseParsesOnce) {
    // FluidSynth loads samples on an OpenMP team, whose uninstrumented runtime ThreadSanitizer
    // can't follow; one thread keeps the run on what is ours. Read when FluidSynth is loaded.
    setenv("OMP_NUM_THREADS", "1", 0);
    auto image = embedded_bank_image();
    struct Case {
        const char* name;
        std::span<const uint8_t> image;
        bool usable;
    };
    const Case cases[] = {{"whole", image, true}, {"damaged", image.first(3000), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundBank bank(c.image);
        std::fflush(stdout);
        ::testing::internal::CaptureStdout();
        std::atomic<int> usable{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 6; ++i)
            threads.emplace_back([&] { usable += bank.load() ? 1 : 0; });
        for (auto& thread : threads)
            thread.join();
        std::fflush(stdout);
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(usable, c.usable ? 6 : 0);
        EXPECT_EQ(bank.opens(), 1u);
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), c.usable ? 0 : 1) << out;
    }
}

} // namespace
} // namespace recomp
