/*
 * Stands in for the real synthesiser and writes down, as text, what it was asked to do, so a test
 * can compare the requests and the sample they came at with a plain list. The test and the
 * synthesiser share one SynthLog, which keeps the calls readable after the synthesiser has been
 * handed over. Only render moves the frame count, so a request made between two renders carries
 * the frame at which the next one starts.
 */
#pragma once

#include "runtime/host/audio/audio_fixture.h"

#include "host/midi/midi.h"
#include "host/midi/synth.h"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

namespace recomp::testing {

// What a recording synthesiser was asked, with the frame (counted by its renders) it came at.
struct SynthCall {
    uint64_t frame;
    std::string what;
    bool operator==(const SynthCall&) const = default;
};

inline void PrintTo(const SynthCall& call, std::ostream* out) {
    *out << call.what << " @" << call.frame;
}

struct SynthLog {
    uint64_t frames = 0;
    std::vector<SynthCall> calls;
    void add(std::string what) { calls.push_back({frames, std::move(what)}); }
};

// A synthesiser that records every operation and renders a constant 0.25 left, 0.5 right.
class RecordingSynth final : public Synthesizer {
public:
    explicit RecordingSynth(std::shared_ptr<SynthLog> log) : log_(std::move(log)) {}
    void channel_message(uint8_t channel, uint8_t command, uint8_t data1, uint8_t data2) override {
        log_->add(fmt::format("{:02X} {} {} {}", command, channel, data1, data2));
    }
    void note_on(uint8_t channel, uint8_t key, uint8_t velocity) override {
        log_->add(fmt::format("on {} {} {}", channel, key, velocity));
    }
    void note_off(uint8_t channel, uint8_t key) override {
        log_->add(fmt::format("off {} {}", channel, key));
    }
    void all_notes_off(Release release) override {
        log_->add(release == Release::Immediate ? "silence" : "release");
    }
    void reset() override { log_->add("reset"); }
    void reset_all_controllers(uint8_t channel) override {
        log_->add(fmt::format("controllers {}", channel));
    }
    void render(std::size_t frames, float* left, float* right) override {
        std::fill(left, left + frames, 0.25f);
        std::fill(right, right + frames, 0.5f);
        // With renders of 230 and 211 frames, a note sent between them is logged at 230, one sent
        // after both at 441.
        log_->frames += frames;
    }

private:
    std::shared_ptr<SynthLog> log_;
};

} // namespace recomp::testing
