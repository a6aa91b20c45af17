#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace recomp {

// The operations that the MIDI stream and the DOS sequences ask of a SoundFont synthesiser.
// Its output level is taken as is: the callers scale what it renders.
class Synthesizer {
public:
    enum class Release { Immediate, WithRelease };

    virtual ~Synthesizer() = default;

    // A channel-voice message, command 0x80..0xE0 with 7-bit data; other commands send nothing.
    virtual void channel_message(uint8_t channel, uint8_t command, uint8_t data1,
                                 uint8_t data2) = 0;
    virtual void note_on(uint8_t channel, uint8_t key, uint8_t velocity) = 0;
    virtual void note_off(uint8_t channel, uint8_t key) = 0;
    virtual void all_notes_off(Release release) = 0;
    // Every voice stops at once and every channel returns to its initial state.
    virtual void reset() = 0;
    // The defaults of control change 121 on one channel.
    virtual void reset_all_controllers(uint8_t channel) = 0;
    // Writes (does not add) the next `frames` frames.
    virtual void render(std::size_t frames, float* left, float* right) = 0;
};

// A SoundFont image and its one parse. The first load makes a synthesiser that keeps the parsed
// samples alive for the process; every later synthesiser reads only the presets and shares them.
class SoundBank {
public:
    explicit SoundBank(std::span<const uint8_t> image);
    ~SoundBank();
    SoundBank(const SoundBank&) = delete;
    SoundBank& operator=(const SoundBank&) = delete;

    // Parses on the first call only, from any thread; a failure prints "the MIDI sound bank
    // can't be read: {}" once and every later call answers false.
    bool load();
    // None without a usable bank (silently) or when the synthesiser refuses its settings.
    std::unique_ptr<Synthesizer> new_synthesizer();

    // What the synthesisers' loader did with the image: times it was opened, bytes it read.
    uint64_t opens() const;
    uint64_t bytes_read() const;

    struct Image;

private:
    std::unique_ptr<Image> image_;
};

// The bank embedded in the program's read-only data.
std::span<const uint8_t> embedded_bank_image();
SoundBank& embedded_sound_bank();

// The embedded bank's load and synthesisers.
bool load_sound_bank();
std::unique_ptr<Synthesizer> new_synthesizer();

} // namespace recomp
