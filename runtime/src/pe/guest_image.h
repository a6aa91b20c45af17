#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace recomp {

// The guest heap begins here, so every executable image must end at or below it.
inline constexpr uint32_t guest_heap_start = 0x20000000;

struct GuestSection {
    uint32_t start { 0 };
    uint32_t end { 0 }; // exclusive
    bool executable { false };
};

struct GuestExport {
    std::optional<std::string> name;
    uint32_t address { 0 };
    uint32_t ordinal { 0 };
};

struct GuestImport {
    std::string dll; // lower case
    std::optional<std::string> name;
    uint32_t slot { 0 };
    uint32_t ordinal { 0 }; // 0 for an import by name
};

// A 16-bit object of an LE image and the guest address its selector stands for.
struct ObjectSelector {
    uint16_t selector { 0 };
    uint32_t base { 0 };
};

// One executable file as it must lie in guest memory from its base on.
struct GuestImage {
    std::vector<uint8_t> bytes;
    std::vector<GuestSection> sections;
    std::vector<GuestExport> exports;
    std::vector<GuestImport> imports;
    std::vector<uint32_t> relocation_sites; // each holds an absolute 32-bit guest address
    std::vector<ObjectSelector> selectors;
    uint32_t base { 0 };
    uint32_t entry { 0 }; // 0 when there is none
    uint32_t initial_stack_pointer { 0 }; // only LE images carry one
    bool is_dll { false };

    bool is_executable_address(uint32_t address) const
    {
        for (auto const& section : sections) {
            if (section.executable && section.start <= address && address < section.end)
                return true;
        }
        return false;
    }

    std::optional<uint32_t> read_u32(uint32_t address) const
    {
        if (address < base)
            return std::nullopt;
        uint64_t offset = address - base;
        if (offset + 4 > bytes.size())
            return std::nullopt;
        return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8
            | uint32_t(bytes[offset + 2]) << 16 | uint32_t(bytes[offset + 3]) << 24;
    }

    uint64_t executable_size() const
    {
        uint64_t total = 0;
        for (auto const& section : sections) {
            if (section.executable)
                total += uint32_t(section.end - section.start);
        }
        return total;
    }
};

// A parsed and rebased image with the name the game knows it by (file name, lower case).
struct LoadedModule {
    std::string name;
    GuestImage image;
};

} // namespace recomp
