// The archive reader over arbitrary bytes: the directory, then every entry it names.
#include "host/velmarpac/velmarpac.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    std::span<std::uint8_t const> archive(data, size);
    auto directory = recomp::read_pac_directory(archive);
    if (!directory)
        return 0;
    for (auto const& entry : *directory) {
        // Real entries are a few megabytes; a claim beyond that only measures the allocator.
        if (entry.unpacked_size > (64u << 20))
            continue;
        (void)recomp::extract_pac_entry(archive, entry);
    }
    return 0;
}
