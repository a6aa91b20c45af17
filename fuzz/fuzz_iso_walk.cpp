// The disc reader over arbitrary bytes: the layout probe, the walk and every listed file. The
// first byte picks the sector layout; the rest is the user data from sector 16 on, so that the
// sixteen empty system sectors need not be part of every input.
#include "disc/src/disc_image.h"
#include "disc/src/safe_path.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

struct Layout {
    std::size_t sector_size;
    std::size_t user_offset;
};

constexpr Layout layouts[] = {{2048, 0}, {2352, 16}, {2352, 24}, {2336, 8}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size < 1)
        return 0;
    auto layout = layouts[data[0] % 4];
    data += 1;
    size -= 1;
    std::size_t sectors = 16 + (size + 2047) / 2048;
    std::vector<std::uint8_t> file(sectors * layout.sector_size, 0);
    for (std::size_t at = 0; at < size; at += 2048) {
        std::size_t count = std::min<std::size_t>(2048, size - at);
        std::memcpy(file.data() + (16 + at / 2048) * layout.sector_size + layout.user_offset,
                    data + at, count);
    }
    int fd = ::memfd_create("iso", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (::write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size())) {
        auto opened = recomp::disc::open_disc_image("/proc/self/fd/" + std::to_string(fd));
        if (auto* image = std::get_if<recomp::disc::DiscImage>(&opened)) {
            for (auto const& entry : recomp::disc::list_image_files(*image)) {
                (void)recomp::disc::read_image_file(*image, entry);
                std::string path =
                    entry.path; // every listed name must be text the joins accept or refuse
                (void)recomp::disc::join_inside("/target", path);
            }
        }
    }
    ::close(fd);
    return 0;
}
