/*
 * Turns MIDI messages into stereo samples with FluidSynth, fed from SoundFont images held in
 * memory. A SoundBank registers its image under a name; make_synthesizer asks FluidSynth to load
 * that name, and the loader callbacks find the image in the registry and read it like a file. The
 * first load keeps one synthesiser, the keeper, so that later ones share its samples. When the
 * library or the bank can't be loaded, the error is reported and callers get null instead of a
 * synthesiser.
 */
#include "host/midi/synth.h"

#include "loader/log.h"
#include "sys/platform.h"

#include <fluidsynth.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

namespace recomp {

namespace {

// FluidSynth is loaded at run time, as SDL3 is: without it the music is silent and timed.
struct FluidApi {
    // decltype takes the signatures from FluidSynth's header without using the functions, so the
    // program needs no link to the library.
    decltype(&new_fluid_settings) new_settings;
    decltype(&delete_fluid_settings) delete_settings;
    decltype(&fluid_settings_setnum) setnum;
    decltype(&fluid_settings_setint) setint;
    decltype(&new_fluid_synth) new_synth;
    decltype(&delete_fluid_synth) delete_synth;
    decltype(&new_fluid_defsfloader) new_defsfloader;
    decltype(&fluid_sfloader_set_callbacks) set_callbacks;
    decltype(&fluid_synth_add_sfloader) add_sfloader;
    decltype(&fluid_synth_sfload) sfload;
    decltype(&fluid_set_log_function) set_log_function;
    decltype(&fluid_synth_noteon) noteon;
    decltype(&fluid_synth_noteoff) noteoff;
    decltype(&fluid_synth_key_pressure) key_pressure;
    decltype(&fluid_synth_cc) cc;
    decltype(&fluid_synth_program_change) program_change;
    decltype(&fluid_synth_channel_pressure) channel_pressure;
    decltype(&fluid_synth_pitch_bend) pitch_bend;
    decltype(&fluid_synth_all_sounds_off) all_sounds_off;
    decltype(&fluid_synth_all_notes_off) all_notes_off;
    decltype(&fluid_synth_system_reset) system_reset;
    decltype(&fluid_synth_write_float) write_float;
};

#ifdef _WIN32
constexpr const char* fluid_library_name = "libfluidsynth-3.dll";
#else
constexpr const char* fluid_library_name = "libfluidsynth.so.3";
#endif

// The first error FluidSynth reports on this thread while a load is watching.
thread_local std::string* first_error = nullptr;

// Every message is logged, but only a panic or an error, and only the first, is kept as the reason
// for a failed load; later ones are often just consequences. The pointer is per thread, so
// messages from other threads don't get into it.
void log_fluid_message(int level, const char* message, void*) {
    std::string_view text = message ? message : "";
    log_line(fmt::format("fluidsynth: {}", text));
    if (first_error && first_error->empty() && (level == FLUID_PANIC || level == FLUID_ERR))
        *first_error = text;
}

template <typename Function>
bool bind(sys::Library library, Function& out, const char* name) {
    out = reinterpret_cast<Function>(sys::library_symbol(library, name));
    return out != nullptr;
}

std::optional<FluidApi> load_fluid_api() {
    auto library = sys::load_library(fluid_library_name);
    if (!library)
        return std::nullopt;
    FluidApi api{};
    // All or nothing: the chain stops at the first missing symbol and the table is dropped, so
    // code that holds a FluidApi can call any entry without a null test.
    bool found = bind(*library, api.new_settings, "new_fluid_settings") &&
                 bind(*library, api.delete_settings, "delete_fluid_settings") &&
                 bind(*library, api.setnum, "fluid_settings_setnum") &&
                 bind(*library, api.setint, "fluid_settings_setint") &&
                 bind(*library, api.new_synth, "new_fluid_synth") &&
                 bind(*library, api.delete_synth, "delete_fluid_synth") &&
                 bind(*library, api.new_defsfloader, "new_fluid_defsfloader") &&
                 bind(*library, api.set_callbacks, "fluid_sfloader_set_callbacks") &&
                 bind(*library, api.add_sfloader, "fluid_synth_add_sfloader") &&
                 bind(*library, api.sfload, "fluid_synth_sfload") &&
                 bind(*library, api.set_log_function, "fluid_set_log_function") &&
                 bind(*library, api.noteon, "fluid_synth_noteon") &&
                 bind(*library, api.noteoff, "fluid_synth_noteoff") &&
                 bind(*library, api.key_pressure, "fluid_synth_key_pressure") &&
                 bind(*library, api.cc, "fluid_synth_cc") &&
                 bind(*library, api.program_change, "fluid_synth_program_change") &&
                 bind(*library, api.channel_pressure, "fluid_synth_channel_pressure") &&
                 bind(*library, api.pitch_bend, "fluid_synth_pitch_bend") &&
                 bind(*library, api.all_sounds_off, "fluid_synth_all_sounds_off") &&
                 bind(*library, api.all_notes_off, "fluid_synth_all_notes_off") &&
                 bind(*library, api.system_reset, "fluid_synth_system_reset") &&
                 bind(*library, api.write_float, "fluid_synth_write_float");
    if (!found)
        return std::nullopt;
    // Its messages go to the run's log, never to standard error.
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
        api.set_log_function(level, log_fluid_message, nullptr);
    return api;
}

// Loaded on the first call, and a failure is remembered too, so the library isn't tried again. The
// table stays in place afterwards, which lets FluidSynthesizer keep a reference to it.
const FluidApi* fluid_api() {
    static const std::optional<FluidApi> api = load_fluid_api();
    return api ? &*api : nullptr;
}

} // namespace

// The image and what the loader did with it. The loader's callbacks get only a name, so every
// image is registered under a private name that is no path.
struct SoundBank::Image {
    // A view, not a copy: the bytes must outlive the bank.
    std::span<const uint8_t> bytes;
    std::string name;
    std::atomic<uint64_t> opens{0};
    std::atomic<uint64_t> bytes_read{0};
    std::once_flag once;
    std::unique_ptr<Synthesizer> keeper; // holds the cached samples; none after a failed load
};

namespace {

// Maps names to images it doesn't own; ~SoundBank takes its entry out before the image is freed.
// `count` only grows, so a number used in a name doesn't come back.
struct ImageRegistry {
    std::mutex mutex;
    std::map<std::string, SoundBank::Image*, std::less<>> images;
    uint64_t count = 0;
};

ImageRegistry& image_registry() {
    static ImageRegistry registry;
    return registry;
}

// One reader's cursor. Each open gets its own, so several loads can read the same image without
// moving each other's position.
struct OpenImage {
    SoundBank::Image* image;
    uint64_t position = 0;
};

// An unknown or null name gives null, which the loader takes as a failed open. No file is looked
// for on disk.
void* open_image(const char* name) {
    auto& registry = image_registry();
    std::lock_guard lock(registry.mutex);
    auto found = registry.images.find(std::string_view(name ? name : ""));
    if (found == registry.images.end())
        return nullptr;
    ++found->second->opens;
    return new OpenImage{found->second};
}

int read_image(void* buffer, fluid_long_long_t count, void* handle) {
    auto* open = static_cast<OpenImage*>(handle);
    auto size = open->image->bytes.size();
    // A read is served whole or refused with nothing copied. Comparing with what is left, rather
    // than adding to the position, can't overflow: at position 90 of 100, a count of 20 fails
    // because 20 > 10.
    if (count < 0 || open->position > size || static_cast<uint64_t>(count) > size - open->position)
        return FLUID_FAILED;
    std::memcpy(buffer, open->image->bytes.data() + open->position, static_cast<size_t>(count));
    open->position += static_cast<uint64_t>(count);
    open->image->bytes_read += static_cast<uint64_t>(count);
    return FLUID_OK;
}

int seek_image(void* handle, fluid_long_long_t offset, int origin) {
    auto* open = static_cast<OpenImage*>(handle);
    auto size = static_cast<fluid_long_long_t>(open->image->bytes.size());
    // Any other origin counts from the start. In an image of 100 bytes, SEEK_END with -10 gives
    // 90.
    fluid_long_long_t base = origin == SEEK_CUR   ? static_cast<fluid_long_long_t>(open->position)
                             : origin == SEEK_END ? size
                                                  : 0;
    fluid_long_long_t target = base + offset;
    // The end itself is a valid position, as in a file. A refused seek leaves the position
    // unchanged.
    if (target < 0 || target > size)
        return FLUID_FAILED;
    open->position = static_cast<uint64_t>(target);
    return FLUID_OK;
}

fluid_long_long_t tell_image(void* handle) {
    return static_cast<fluid_long_long_t>(static_cast<OpenImage*>(handle)->position);
}

// Frees the cursor that open_image allocated; the image itself stays registered.
int close_image(void* handle) {
    delete static_cast<OpenImage*>(handle);
    return FLUID_OK;
}

// Owns the settings and the synth it is given and frees both, while the function table is only
// borrowed.
class FluidSynthesizer final : public Synthesizer {
public:
    FluidSynthesizer(const FluidApi& api, fluid_settings_t* settings, fluid_synth_t* synth)
        : api_(api), settings_(settings), synth_(synth) {}
    ~FluidSynthesizer() override {
        // The synth goes first, because it was built from the settings and still refers to them.
        api_.delete_synth(synth_);
        api_.delete_settings(settings_);
    }

