// Unpacking a disc image against xorriso's extraction of the same image followed by a sync of the
// extracted files (the unpack job syncs what it writes), and decoding the game archive against
// zlib inflating the same decoded bytes in the same process.
#include "bench/support/check.h"
#include "disc/src/install_jobs.h"
#include "host/velmarpac/velmarpac.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <map>
#include <openssl/evp.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

// Builds its own inputs once, a disc image and a compressed archive, and times how fast each is
// unpacked or decoded. Both fixtures are made at first use from fixed seeds and keep the expected
// result beside the input, along with the reason if an outside tool failed; the benchmarks then
// skip with that reason. The unpack benchmarks share time_unpack, which times the unpacking alone
// and compares digests of the resulting tree. The archive benchmarks work wholly in memory and
// compare the decoded bytes with the original text.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using recomp::bench::at_least;
using recomp::bench::check_result;
using recomp::bench::Measure;

constexpr std::size_t image_files = 50;
// Must stay a multiple of 8, since the files are written from 64-bit words: 4 MiB is 524288 of
// them.
constexpr std::size_t image_file_size = 4 << 20; // 200 MB in all
constexpr std::size_t archive_data_size = 4 << 20;

// The file's SHA-256 by relative path, for every regular file below `root`.
using TreeDigest = std::map<std::string, std::string>;

// Two lowercase digits a byte, padded, so a byte of 5 gives 05 and the 32-byte digest always gives
// 64 characters.
std::string sha256_hex(const void* data, std::size_t length) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_length = 0;
    EVP_Digest(data, length, digest, &digest_length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < digest_length; ++i)
        hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

// Reads each file whole and keys its digest by the path relative to root, so trees in different
// folders compare equal. The order of the directory walk doesn't matter, because the map sorts. A
// root that doesn't exist gives an empty map, which fails the comparison instead of throwing.
TreeDigest tree_digest(const fs::path& root) {
    TreeDigest digest;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream stream(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(stream)), {});
        digest[fs::relative(entry.path(), root).generic_string()] =
            sha256_hex(bytes.data(), bytes.size());
    }
    return digest;
}

// Runs a program found on PATH with its output discarded; the reason when it didn't succeed.
std::optional<std::string> run_program(const std::vector<std::string>& arguments) {
    // The pointers borrow the caller's strings, which outlive the call. The cast is only there
    // because posix_spawnp takes non-const char pointers, and the list has to end with a null.
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    // posix_spawnp returns the error number itself, so the message below uses the return value,
    // while the waitpid failure reads errno.
    int failure = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    // Released before the result is looked at, so the early return needs no cleanup of its own.
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0)
        return fmt::format("{} couldn't be started: {}", arguments[0], std::strerror(failure));
    int status = 0;
    if (waitpid(child, &status, 0) < 0)
        return fmt::format("{} couldn't be waited for: {}", arguments[0], std::strerror(errno));
    // A child killed by a signal counts as failed, as does a non-zero exit. The message shows the
    // raw wait status, so exit code 1 appears as 0x100.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fmt::format("{} failed with status {:#x}", arguments[0], status);
    return std::nullopt;
}

// Stops at the first file that can't be opened or synced. The root has to exist, since this
// iterator throws otherwise; the caller gets here only after a successful extraction.
std::optional<std::string> sync_files(const fs::path& root) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        // Read-only is enough: fsync writes out the file's dirty pages whichever descriptor wrote
        // them.
        int fd = ::open(entry.path().c_str(), O_RDONLY);
        if (fd < 0 || ::fsync(fd) != 0) {
            // The message is built before the close, which could overwrite errno.
            auto reason =
                fmt::format("couldn't sync {}: {}", entry.path().string(), std::strerror(errno));
            if (fd >= 0)
                ::close(fd);
            return reason;
        }
        ::close(fd);
    }
    return std::nullopt;
}

// The process id keeps two runs at the same time out of each other's folders, and the kind
// separates the two fixtures of one run.
fs::path scratch_folder(std::string_view kind) {
    return fs::temp_directory_path() / fmt::format("recomp-bench-{}-{}", kind, ::getpid());
}

// The image under test, with the digests of the files that went into it. The object owns its
// scratch folder, where the unpacked trees go too, and removes it when destroyed.
struct Image {
    fs::path folder;
    fs::path image;
    std::uint64_t image_bytes{0};
    TreeDigest expected;
    std::optional<std::string> error;

