/*
 * Tests the real synthesiser in two ways. The bank tests count how often the sound bank is opened
 * and how many bytes are read, to show that later synthesisers share the samples already loaded
 * and that a damaged bank fails with one message. The comparison tests play events through the
 * guest-facing stream and measure what the mixer pushed, in one case against FluidSynth's
 * command-line player rendering the same piece with the same bank. Loudness and note starts are
 * compared, not single samples.
 */
#include "midi_fixture.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace recomp {
namespace {

using testing::AudioTest;
using testing::captured_stdout;
using testing::command_output;
using testing::pushed;

// A file that can't be opened gives an empty vector, which the callers' checks on size then catch.
std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The size of the bank's sample chunk, found by walking its RIFF lists.
uint64_t sample_chunk_size(const std::vector<uint8_t>& bank) {
    auto u32 = [&](std::size_t at) {
        return uint32_t{bank[at]} | uint32_t{bank[at + 1]} << 8 | uint32_t{bank[at + 2]} << 16 |
               uint32_t{bank[at + 3]} << 24;
    };
    // Starts after the 12 bytes of the RIFF header. A list has its id at 0, its length at 4 and
    // its type at 8, so the first chunk inside it has its id at 12 and its size at 16.
    for (std::size_t at = 12; at + 12 <= bank.size();) {
        uint32_t length = u32(at + 4);
        if (std::memcmp(&bank[at + 8], "sdta", 4) == 0 &&
            std::memcmp(&bank[at + 12], "smpl", 4) == 0)
            return u32(at + 16);
        // The length leaves out the 8 bytes of id and length, and an odd chunk is followed by a
        // padding byte: a length of 5 moves on by 14.
        at += 8 + length + (length & 1);
    }
    return 0;
}

float rms(std::span<const float> mono) {
    double sum = 0;
    for (float x : mono)
        sum += double{x} * x;
    return mono.empty() ? 0.0f : static_cast<float>(std::sqrt(sum / mono.size()));
}

// One channel of interleaved stereo, divided by `gain`.
std::vector<float> left_channel(std::span<const float> stereo, float gain) {
    // Dividing by the gain undoes what the mixer applied, so its output can be compared with a
    // render that never went through it.
    std::vector<float> out(stereo.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = stereo[2 * i] / gain;
    return out;
}

TEST(SoundBank, TheEmbeddedBankIsTheBuildsFile) {
    auto expected = file_bytes(SOUND_BANK_FILE);
    auto image = embedded_bank_image();
    ASSERT_EQ(image.size(), expected.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), expected.begin()));
}

TEST(SoundBank, LaterSynthesisersShareTheSamplesAndReadOnlyThePresets) {
    ASSERT_TRUE(load_sound_bank());
    SoundBank& bank = embedded_sound_bank();
    // The embedded bank is shared by the whole process and other tests may have used it, so only
    // differences in its counters mean anything.
    uint64_t opens = bank.opens();
    uint64_t read = bank.bytes_read();
    EXPECT_TRUE(load_sound_bank());
    EXPECT_EQ(bank.opens(), opens) << "a second load parses nothing";
    auto synth = new_synthesizer();
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(bank.opens(), opens + 1);
    uint64_t smpl = sample_chunk_size(file_bytes(SOUND_BANK_FILE));
    // Makes sure the samples were found and are large; the limit of a quarter of their size below
    // would otherwise say nothing.
    ASSERT_GT(smpl, 1'000'000u);
    // Reading the samples again would cost at least the size of their chunk.
    EXPECT_LT(bank.bytes_read() - read, smpl / 4);

    // Its notes sound all the same: the shared samples are there.
    synth->note_on(0, 60, 100);
    std::vector<float> left(4410), right(4410);
    synth->render(left.size(), left.data(), right.data());
    EXPECT_GT(rms(left), 0.001f);
}

class BankOfStreams : public AudioTest {};

TEST_F(BankOfStreams, OpeningAndClosingAStreamMakesOneSynthesiser) {
    ASSERT_TRUE(load_sound_bank());
    // Taken after the bank is loaded, so the difference at the end counts synthesisers alone.
    uint64_t opens = embedded_sound_bank().opens();
    ctx().esp = 0x6FFF0000;
    for (int i = 0; i < 3; ++i) {
        // What comes back here is the error code, 0 for success; the stream's handle is the word
        // written at scratch.
        uint32_t handle = call(midiStreamOpen, {scratch, 0, 1, 0, 0, 0});
        ASSERT_EQ(handle, 0u);
        EXPECT_EQ(call(midiStreamClose, {read_u32(ctx(), scratch)}), 0u);
    }
    EXPECT_NE(host->audio.midi.synth, nullptr);
    // Three opens add one to the count: the first makes the synthesiser and closing keeps it.
    EXPECT_EQ(embedded_sound_bank().opens(), opens + 1);
}

