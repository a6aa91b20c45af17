// Unpacks archives whose entries carry arbitrary names into a scratch folder, and checks that
// nothing lands outside the folder and that no link is made. The input is a list of entries,
// each a flag byte, eight name bytes, three extension bytes, a length byte and that many bytes
// of content; each entry becomes one stored block.
#include "host/velmarpac/velmarpac.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t directory_start = 120;
constexpr std::size_t entry_size = 29;
constexpr std::size_t max_entries = 8;

void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::vector<std::uint8_t> build_archive(std::uint8_t const* data, std::size_t size) {
    struct Entry {
        std::uint8_t const* fields; // flag, name, extension
        std::uint8_t const* content;
        std::size_t length;
    };
    std::vector<Entry> entries;
    std::size_t at = 0;
    while (entries.size() < max_entries && at + 13 <= size) {
        std::size_t length = std::min<std::size_t>(data[at + 12], size - at - 13);
        entries.push_back({data + at, data + at + 13, length});
        at += 13 + length;
    }
    std::vector<std::uint8_t> archive(directory_start + entries.size() * entry_size, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::size_t entry = directory_start + i * entry_size;
        put32(archive, entry + 1, static_cast<std::uint32_t>(archive.size()));
        std::memcpy(&archive[entry + 8], entries[i].fields, 12);
        put32(archive, entry + 25, static_cast<std::uint32_t>(entries[i].length));
        // One stored block, the entry's last.
        archive.push_back(0);
        archive.push_back(0x01);
        archive.push_back(static_cast<std::uint8_t>(entries[i].length));
        archive.push_back(0);
        archive.insert(archive.end(), entries[i].content, entries[i].content + entries[i].length);
        archive.push_back(0);
    }
    return archive;
}

// A fresh folder per run, removed again at its end, so that nothing outlives the process. A
// memory file system serves where there is one: every run writes and removes files.
fs::path make_scratch() {
    std::string pattern = fs::is_directory("/dev/shm") ? "/dev/shm/fuzz-pac-names-XXXXXX"
                                                       : "/tmp/fuzz-pac-names-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    auto archive = build_archive(data, size);
    auto scratch = make_scratch();
    auto folder = scratch / "inner" / "game";
    fs::create_directories(folder);
    (void)recomp::unpack_pac_archive(archive, folder);

    // Only the folder may be below the scratch folder's own "inner", and only plain files and
    // folders below it.
    for (auto const& entry : fs::recursive_directory_iterator(scratch)) {
        auto const& path = entry.path();
        bool is_parent = path == scratch / "inner" || path == folder;
        auto relative = path.lexically_relative(folder);
        bool inside = !relative.empty() && *relative.begin() != "..";
        if (!is_parent && !inside)
            __builtin_trap();
        if (entry.is_symlink() || !(entry.is_regular_file() || entry.is_directory()))
            __builtin_trap();
    }
    fs::remove_all(scratch);
    return 0;
}