    Image() : folder(scratch_folder("disc")) {
        fs::create_directories(folder / "tree");
        std::mt19937_64 random(1);
        std::vector<std::uint64_t> words(image_file_size / 8);
        // The generator runs on from file to file, so all fifty differ and mixed-up contents would
        // show in the digests. The names are upper case and fit 8.3, so a plain ISO 9660 image can
        // hold them unchanged.
        for (std::size_t i = 0; i < image_files; ++i) {
            for (auto& word : words)
                word = random();
            auto name = fmt::format("DATA{:03}.BIN", i);
            // The stream is a temporary, so it is flushed and closed at the end of this statement,
            // before genisoimage reads the file.
            std::ofstream(folder / "tree" / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(words.data()),
                       static_cast<std::streamsize>(image_file_size));
            // Hashed from memory rather than read back, so the expectation doesn't depend on the
            // disk or the image.
            expected[name] = sha256_hex(words.data(), image_file_size);
            // Counts file contents only, not the image's own directory structures, so the rates
            // are for useful data.
            image_bytes += image_file_size;
        }
        image = folder / "game.iso";
        error = run_program(
            {"genisoimage", "-quiet", "-o", image.string(), (folder / "tree").string()});
        // Only the image is left in the folder, so the digest below reads just that file; its
        // result is dropped.
        fs::remove_all(folder / "tree");
        // Read once, so that both sides find it in the page cache.
        if (!error)
            tree_digest(folder);
    }

    ~Image() {
        // The overload with an error code is used because a destructor must not throw.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

// Building it writes about 200 MB twice, so it waits for the first unpack benchmark; the static's
// destruction at exit removes the folder.
Image& image() {
    static Image instance;
    return instance;
}

// Times one unpack per iteration into a fresh folder, then checks what the last one wrote.
template <typename Unpack>
void time_unpack(benchmark::State& state, std::string_view side, Unpack unpack) {
    // The unpack argument takes the image and the output folder and returns an empty optional on
    // success or the reason on failure. The side only names the output folder.
    auto& f = image();
    if (f.error) {
        state.SkipWithError(f.error->c_str());
        return;
    }
    auto out = f.folder / side;
    for (auto _ : state) {
        // Removed before the clock starts, so deleting the previous tree isn't counted.
        fs::remove_all(out);
        auto start = std::chrono::steady_clock::now();
        if (auto error = unpack(f.image, out)) {
            state.SkipWithError(error->c_str());
            break;
        }
        // Goes with UseManualTime at the registration: the library uses the time given here, which
        // leaves out the removal above.
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.image_bytes));
    // Skipped after an error, so that the first reason stands and a half-written tree isn't
    // compared as well.
    if (!state.error_occurred())
        check_result(state, "the unpacked tree", tree_digest(out), f.expected);
    fs::remove_all(out);
}

void BM_Unpack_Xorriso(benchmark::State& state) {
    time_unpack(state, "xorriso", [](const fs::path& image, const fs::path& out) {
        auto error = run_program(
            {"xorriso", "-osirrox", "on", "-indev", image.string(), "-extract", "/", out.string()});
        // Syncs only after a successful extraction. It happens inside the timed call, so xorriso's
        // side pays for reaching the disk too.
        return error ? error : sync_files(out);
    });
}

void BM_Unpack_Recomp(benchmark::State& state) {
    time_unpack(state, "recomp", [](const fs::path& image, const fs::path& out) {
        // The two-argument callback does nothing, so the time holds no reporting work from this
        // side.
        return recomp::disc::unpack_disc_image(
            image, out, [](auto, auto) {}, recomp::disc::finish_nothing());
    });
}

// One iteration is one whole unpack, so the library doesn't repeat it to settle on a count;
// steadiness comes from the repetitions in the check below.
BENCHMARK(BM_Unpack_Xorriso)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Unpack_Recomp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// One unpack writes 200 MB through the page cache to the disk, so single repetitions swing.
RECOMP_BENCH_CHECK({.name = "Unpack",
                    .benchmark = "BM_Unpack_Recomp",
                    .anchor = "BM_Unpack_Xorriso",
                    .measure = Measure::Throughput,
                    .target = at_least(0.9),
                    .repetitions = 11});

// One text in three forms: plain, deflated by zlib for the anchor, and packed by the encoder
// script for the runtime. A failure leaves the later forms empty and error set.
struct Archive {
    std::vector<std::uint8_t> text;
    std::vector<std::uint8_t> deflated;
    std::vector<std::uint8_t> archive;
    std::optional<std::string> error;

