#pragma once

#include "window_fixture.h"

#include "pe/pe.h"

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <vector>

namespace recomp::testing {

inline std::string fixture_path(std::string_view name) {
    return std::string(RESOURCE_FIXTURE_DIR) + "/" + std::string(name);
}

// The blocks of a listing made by rc_listing.py, by their heading line.
inline std::map<std::string, std::vector<std::string>> listing_blocks(std::string_view file) {
    std::ifstream in(fixture_path(file));
    std::map<std::string, std::vector<std::string>> blocks;
    std::string line;
    std::vector<std::string>* block = nullptr;
    while (std::getline(in, line)) {
        if (!line.starts_with(" ")) {
            block = &blocks[line];
            continue;
        }
        if (block)
            block->push_back(line);
    }
    return blocks;
}

// A machine with a main executable in guest memory: the windres-built fixture, or a hand-made
// image whose one resource is planted where a test wants it.
class ResourceTest : public WindowTest {
protected:
    static constexpr uint32_t planted_base = 0x00400000;
    static constexpr uint32_t planted_image_size = 0x10000;
    static constexpr uint32_t planted_root_rva = 0x1000;
    static constexpr uint32_t planted_data_rva = 0x2000;

    void load_fixture() {
        std::ifstream in(fixture_path("resources.exe"), std::ios::binary);
        std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
        auto image = parse_pe(file);
        ASSERT_TRUE(image);
        copy_to_guest(ctx(), image->base, image->bytes);
        HostModule module;
        module.name = "resources.exe";
        module.base = image->base;
        host->modules.push_back(module);
    }

    // One resource (type, name, language 0x409) whose data entry says (rva, size), with `data`
    // written at the rva.
    void plant_resource(uint32_t type, uint32_t name, uint32_t rva, uint32_t size,
                        const std::vector<uint8_t>& data) {
        uint32_t base = planted_base;
        fill_guest(ctx(), base, 0, planted_image_size);
        constexpr uint32_t headers = 0x80;
        write_u32(ctx(), base + 60, headers);
        write_u32(ctx(), base + headers + 24 + 56, planted_image_size);
        write_u32(ctx(), base + headers + 136, planted_root_rva);
        uint32_t root = base + planted_root_rva;
        auto directory = [&](uint32_t at, uint32_t id, uint32_t offset) {
            write_u16(ctx(), at + 14, 1);
            write_u32(ctx(), at + 16, id);
            write_u32(ctx(), at + 20, offset);
        };
        directory(root, type, 0x80000018);
        directory(root + 0x18, name, 0x80000030);
        directory(root + 0x30, 0x409, 0x48);
        write_u32(ctx(), root + 0x48, rva);
        write_u32(ctx(), root + 0x4C, size);
        for (std::size_t i = 0; i < data.size(); ++i)
            write_u8(ctx(), base + rva + uint32_t(i), data[i]);
        HostModule module;
        module.name = "planted.exe";
        module.base = base;
        host->modules.assign(1, module);
    }
};

// Little-endian bytes of 16-bit units and of texts as UTF-16, for hand-made resources.
struct Bytes {
    std::vector<uint8_t> bytes;
    Bytes& u16(uint16_t value) {
        bytes.push_back(uint8_t(value));
        bytes.push_back(uint8_t(value >> 8));
        return *this;
    }
    Bytes& u32(uint32_t value) { return u16(uint16_t(value)).u16(uint16_t(value >> 16)); }
    // The text's units and, unless `terminated` is false, its zero unit.
    Bytes& wide(std::string_view text, bool terminated = true) {
        for (char c : text)
            u16(uint8_t(c));
        if (terminated)
            u16(0);
        return *this;
    }
};

} // namespace recomp::testing