    void channel_message(uint8_t channel, uint8_t command, uint8_t data1, uint8_t data2) override {
        switch (command & 0xF0) {
        case 0x80:
            // FluidSynth's note-off takes no velocity, so data2 is dropped.
            api_.noteoff(synth_, channel, data1);
            break;
        case 0x90:
            api_.noteon(synth_, channel, data1, data2);
            break;
        case 0xA0:
            api_.key_pressure(synth_, channel, data1, data2);
            break;
        case 0xB0:
            api_.cc(synth_, channel, data1, data2);
            break;
        case 0xC0:
            api_.program_change(synth_, channel, data1);
            break;
        case 0xD0:
            api_.channel_pressure(synth_, channel, data1);
            break;
        case 0xE0:
            // The two 7-bit halves make a 14-bit value, low half first: data1 0 and data2 64 give
            // 8192, the centre.
            api_.pitch_bend(synth_, channel, data1 | data2 << 7);
            break;
        // System messages (0xF0) and values that aren't a status byte are ignored.
        default:
            break;
        }
    }
    void note_on(uint8_t channel, uint8_t key, uint8_t velocity) override {
        api_.noteon(synth_, channel, key, velocity);
    }
    void note_off(uint8_t channel, uint8_t key) override { api_.noteoff(synth_, channel, key); }
    void all_notes_off(Release release) override {
        if (release == Release::Immediate) {
            // Channel -1 means all channels. This cuts the voices off at once, without their
            // release phase.
            api_.all_sounds_off(synth_, -1);
            return;
        }
        // Pedal-held voices would sound on through a plain all-notes-off.
        for (int channel = 0; channel < 16; ++channel) {
            // Controller 64 is the sustain pedal and 66 the sostenuto pedal. Both are lifted
            // before the notes are released.
            api_.cc(synth_, channel, 64, 0);
            api_.cc(synth_, channel, 66, 0);
        }
        api_.all_notes_off(synth_, -1);
    }
    void reset() override { api_.system_reset(synth_); }
    void reset_all_controllers(uint8_t channel) override { api_.cc(synth_, channel, 121, 0); }
    void render(std::size_t frames, float* left, float* right) override {
        // Writes to two separate buffers, each from index 0 with a step of 1, and replaces what
        // they held; mixing is left to the caller.
        if (frames > 0)
            api_.write_float(synth_, static_cast<int>(frames), left, 0, 1, right, 0, 1);
    }

private:
    const FluidApi& api_;
    fluid_settings_t* settings_;
    fluid_synth_t* synth_;
};

// A synthesiser over the named image, or the error that stopped it (empty when FluidSynth gave
// none). `refused` tells the settings' refusal from the bank's.
struct Made {
    std::unique_ptr<Synthesizer> synth;
    std::string error;
};

// Errors reported during the call are collected through first_error, which points into this
// function's result and so must be cleared before each return. Success is told by `synth`, not by
// an empty `error`, since a load may complain and still work.
Made make_synthesizer(const FluidApi& api, const std::string& name) {
    Made made;
    first_error = &made.error;
    fluid_settings_t* settings = api.new_settings();
    fluid_synth_t* synth = nullptr;
    if (settings) {
        // The settings are filled in before the synth is created from them. The rate must equal
        // the 44100 that the stream code uses to turn ticks into frames, or the music would play
        // at the wrong pitch.
        api.setnum(settings, "synth.sample-rate", 44100.0);
        api.setint(settings, "synth.polyphony", 64);
        api.setint(settings, "synth.reverb.active", 1);
        api.setint(settings, "synth.chorus.active", 1);
        api.setint(settings, "synth.lock-memory", 0);
        // Turns off FluidSynth's own locking of its calls, so a synthesiser must not be used from
        // two threads at once.
        api.setint(settings, "synth.threadsafe-api", 0);
        synth = api.new_synth(settings);
    }
    if (!synth) {
        if (settings)
            api.delete_settings(settings);
        first_error = nullptr;
        if (made.error.empty())
            made.error = "FluidSynth refused the settings";
        return made;
    }
    // From here the wrapper owns the settings and the synth, so dropping it is all the cleanup a
    // failed load needs.
    made.synth = std::make_unique<FluidSynthesizer>(api, settings, synth);
    fluid_sfloader_t* loader = api.new_defsfloader(settings);
    int id = FLUID_FAILED;
    if (loader) {
        // The callbacks have to be in place before the load, or the loader would look for a file
        // of that name. Once added, the loader belongs to the synth.
        api.set_callbacks(loader, open_image, read_image, seek_image, tell_image, close_image);
        api.add_sfloader(synth, loader);
        // The final 1 makes the channels take their presets from the newly loaded bank.
        id = api.sfload(synth, name.c_str(), 1);
    }
    first_error = nullptr;
    // Also reached when no loader could be made, as the id then still has its initial value.
    if (id == FLUID_FAILED) {
        made.synth.reset();
        if (made.error.empty())
            made.error = "it holds no SoundFont bank";
    }
    return made;
}

} // namespace

// Only registers the image; nothing is read until load.
SoundBank::SoundBank(std::span<const uint8_t> image) : image_(std::make_unique<Image>()) {
    image_->bytes = image;
    auto& registry = image_registry();
    std::lock_guard lock(registry.mutex);
    // The sample cache keys on the name, so every image has its own.
    bool embedded = image.data() == embedded_bank_image().data();
    image_->name = embedded ? "<embedded bank>" : "<sound bank>";
    // The plain name is used while it is free. If two ordinary banks are the first ones
    // registered, they become "<sound bank>" and "<sound bank> 1".
    if (registry.images.contains(image_->name))
        image_->name = fmt::format("{} {}", image_->name, registry.count);
    ++registry.count;
    registry.images[image_->name] = image_.get();
}

SoundBank::~SoundBank() {
    // The keeper is released while its image is still registered. The entry is then erased here,
    // before image_ is destroyed, because the map holds a bare pointer to it.
    image_->keeper.reset();
    auto& registry = image_registry();
    std::lock_guard lock(registry.mutex);
    registry.images.erase(image_->name);
}

// The work is done once: later calls return the first outcome, and callers arriving meanwhile wait
// for it. A failure is therefore reported a single time, in the log and on standard output.
bool SoundBank::load() {
    std::call_once(image_->once, [this] {
        const FluidApi* api = fluid_api();
        std::string error;
        if (!api) {
            error = fmt::format("{} can't be loaded", fluid_library_name);
        } else {
            Made made = make_synthesizer(*api, image_->name);
            image_->keeper = std::move(made.synth);
            error = std::move(made.error);
        }
        if (image_->keeper)
            return;
        std::string line = fmt::format("the MIDI sound bank can't be read: {}", error);
        log_line(line);
        fmt::print("{}\n", line);
        std::fflush(stdout);
    });
    return image_->keeper != nullptr;
}

std::unique_ptr<Synthesizer> SoundBank::new_synthesizer() {
    if (!load())
        return nullptr;
    // A successful load proves that fluid_api isn't null. The keeper itself isn't handed out; a
    // new synthesiser is made under the same name, so it finds the cached samples.
    Made made = make_synthesizer(*fluid_api(), image_->name);
    if (made.synth)
        return std::move(made.synth);
    fmt::print("the MIDI synthesizer can't start: {}\n", made.error);
    std::fflush(stdout);
    return nullptr;
}

uint64_t SoundBank::opens() const {
    return image_->opens;
}

uint64_t SoundBank::bytes_read() const {
    return image_->bytes_read;
}

SoundBank& embedded_sound_bank() {
    // Made on first use and kept to the end: its synthesiser holds the shared samples.
    static SoundBank* bank = new SoundBank(embedded_bank_image());
    return *bank;
}

bool load_sound_bank() {
    return embedded_sound_bank().load();
}

std::unique_ptr<Synthesizer> new_synthesizer() {
    return embedded_sound_bank().new_synthesizer();
}

} // namespace recomp
