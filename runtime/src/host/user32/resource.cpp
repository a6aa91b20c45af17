/*
 * Finds a resource of the first loaded module by walking its PE resource directory in guest
 * memory. The tree has three levels, type, name and language, and the last leads to a data entry
 * with the address and size. find_id_entry searches one directory, and subdirectory uses it to
 * step down a level. A step that fails ends the search with no result.
 */
#include "host/user32/resource.h"

#include "cpu/memory.h"
#include "host/mod/host_state.h"

namespace recomp {

namespace {

constexpr uint32_t subdirectory_bit = 0x80000000;
constexpr uint32_t english = 9;

struct DirectoryEntry {
    uint32_t name = 0;
    uint32_t offset = 0;
};

// The ID entries of the directory at `directory`; the named ones, listed first, are skipped.
template <typename Accept>
std::optional<DirectoryEntry> find_id_entry(CpuContext& context, uint32_t directory,
                                            Accept accept) {
    // The counts are at 12 and 14, and 8-byte entries start at 16. With 2 named entries the first
    // ID entry is at 16 + 8 * 2 = 32.
    uint32_t named = read_u16(context, directory + 12);
    uint32_t ids = read_u16(context, directory + 14);
    for (uint32_t i = 0; i < ids; ++i) {
        uint32_t at = directory + 16 + 8 * (named + i);
        DirectoryEntry entry{read_u32(context, at), read_u32(context, at + 4)};
        if (accept(entry.name))
            return entry;
    }
    return std::nullopt;
}

std::optional<uint32_t> subdirectory(CpuContext& context, uint32_t root, uint32_t directory,
                                     uint32_t name) {
    auto entry = find_id_entry(context, directory, [name](uint32_t id) { return id == name; });
    // The high bit tells a further directory from a data entry; a data entry at this level counts
    // as not found.
    if (!entry || !(entry->offset & subdirectory_bit))
        return std::nullopt;
    // Offsets count from the root of the resource tree, not from the directory that holds the
    // entry.
    return root + (entry->offset & ~subdirectory_bit);
}

} // namespace

std::optional<ResourceData> find_resource(CpuContext& context, uint32_t type, uint32_t name) {
    const HostState& host = *context.host;
    if (host.modules.empty())
        return std::nullopt;
    uint32_t base = host.modules.front().base;
    // Offset 60 of the image holds the offset of the PE headers. From there, 80 is the image size
    // and 136 the address of the resource directory in a 32-bit image.
    uint32_t headers = base + read_u32(context, base + 60);
    uint32_t image_size = read_u32(context, headers + 24 + 56);
    uint32_t directory_rva = read_u32(context, headers + 136);
    if (directory_rva == 0)
        return std::nullopt;
    uint32_t root = base + directory_rva;
    auto names = subdirectory(context, root, root, type);
    if (!names)
        return std::nullopt;
    auto languages = subdirectory(context, root, *names, name);
    if (!languages)
        return std::nullopt;
    // The low ten bits are the primary language, so US English 0x409 and UK English 0x809 both
    // give 9.
    auto language =
        find_id_entry(context, *languages, [](uint32_t id) { return (id & 0x3FF) == english; });
    if (!language)
        language = find_id_entry(context, *languages, [](uint32_t) { return true; });
    if (!language || (language->offset & subdirectory_bit))
        return std::nullopt;
    // The data entry is found from the resource root, but the address inside it counts from the
    // image base.
    uint32_t data_entry = root + language->offset;
    uint32_t data_rva = read_u32(context, data_entry);
    uint32_t size = read_u32(context, data_entry + 4);
    // Data past the image's end is not the game's: a bogus entry must not send readers there.
    if (uint64_t(data_rva) + size > image_size)
        return std::nullopt;
    return ResourceData{base + data_rva, size};
}

} // namespace recomp
