// Unpacking a disc image against xorriso's extraction of the same image, and decoding the game
// archive against gzip's decoder on the same data. The anchors time those programs themselves.
#include "disc/src/install_jobs.h"
#include "host/velmarpac/velmarpac.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t image_files = 50;
constexpr std::size_t image_file_size = 4 << 20; // 200 MB in all
constexpr std::size_t archive_data_size = 4 << 20;

struct Fixture {
    fs::path folder;
    fs::path image;
    std::uint64_t image_bytes{0};
    fs::path gzip_file;
    std::vector<std::uint8_t> archive;
    std::uint64_t archive_output{0};

    Fixture() {
        folder = fs::temp_directory_path() / fmt::format("recomp-bench-disc-{}", ::getpid());
        fs::create_directories(folder / "tree");
        std::mt19937_64 random(1);
        std::vector<std::uint64_t> words(image_file_size / 8);
        for (std::size_t i = 0; i < image_files; ++i) {
            for (auto& word : words)
                word = random();
            std::ofstream(folder / "tree" / fmt::format("DATA{:03}.BIN", i), std::ios::binary)
                .write(reinterpret_cast<const char*>(words.data()),
                       static_cast<std::streamsize>(image_file_size));
            image_bytes += image_file_size;
        }
        image = folder / "game.iso";
        run(fmt::format("genisoimage -quiet -o '{}' '{}'", image.string(),
                        (folder / "tree").string()));
        fs::remove_all(folder / "tree");
        run(fmt::format("cat '{}' > /dev/null", image.string())); // into the page cache

        // Text-like data, as the game's archive mostly holds: compressible but not trivially.
        static const char* words_of_text[] = {"the ",   "dragon ", "sleeps ", "under ", "old ",
                                              "tower ", "\n",      "gold ",   "and ",   "knight "};
        std::string text;
        std::mt19937 pick(2);
        while (text.size() < archive_data_size)
            text += words_of_text[pick() % 10];
        text.resize(archive_data_size);
        std::ofstream(folder / "data.bin", std::ios::binary) << text;
        run(fmt::format("gzip -c '{0}/data.bin' > '{0}/data.bin.gz'", folder.string()));
        gzip_file = folder / "data.bin.gz";
        std::ofstream(folder / "manifest.json") << fmt::format(
            R"([{{"name": "DATA", "ext": "BIN", "file": "{}/data.bin"}}])", folder.string());
        run(fmt::format("/usr/bin/python3 {0} '{1}/VELMAR.PAC' '{1}/manifest.json'", PAC_ENCODER,
                        folder.string()));
        std::ifstream stream(folder / "VELMAR.PAC", std::ios::binary);
        std::stringstream bytes;
        bytes << stream.rdbuf();
        std::string archive_text = bytes.str();
        archive.assign(archive_text.begin(), archive_text.end());
        archive_output = archive_data_size;
    }

    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    static void run(const std::string& command) {
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("benchmark set-up failed: " + command);
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void BM_Unpack_Xorriso(benchmark::State& state) {
    auto& f = fixture();
    auto out = f.folder / "xorriso-out";
    for (auto _ : state) {
        fs::remove_all(out);
        Fixture::run(fmt::format("xorriso -osirrox on -indev '{}' -extract / '{}' >/dev/null 2>&1",
                                 f.image.string(), out.string()));
    }
    fs::remove_all(out);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.image_bytes));
    state.counters["anchor"] = 1;
}

void BM_Unpack_Recomp(benchmark::State& state) {
    auto& f = fixture();
    auto out = f.folder / "recomp-out";
    for (auto _ : state) {
        fs::remove_all(out);
        auto error = recomp::disc::unpack_disc_image(
            f.image, out, [](auto, auto) {}, recomp::disc::finish_nothing());
        if (error)
            state.SkipWithError(error->c_str());
    }
    fs::remove_all(out);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.image_bytes));
}

void BM_PacDecode_Gzip(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state)
        Fixture::run(fmt::format("gzip -dc '{}' > /dev/null", f.gzip_file.string()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * archive_data_size));
    state.counters["anchor"] = 1;
}

void BM_PacDecode_Recomp(benchmark::State& state) {
    auto& f = fixture();
    auto directory = recomp::read_pac_directory(f.archive);
    if (!directory) {
        state.SkipWithError("the benchmark archive doesn't read");
        return;
    }
    for (auto _ : state) {
        auto bytes = recomp::extract_pac_entry(f.archive, directory->front());
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.archive_output));
}

BENCHMARK(BM_Unpack_Xorriso)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Unpack_Recomp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PacDecode_Gzip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PacDecode_Recomp)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