TEST(SoundBank, ADamagedImageSaysSoOnceAndMakesNoSynthesiser) {
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
    };
    auto truncated = file_bytes(SOUND_BANK_FILE);
    truncated.resize(5000);
    std::vector<uint8_t> not_riff(truncated);
    std::memcpy(not_riff.data(), "RIFX", 4);
    const Case cases[] = {{"cut short", truncated}, {"not a RIFF file", not_riff}, {"empty", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A bank of its own for the case, so the failure it remembers doesn't touch the embedded
        // one.
        SoundBank bank(c.image);
        std::string out = captured_stdout([&] {
            EXPECT_EQ(bank.new_synthesizer(), nullptr);
            EXPECT_EQ(bank.new_synthesizer(), nullptr);
            // The third failed attempt, and still one line of output in all: the failure is
            // remembered and not reported again.
            EXPECT_FALSE(bank.load());
        });
        std::string prefix = "the MIDI sound bank can't be read: ";
        EXPECT_EQ(out.rfind(prefix, 0), 0u) << out;
        // The extra 1 is the line's newline, so some text must stand between it and the prefix.
        EXPECT_GT(out.size(), prefix.size() + 1) << "the line says why";
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
}

// Renders the python writer's piece through the stream and through FluidSynth's own player.
class AgainstFluidSynth : public AudioTest {
protected:
    static constexpr uint32_t header = 0x00320000;
    static constexpr uint32_t data = 0x00400000;

    void SetUp() override {
        AudioTest::SetUp();
        ctx().esp = 0x6FFF0000;
        // A directory named after the running test keeps the tests from writing over each other's
        // files.
        scratch_dir = std::filesystem::path(MIDI_SCRATCH_DIR) /
                      ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(scratch_dir);
    }

    std::string path(const char* name) const { return (scratch_dir / name).string(); }

    // The stream events the writer made, as one queued header.
    uint32_t open_with_piece() {
        EXPECT_EQ(call(midiStreamOpen, {scratch, 0, 1, 0, 0, 0}), 0u);
        uint32_t stream = read_u32(ctx(), scratch);
        std::ifstream in(path("piece.events"));
        uint32_t at = data;
        for (uint32_t delta, event; in >> delta >> event; at += 12) {
            // The same 12-byte layout the stream reads: delta, an unused word, event.
            write_u32(ctx(), at, delta);
            write_u32(ctx(), at + 4, 0);
            write_u32(ctx(), at + 8, event);
        }
        write_u32(ctx(), header, data);
        // The data pointer is at offset 0 of the header and the recorded length in bytes at 8.
        write_u32(ctx(), header + 8, at - data);
        EXPECT_EQ(call(midiStreamOut, {stream, header, 64}), 0u);
        return stream;
    }

    // The reference has to match the stream's setup to be comparable: the same bank, 44100 Hz and
    // 64 voices. The output file holds raw stereo floats without a header, so its bytes are copied
    // straight into the vector.
    std::vector<float> fluidsynth_render() {
        std::string command = fmt::format(
            "'{}' -n -i -q -r 44100 -R 1 -C 1 -o synth.polyphony=64 -T raw -O float -E little "
            "-F '{}' '{}' '{}' 2>&1",
            FLUIDSYNTH_PROGRAM, path("fluid.raw"), SOUND_BANK_FILE, path("piece.mid"));
        command_output(command);
        auto bytes = file_bytes(path("fluid.raw"));
        std::vector<float> out(bytes.size() / 4);
        std::memcpy(out.data(), bytes.data(), out.size() * 4);
        return out;
    }

    std::filesystem::path scratch_dir;
};

// First frame around `expected` where the signal reaches a tenth of its peak near the note.
std::size_t onset(const std::vector<float>& mono, std::size_t expected) {
    // Reaches 2000 frames back, cut off at the start of the signal: the first note is expected at
    // 230. The whole window is shorter than the distance between two notes, so no other note
    // starts in it.
    std::size_t begin = expected > 2000 ? expected - 2000 : 0;
    std::size_t end = std::min(mono.size(), expected + 8000);
    float peak = 0.0f;
    for (std::size_t i = begin; i < end; ++i)
        peak = std::max(peak, std::fabs(mono[i]));
    // The threshold follows the local peak, so a quieter render gives the same onset. In complete
    // silence it is 0 and the window's first frame is returned.
    for (std::size_t i = begin; i < end; ++i)
        if (std::fabs(mono[i]) >= peak * 0.1f)
            return i;
    return end;
}

TEST_F(AgainstFluidSynth, NotesStartTogetherAndKeepTheirLoudness) {
    // Writes the piece as a MIDI file and as stream events; both renders read these files, so it
    // has to come first.
    ASSERT_EQ(std::system(fmt::format("'{}' '{}/make_midi.py' '{}' '{}'", PYTHON_PROGRAM,
                                      MIDI_TOOLS_DIR, path("piece.mid"), path("piece.events"))
                              .c_str()),
              0);
    auto reference = left_channel(fluidsynth_render(), 1.0f);
    ASSERT_GT(reference.size(), 44100u * 6);

    uint32_t stream = open_with_piece();
    ASSERT_NE(host->audio.midi.synth, nullptr);
    call(midiStreamRestart, {stream});
    // 650 ticks are 6.5 seconds or 286650 frames. The last note starts at 231755 and its measured
    // part ends at 248292.
    for (int i = 0; i < 650; ++i)
        tick_after(10 * ms);
    auto ours = left_channel(pushed, 1.5f);

    // Eight notes, 144 ticks (33075 frames) apart, the first one tick in.
    for (int note = 0; note < 8; ++note) {
        SCOPED_TRACE(note);
        std::size_t expected = 230 + 33075 * note;
        std::size_t ours_at = onset(ours, expected);
        std::size_t reference_at = onset(reference, expected);
        // 128 frames are about 3 ms.
        EXPECT_NEAR(static_cast<double>(ours_at), static_cast<double>(reference_at), 128.0);
        // The envelope over the note's 72 ticks (16537 frames), in windows of 2048 frames.
        for (std::size_t at = expected; at + 2048 < expected + 16537; at += 2048) {
            float a = rms(std::span(ours).subspan(at, 2048));
            float b = rms(std::span(reference).subspan(at, 2048));
            // Near silence the ratio says nothing, and a zero here would divide by zero.
            if (b < 1e-4f)
                continue;
            // One decibel either way allows the levels to differ by about 12 percent.
            EXPECT_NEAR(20.0 * std::log10(a / b), 0.0, 1.0) << "window at " << at;
        }
    }
}

TEST_F(AgainstFluidSynth, APauseReleasesANoteHeldByThePedal) {
    // Returns the change in loudness in decibels. It is run with and without the pause, so a note
    // that merely dies away can't be taken for one that was released.
    auto level_after_pause = [&](bool pause) {
        SetUp();
        EXPECT_EQ(call(midiStreamOpen, {scratch, 0, 1, 0, 0, 0}), 0u);
        uint32_t stream = read_u32(ctx(), scratch);
        // An organ under the hold pedal, its note-off sent: only the pedal holds it.
        const uint32_t events[][2] = {{0, 0xC0 | 16 << 8},
                                      {0, 0xB0 | 64 << 8 | 127 << 16},
                                      {0, 0x90 | 60 << 8 | 100 << 16},
                                      {24, 0x80 | 60 << 8}};
        for (uint32_t i = 0; i < 4; ++i) {
            write_u32(ctx(), data + 12 * i, events[i][0]);
            write_u32(ctx(), data + 12 * i + 8, events[i][1]);
        }
        write_u32(ctx(), header, data);
        write_u32(ctx(), header + 8, 48);
        call(midiStreamOut, {stream, header, 64});
        call(midiStreamRestart, {stream});
        // Half a second. The note-off falls on tick 24, about frame 5513, and is long past when
        // the level is measured.
        for (int i = 0; i < 50; ++i)
            tick_after(10 * ms);
        // The last tenth of a second: 4410 frames of two samples each.
        float before = rms(left_channel(std::span(pushed).last(2 * 4410), 1.5f));
        // The other branch restarts a stream that is already running, so both runs make one call
        // at this point and go on for the same two seconds.
        if (pause)
            call(midiStreamPause, {stream});
        else
            call(midiStreamRestart, {stream});
        for (int i = 0; i < 200; ++i)
            tick_after(10 * ms);
        float after = rms(left_channel(std::span(pushed).last(2 * 4410), 1.5f));
        EXPECT_GT(before, 0.001f);
        // The floor keeps the logarithm finite when the note is entirely gone.
        return 20.0 * std::log10(std::max(after, 1e-9f) / before);
    };
    EXPECT_GT(level_after_pause(false), -10.0) << "the pedal holds the note";
    // 40 decibels down is a hundredth of the level before the pause.
    EXPECT_LT(level_after_pause(true), -40.0) << "the pause released it";
}

} // namespace
} // namespace recomp
