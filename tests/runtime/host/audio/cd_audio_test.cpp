// Compact-disc audio: the MCI and mixer functions with the mingw-w64 layouts, track files found
// in the game folder, and the decoded tracks against oggdec's decoding of the same files.
#include "audio_fixture.h"

#include "host/audio/audio.h"
#include "loader/profile.h"

#include <cmath>
#include <filesystem>
#include <map>

namespace recomp {
namespace {

using testing::AudioTest;
using testing::captured_stdout;
using testing::Probe;
using testing::probe;
using testing::pushed;

namespace fs = std::filesystem;

const fs::path tracks = AUDIO_TRACKS;

// Gives each test its own game folder with a `cd` directory in it, and a track table of one row.
// The process id and test name in the folder name keep parallel runs apart.
class CdAudio : public AudioTest {
protected:
    // Guest areas inside the 64 KiB that the base `SetUp` clears: MCI parameter blocks, mixer
    // structures, and the volume values those structures point to. The first 0x100 bytes of
    // `scratch` stay free for other arguments.
    static constexpr uint32_t parameters = scratch + 0x100;
    static constexpr uint32_t record = scratch + 0x400;
    static constexpr uint32_t values = scratch + 0x800;

    void SetUp() override {
        AudioTest::SetUp();
        folder = fs::temp_directory_path() /
                 ("audio_cd_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed may have left the same folder behind.
        fs::remove_all(folder);
        fs::create_directories(folder / "cd");
        host->game_folder = folder;
        // Tests change `rows[0].base_path` after this point and expect the new path to be used, so
        // the host has to see this row itself and not an earlier copy.
        host->cd_tracks = rows;
    }
    // The trace variable belongs to the whole process and would otherwise leak into the next test.
    void TearDown() override {
        fs::remove_all(folder);
        unsetenv("RECOMP_TRACE");
    }

    void put_track(const std::string& fixture, const std::string& name) {
        fs::copy_file(tracks / fixture, folder / "cd" / name);
    }

    // Device id 1 is the id that `OpenAndStop` expects `mci_open` to answer. The parameter block
    // must be filled in before the call.
    uint32_t mci(uint32_t message, uint32_t flags) {
        return call_import("audio.dll", "mciSendCommandA", {1, message, flags, parameters});
    }

    // Passes no flags, yet the tests expect the range to be honoured and a completion to be
    // posted.
    void play(uint32_t from, uint32_t to) {
        write_u32(ctx(), parameters + probe(Probe::mci_play_from), from);
        write_u32(ctx(), parameters + probe(Probe::mci_play_to), to);
        EXPECT_EQ(mci(probe(Probe::mci_play), 0), 0u);
    }

    // Checks each queued message as it counts, so a message of another kind fails the test. The
    // queue is not drained: a test that plays twice must clear it in between, or the old
    // completion counts again.
    std::size_t completions() const {
        std::size_t count = 0;
        for (const auto& message : host->message_queue) {
            EXPECT_EQ(message.message, probe(Probe::mm_mcinotify));
            EXPECT_EQ(message.wparam, probe(Probe::mci_notify_successful));
            EXPECT_EQ(message.lparam, 1u);
            ++count;
        }
        return count;
    }

    // Ticks a quarter second at a time until the completion message; answers the ticks taken.
    int play_to_completion(int most_ticks = 40) {
        // With the default of 40 ticks it gives up after 10 s of fake time and answers -1. A
        // message already in the queue would end the wait at tick 1.
        for (int ticks = 1; ticks <= most_ticks; ++ticks) {
            tick_after(250 * ms);
            if (!host->message_queue.empty())
                return ticks;
        }
        return -1;
    }

    CdTrackEntry rows[1] = {{"cd/Music", 0, 0}};
    fs::path folder;
};

// Reads headerless 16-bit samples in the host's byte order. An odd last byte is dropped, and a
// file that cannot be opened gives an empty vector.
std::vector<int16_t> raw_samples(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Replays the expected resampling by hand: each output frame takes the source frame at the current
// whole position, without interpolation, and is compared with the oracle after gain.
TEST_F(CdAudio, TracksMatchOggdecWithinOneStep) {
    struct Case {
        const char* fixture;
        uint32_t rate;
        uint32_t channels;
        bool samples_compared;
    };
    const Case cases[] = {
        {"mono22050", 22050, 1, true},
        {"stereo44100", 44100, 2, true},
        {"five44100", 44100, 5, true},
        // The installed stb_vorbis mis-decodes oggenc's 5.1 streams (every other channel count
        // matches oggdec); such a track still plays for its length and ends.
        {"six44100", 44100, 6, false},
        {"stereo96000", 96000, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        // Each case needs an empty folder, queue and sample vector. Ending one fixture before
        // starting the next also keeps the calls paired with those the test framework makes around
        // the test body.
        TearDown();
        SetUp();
        // The row says `cd/Music` while the file is in capitals, so the lookup has to ignore case.
        put_track(std::string(c.fixture) + ".ogg", "MUSIC02.OGG");
        std::vector<int16_t> oracle = raw_samples(tracks / (std::string(c.fixture) + ".raw"));
        // The oracle is interleaved, so a frame is one sample per channel.
        std::size_t decoded_frames = oracle.size() / c.channels;
        play(2, 2);
        ASSERT_TRUE(host->audio.cd_player);
        ASSERT_GT(play_to_completion(), 0);
        EXPECT_EQ(completions(), 1u);

        // Full volume, 65535 of 65535, times the fixed music factor 0.7.
        const float gain = static_cast<float>(65535 / 65535.0 * 0.7);
        // Source frames per output frame: 0.5 for 22050 Hz, which repeats each source frame, and
        // about 2.18 for 96000 Hz, which skips some.
        const double step = c.rate / 44100.0;
        // One 16-bit step after gain, with one percent of slack and a little for float rounding.
        const float tolerance = gain / 32768.0f * 1.01f + 1e-6f;
        double fraction = 0.0;
        std::size_t index = 0;
        std::size_t compared = 0;
        std::size_t last_sounding = 0;
        for (std::size_t frame = 0; frame < pushed_frames(); ++frame) {
            // Silence may follow the track in `pushed`, so the track's length is taken from the
            // last frame that is not zero.
            if (pushed[2 * frame] != 0.0f || pushed[2 * frame + 1] != 0.0f)
                last_sounding = frame;
            // Leaves out the last two source frames, and keeps the index inside the oracle once
            // the track is over.
            if (c.samples_compared && index + 2 < decoded_frames) {
                // Left takes the first channel and right the last: 0 and 4 for five channels. For
                // mono both are channel 0.
                float left = oracle[index * c.channels] / 32768.0f * gain;
                float right = oracle[index * c.channels + c.channels - 1] / 32768.0f * gain;
                ASSERT_NEAR(pushed[2 * frame], left, tolerance) << frame;
                ASSERT_NEAR(pushed[2 * frame + 1], right, tolerance) << frame;
                ++compared;
            }
            // At 96000 Hz the sum goes from 0 to about 2.18, so the index moves to 2 and 0.18 is
            // kept; the next frame reaches about 2.35 and moves it to 4. Keeping the remainder
            // stops the position from drifting.
            fraction += step;
            while (fraction >= 1.0) {
                ++index;
                fraction -= 1.0;
            }
        }
        // 22050 source frames at a step of 0.5 should sound for 44100 output frames.
        double expected_frames = decoded_frames / step;
        EXPECT_NEAR(double(last_sounding), expected_frames, 8.0);
        if (!c.samples_compared)
            continue;
        // The two source frames left out above are four output frames at a step of 0.5, the
        // slowest rate here. This also fails if the loop compared almost nothing.
        EXPECT_GE(compared, static_cast<std::size_t>(expected_frames) - 4);
        EXPECT_GT(host->audio.music_peak, 0.3f);
        EXPECT_LE(host->audio.music_peak, 1.0f);
    }
}

// The end of a range is exclusive: 2 to 5 plays 2, 3 and 4. Track 5 is put in place on purpose, so
// its absence from the trace shows that the range ended and not that a file was missing. `play(2,
// 2)` in other tests still plays track 2.
TEST_F(CdAudio, ARangePlaysEachTrackThenCompletesOnce) {
    setenv("RECOMP_TRACE", "1", 1);
    rows[0].base_path = "cd/Track";
    for (const char* track : {"track02.ogg", "track03.ogg", "track04.ogg"})
        put_track(track, track);
    put_track("track02.ogg", "track05.ogg");
    std::string out = captured_stdout([&] {
        play(2, 5);
        // Two seconds of fake time, which has to cover all three tracks; a second completion
        // posted within it would fail the count.
        for (int i = 0; i < 20; ++i)
            tick_after(100 * ms);
    });
    EXPECT_EQ(out, "  CD play 2 to 5\n"
                   "  CD track 2 from cd/Track\n"
                   "  CD track 3 from cd/Track\n"
                   "  CD track 4 from cd/Track\n");
    EXPECT_EQ(completions(), 1u);
    EXPECT_FALSE(host->audio.cd_player);
}

// Adding one to 0xFFFFFFFF gives 0, which is below the end 5, so a wrapped counter would go on
// with tracks 0, 1 and 2. Those files exist so that such a wrap would show in the trace.
TEST_F(CdAudio, ARangeFromTheLastTrackNumberDoesNotWrapToTrackZero) {
    setenv("RECOMP_TRACE", "1", 1);
    rows[0].base_path = "cd/Track";
    put_track("track02.ogg", "track4294967295.ogg");
    for (const char* track : {"track00.ogg", "track01.ogg", "track02.ogg"})
        put_track("track02.ogg", track);
    std::string out = captured_stdout([&] {
        play(0xFFFFFFFF, 5);
        for (int i = 0; i < 10; ++i)
            tick_after(100 * ms);
    });
    EXPECT_EQ(out, "  CD play 4294967295 to 5\n  CD track 4294967295 from cd/Track\n");
    EXPECT_EQ(completions(), 1u);
}

TEST_F(CdAudio, MissingTrackCompletesAtOnceAndAnEmptyTableToo) {
    // No file exists for either track. The completion must already be queued when `play` returns,
    // as no tick runs here.
    play(3, 4);
    EXPECT_EQ(completions(), 1u);
    host->message_queue.clear();
    // With no rows there is nowhere to look for files: playing still completes, and the track
    // count is 0.
    host->cd_tracks = {};
    play(2, 2);
    EXPECT_EQ(completions(), 1u);
    write_u32(ctx(), parameters + probe(Probe::mci_status_item_field),
              probe(Probe::mci_status_number_of_tracks));
    EXPECT_EQ(mci(probe(Probe::mci_status), probe(Probe::mci_status_item)), 0u);
    EXPECT_EQ(read_u32(ctx(), parameters + probe(Probe::mci_status_return)), 0u);
}

TEST_F(CdAudio, ATruncatedTrackEndsEarlyAndADamagedOneAtOnce) {
    put_track("truncated.ogg", "music02.ogg");
    play(2, 2);
    int ticks = play_to_completion();
    EXPECT_GT(ticks, 0);
    // Eight ticks of 250 ms make 2 s, so fewer than eight means the track ended before its full
    // length.
    EXPECT_LT(ticks, 8); // the whole track is 2 s
    EXPECT_EQ(completions(), 1u);

    host->message_queue.clear();
    // The file is found and begins with the Ogg page mark, so it is the decoder that has to refuse
    // it. The completion again comes without a tick.
    std::ofstream(folder / "cd" / "music03.ogg") << "OggS but nothing a decoder takes";
    play(3, 3);
    EXPECT_EQ(completions(), 1u);

    // A comment count no packet can hold: the decoder would fail to allocate the list and then
    // read through the missing list on its way out.
    std::ifstream in(tracks / "stereo44100.ogg", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // A Vorbis comment header starts with byte 3 and "vorbis", seven bytes. A 4-byte vendor
    // length, the vendor text and the 4-byte comment count follow.
    std::size_t comment = bytes.find("\x03vorbis");
    ASSERT_NE(comment, std::string::npos);
    uint32_t vendor = 0;
    std::memcpy(&vendor, bytes.data() + comment + 7, 4);
    // 11 is the 7-byte mark plus the 4-byte length; a vendor text of 10 bytes puts the count 21
    // bytes after the mark.
    std::size_t count_at = comment + 11 + vendor;
    for (uint32_t count : {0x40000000u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(count);
        std::memcpy(bytes.data() + count_at, &count, 4);
        fs::remove(folder / "cd" / "music04.ogg");
        std::ofstream(folder / "cd" / "music04.ogg", std::ios::binary) << bytes;
        host->message_queue.clear();
        play(4, 4);
        // The file must be turned down while it is being opened: no player remains, and the
        // completion is queued before any tick.
        EXPECT_FALSE(host->audio.cd_player);
        EXPECT_EQ(completions(), 1u);
    }
}

TEST_F(CdAudio, VolumeZeroIsSilentYetEndsOnTime) {
    put_track("long.ogg", "music02.ogg");
    play(2, 2);
    // The length at the starting volume is the measure for the silent run, which must take the
    // same number of ticks because the track has to advance even when nothing is heard.
    int full = play_to_completion();
    ASSERT_GT(full, 0);
    // The first run's completion would end the second wait at once, and its samples would fail the
    // check for silence.
    host->message_queue.clear();
    pushed.clear();

    // The record names control 1 and one channel, and points to a separate guest array that holds
    // the volume.
    write_u32(ctx(), record + probe(Probe::details_control_id), 1);
    write_u32(ctx(), record + probe(Probe::details_channels), 1);
    write_u32(ctx(), record + probe(Probe::details_values), values);
    write_u32(ctx(), values, 0);
    std::string out = captured_stdout([&] {
        // 0x4D58 is the handle that `mixerOpen` gives out, as `TheMixerLineAndItsVolumeControl`
        // checks.
        call_import("audio.dll", "mixerSetControlDetails", {0x4D58, record, 0});
    });
    EXPECT_EQ(out, "  music volume 0\n");
    play(2, 2);
    EXPECT_EQ(play_to_completion(), full);
    for (float sample : pushed)
        ASSERT_EQ(sample, 0.0f);
}

// Only TRACK02.OGG and track10.ogg count. The others have a sign, a letter, a number too large for
// 32 bits, no digits, another base name or another extension. The answer is 10, the highest
// number, and not 2, the number of matching files.
TEST_F(CdAudio, TheTrackCountIsTheHighestNumberedFile) {
    rows[0].base_path = "cd/Track";
    for (const char* name : {"TRACK02.OGG", "track10.ogg", "track+7.ogg", "trackx1.ogg",
                             "track99999999999.ogg", "track.ogg", "other50.ogg", "track60.wav"})
        std::ofstream(folder / "cd" / name) << "";
    write_u32(ctx(), parameters + probe(Probe::mci_status_item_field),
              probe(Probe::mci_status_number_of_tracks));
    EXPECT_EQ(mci(probe(Probe::mci_status), probe(Probe::mci_status_item)), 0u);
    EXPECT_EQ(read_u32(ctx(), parameters + probe(Probe::mci_status_return)), 10u);

    write_u32(ctx(), parameters + probe(Probe::mci_status_item_field),
              probe(Probe::mci_status_mode));
    mci(probe(Probe::mci_status), probe(Probe::mci_status_item));
    // Nothing has been played in this test, yet the mode is expected to read as playing.
    EXPECT_EQ(read_u32(ctx(), parameters + probe(Probe::mci_status_return)),
              probe(Probe::mci_mode_play));
    // Without MCI_STATUS_ITEM nothing is answered.
    write_u32(ctx(), parameters + probe(Probe::mci_status_return), 77);
    mci(probe(Probe::mci_status), 0);
    EXPECT_EQ(read_u32(ctx(), parameters + probe(Probe::mci_status_return)), 77u);
}

TEST_F(CdAudio, OpenAndStop) {
    // Zeroed first, so the 1 read back must come from the handler.
    write_u32(ctx(), parameters + probe(Probe::mci_open_device_id), 0);
    EXPECT_EQ(mci(probe(Probe::mci_open), 0), 0u);
    EXPECT_EQ(read_u32(ctx(), parameters + probe(Probe::mci_open_device_id)), 1u);
    put_track("long.ogg", "music02.ogg");
    play(2, 2);
    ASSERT_TRUE(host->audio.cd_player);
    EXPECT_EQ(mci(probe(Probe::mci_stop), 0), 0u);
    EXPECT_FALSE(host->audio.cd_player);
    // Stopping must not post a completion, neither at once nor on a later tick.
    tick_after(250 * ms);
    EXPECT_EQ(completions(), 0u);
}

TEST_F(CdAudio, TheMixerLineAndItsVolumeControl) {
    // The 0xAA filling shows which fields are really written; a zero left from `SetUp` would hide
    // a missing write of `connections`.
    fill_guest(ctx(), record, 0xAA, 0x200);
    write_u32(ctx(), record + probe(Probe::mixerline_component_type),
              probe(Probe::component_type_compact_disc));
    EXPECT_EQ(call_import("audio.dll", "mixerGetLineInfoA",
                          {0x4D58, record, probe(Probe::getlineinfo_componenttype)}),
              0u);
    EXPECT_EQ(read_u32(ctx(), record + probe(Probe::mixerline_line_id)), 0x10000u);
    EXPECT_EQ(read_u32(ctx(), record + probe(Probe::mixerline_channels)), 2u);
    EXPECT_EQ(read_u32(ctx(), record + probe(Probe::mixerline_connections)), 0u);
    EXPECT_EQ(read_u32(ctx(), record + probe(Probe::mixerline_controls)), 1u);
    // Without the component-type flag the line is not looked up and the call is refused.
    EXPECT_EQ(call_import("audio.dll", "mixerGetLineInfoA", {0x4D58, record, 0}),
              probe(Probe::mixerr_invalline));

    // Far enough into the record area not to overlap the line structure.
    uint32_t control = record + 0x100;
    // Builds the request at `scratch`, with `size` as the caller's idea of one control structure
    // and `control` as the place for the answer.
    auto ask_controls = [&](uint32_t size, uint32_t flags) {
        write_u32(ctx(), scratch + probe(Probe::linecontrols_line_id), 0x10000);
        write_u32(ctx(), scratch + probe(Probe::linecontrols_control_type),
                  probe(Probe::control_type_volume));
        write_u32(ctx(), scratch + probe(Probe::linecontrols_cbmxctrl), size);
        write_u32(ctx(), scratch + probe(Probe::linecontrols_pamxctrl), control);
        return call_import("audio.dll", "mixerGetLineControlsA", {0x4D58, scratch, flags});
    };
    fill_guest(ctx(), control, 0xAA, 0x100);
    // A structure size that does not match is refused before anything is written, so the filling
    // must still be there.
    EXPECT_EQ(ask_controls(100, probe(Probe::getlinecontrols_onebytype)),
              probe(Probe::mmsyserr_invalparam));
    EXPECT_EQ(read_u8(ctx(), control), 0xAA);
    // The right size is not enough: the query must also ask by type.
    EXPECT_EQ(ask_controls(probe(Probe::mixercontrol_size), 0), probe(Probe::mixerr_invalcontrol));
    EXPECT_EQ(
        ask_controls(probe(Probe::mixercontrol_size), probe(Probe::getlinecontrols_onebytype)), 0u);
    EXPECT_EQ(read_u32(ctx(), control + probe(Probe::mixercontrol_cbstruct)),
              probe(Probe::mixercontrol_size));
    EXPECT_EQ(read_u32(ctx(), control + probe(Probe::mixercontrol_id)), 1u);
    EXPECT_EQ(read_u32(ctx(), control + probe(Probe::mixercontrol_type)),
              probe(Probe::control_type_volume));
    EXPECT_EQ(read_u32(ctx(), control + probe(Probe::mixercontrol_maximum)), 0xFFFFu);
    EXPECT_EQ(read_u32(ctx(), control + probe(Probe::mixercontrol_steps)), 0xFFFFu);
    auto text = [&](uint32_t at) {
        std::string out;
        while (uint8_t c = read_u8(ctx(), at++))
            out.push_back(char(c));
        return out;
    };
    EXPECT_EQ(text(control + probe(Probe::mixercontrol_short_name)), "CD Volume");
    EXPECT_EQ(text(control + probe(Probe::mixercontrol_name)), "CD Audio Volume");
    // The first byte after the structure must keep its filling, which shows that the handler
    // stayed within the size it was given.
    EXPECT_EQ(read_u8(ctx(), control + probe(Probe::mixercontrol_size)), 0xAA);

    write_u32(ctx(), scratch, 0);
    EXPECT_EQ(call_import("audio.dll", "mixerOpen", {scratch, 0, 0, 0, 0}), 0u);
    EXPECT_EQ(read_u32(ctx(), scratch), 0x4D58u);
    // Device 0 is the only one, so device 1 is refused.
    EXPECT_EQ(call_import("audio.dll", "mixerOpen", {scratch, 1, 0, 0, 0}),
              probe(Probe::mmsyserr_invalparam));
    EXPECT_EQ(call_import("audio.dll", "mixerGetNumDevs", {}), 1u);
    EXPECT_EQ(call_import("audio.dll", "mixerClose", {0x4D58}), 0u);
    // A byte other than zero, so that the empty string must really be written.
    write_u8(ctx(), scratch, 0x55);
    EXPECT_EQ(call_import("audio.dll", "mciGetErrorStringA", {5, scratch, 128}), 1u);
    EXPECT_EQ(read_u8(ctx(), scratch), 0);
}

TEST_F(CdAudio, VolumeDetailsAreCappedAndWriteAtMostTwoChannels) {
    write_u32(ctx(), record + probe(Probe::details_control_id), 1);
    write_u32(ctx(), record + probe(Probe::details_values), values);
    // 0x12345 is 74565, above the maximum of 65535. It has to be capped; cutting it to 16 bits
    // would give 0x2345.
    write_u32(ctx(), values, 0x12345);
    std::string out = captured_stdout([&] {
        EXPECT_EQ(call_import("audio.dll", "mixerSetControlDetails", {0, record, 0}), 0u);
    });
    EXPECT_EQ(out, "  music volume 65535\n");
    EXPECT_EQ(host->audio.music_volume, 0xFFFFu);

    // Channels asked for, then values written: zero channels still gives one value, and a huge
    // count stops at two.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 1}, {1, 1}, {2, 2}, {0xFFFFFFFF, 2}};
    for (auto [channels, written] : cases) {
        SCOPED_TRACE(channels);
        // The 0xEE filling makes a write past the allowed channels visible in the four words
        // checked below.
        fill_guest(ctx(), values, 0xEE, 64);
        write_u32(ctx(), record + probe(Probe::details_channels), channels);
        EXPECT_EQ(call_import("audio.dll", "mixerGetControlDetailsA", {0, record, 0}), 0u);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(read_u32(ctx(), values + 4 * i), i < written ? 0xFFFFu : 0xEEEEEEEEu) << i;
    }
    // Control 1 is the only one, so any other id is refused.
    write_u32(ctx(), record + probe(Probe::details_control_id), 2);
    EXPECT_EQ(call_import("audio.dll", "mixerGetControlDetailsA", {0, record, 0}),
              probe(Probe::mixerr_invalcontrol));
}

// Reads pairs of a function name and the bytes its arguments take on the stack. Reading stops at
// the first pair that does not parse, and a missing file gives an empty map.
std::map<std::string, uint32_t> decorated_bytes() {
    std::map<std::string, uint32_t> bytes;
    std::ifstream in(AUDIO_STDCALL_BYTES_FILE);
    std::string name;
    uint32_t count = 0;
    while (in >> name >> count)
        bytes[name] = count;
    return bytes;
}

// Checks the argument count of each table entry against the oracle, then runs the handler with
// zero arguments to see that it really removes that many bytes.
TEST_F(CdAudio, EveryEntryRemovesTheArgumentsOfItsDeclaration) {
    auto oracle = decorated_bytes();
    // Stops here if the oracle file could not be read. Three 4-byte arguments make the 12.
    ASSERT_TRUE(oracle.contains("DirectSoundCreate"));
    EXPECT_EQ(oracle["DirectSoundCreate"], 12u);
    for (const auto& entry : audio_dll_imports()) {
        SCOPED_TRACE(std::string(entry.name));
        ASSERT_TRUE(oracle.contains(std::string(entry.name)));
        // `[]` would insert a zero for an unknown name, hence the `contains` check before it.
        uint32_t bytes = oracle[std::string(entry.name)];
        EXPECT_EQ(4 * entry.arg_words, bytes);
        if (entry.name == "mciGetErrorStringA")
            EXPECT_EQ(resolve_import("audio.dll", entry.name), mciGetErrorStringA);
        else
            EXPECT_EQ(resolve_import("audio.dll", entry.name), entry.handler);
        // Zero arguments make pointers refer to guest address 0, so the start of memory is cleared
        // of what the previous handler wrote there.
        fill_guest(ctx(), 0, 0, 0x200);
        std::vector<uint32_t> zeros(bytes / 4, 0);
        uint32_t before = ctx().esp;
        for (uint32_t word : zeros)
            push32(ctx(), word);
        push32(ctx(), return_address);
        uint32_t entry_esp = ctx().esp;
        // A marker value: the handler must leave EDX as it found it.
        ctx().edx = 0x0EDC0EDC;
        HostHandler handler = resolve_import("audio.dll", entry.name);
        ASSERT_NE(handler, nullptr);
        handler(ctx());
        // The return address adds 4, so `DirectSoundCreate` must raise ESP by 16.
        EXPECT_EQ(ctx().esp - entry_esp, 4 + bytes);
        EXPECT_EQ(ctx().edx, 0x0EDC0EDCu);
        ctx().esp = before;
    }
}

} // namespace
} // namespace recomp