    Archive() {
        // Text-like data, as the game's archive mostly holds: compressible but not trivially.
        static const char* words_of_text[] = {"the ",   "dragon ", "sleeps ", "under ", "old ",
                                              "tower ", "\n",      "gold ",   "and ",   "knight "};
        std::string joined;
        std::mt19937 pick(2);
        // The last word may run past the size, by at most 6 bytes since the longest words have 7;
        // the resize then cuts the text to exactly 4 MiB.
        while (joined.size() < archive_data_size)
            joined += words_of_text[pick() % 10];
        joined.resize(archive_data_size);
        text.assign(joined.begin(), joined.end());

        // compressBound gives the worst case, so compress2 can't run out of room. The size goes in
        // as the capacity and comes back as the length used, hence the second resize.
        uLongf deflated_size = compressBound(text.size());
        deflated.resize(deflated_size);
        if (compress2(deflated.data(), &deflated_size, text.data(), text.size(),
                      Z_DEFAULT_COMPRESSION) != Z_OK) {
            error = "zlib couldn't compress the archive's data";
            return;
        }
        deflated.resize(deflated_size);

        auto folder = scratch_folder("archive");
        fs::create_directories(folder);
        std::ofstream(folder / "data.bin", std::ios::binary) << joined;
        // Doubled braces come out as single ones, so only the folder is filled in: a list with one
        // entry, DATA.BIN, whose file is the text just written.
        std::ofstream(folder / "manifest.json") << fmt::format(
            R"([{{"name": "DATA", "ext": "BIN", "file": "{}/data.bin"}}])", folder.string());
        error = run_program({"/usr/bin/python3", PAC_ENCODER, (folder / "VELMAR.PAC").string(),
                             (folder / "manifest.json").string()});
        // If the encoder failed there may be nothing to open, and archive is then empty. Users
        // look at error first.
        std::ifstream stream(folder / "VELMAR.PAC", std::ios::binary);
        archive.assign(std::istreambuf_iterator<char>(stream), {});
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

const Archive& archive() {
    static const Archive instance;
    return instance;
}

void BM_PacDecode_Recomp(benchmark::State& state) {
    const auto& f = archive();
    // The directory is parsed once, outside the timed loop, and only when the fixture was built. A
    // directory that is missing or has no entries ends in the same skip, which prefers the
    // fixture's own reason.
    auto directory = f.error ? std::nullopt : recomp::read_pac_directory(f.archive);
    if (!directory || directory->empty()) {
        state.SkipWithError(f.error ? f.error->c_str() : "the benchmark archive doesn't read");
        return;
    }
    std::vector<std::uint8_t> decoded;
    for (auto _ : state) {
        // The answer is either a failure text or the decoded bytes, so the text has to be ruled
        // out before the bytes are taken.
        auto bytes = recomp::extract_pac_entry(f.archive, directory->front());
        if (auto* failure = std::get_if<std::string>(&bytes)) {
            state.SkipWithError(failure->c_str());
            return;
        }
        // Moved, not copied, so the pass adds no 4 MiB copy, and the last result outlives the loop
        // for the check.
        decoded = std::move(std::get<std::vector<std::uint8_t>>(bytes));
        benchmark::DoNotOptimize(decoded.data());
    }
    // Counts decoded bytes, not packed ones. The three archive benchmarks all do so, which makes
    // their rates comparable although their inputs differ in size.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
    check_result(state, "the decoded bytes", decoded, f.text);
}

// Into a fresh buffer each time, as the archive reader answers one.
void BM_PacDecode_ZlibInflate(benchmark::State& state) {
    const auto& f = archive();
    std::vector<std::uint8_t> decoded;
    for (auto _ : state) {
        std::vector<std::uint8_t> bytes(f.text.size());
        // Capacity on the way in, decoded length on the way out. The resize below keeps just that
        // length, so a short result would differ from the text.
        uLongf length = bytes.size();
        if (uncompress(bytes.data(), &length, f.deflated.data(), f.deflated.size()) != Z_OK) {
            state.SkipWithError("zlib couldn't inflate the archive's data");
            return;
        }
        bytes.resize(length);
        decoded = std::move(bytes);
        benchmark::DoNotOptimize(decoded.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
    check_result(state, "the inflated bytes", decoded, f.text);
}

// The ceiling: copying the output's size, no decoding at all.
void BM_PacDecode_Memcpy(benchmark::State& state) {
    const auto& f = archive();
    // Allocated once and reused, unlike the buffers of the two decoders, so the loop measures the
    // copy alone.
    std::vector<std::uint8_t> copy(f.text.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), f.text.data(), copy.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
    check_result(state, "the copy", copy, f.text);
}

BENCHMARK(BM_PacDecode_Recomp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PacDecode_ZlibInflate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PacDecode_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both decoders end at the same 4 MiB of text from differently packed input; the runtime has to
// reach half of zlib's rate.
RECOMP_BENCH_CHECK({.name = "PacDecode",
                    .benchmark = "BM_PacDecode_Recomp",
                    .anchor = "BM_PacDecode_ZlibInflate",
                    .measure = Measure::Throughput,
                    .target = at_least(0.5)});
// Carries no target, because a copy does no decoding and only shows how much room is left above
// the decoder.
RECOMP_BENCH_CHECK({.name = "PacDecode/Memcpy",
                    .benchmark = "BM_PacDecode_Recomp",
                    .anchor = "BM_PacDecode_Memcpy",
                    .measure = Measure::Throughput,
                    .target = recomp::bench::no_target()});

} // namespace
