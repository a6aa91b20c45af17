#pragma once

#include <bit>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

// The DOS release's data archive: a directory of named entries, each a chain of stored or
// LZ-compressed blocks. It is unpacked once into plain files beside it.
namespace recomp {

struct PacEntry {
    std::string name; // "NAME.EXT", "NAME", or "AUDIO/NAME.EXT"; UTF-8 of the Latin-1 bytes
    std::uint32_t data_offset{0};
    std::uint32_t unpacked_size{0};

    bool operator==(const PacEntry&) const = default;
};

// A compressed block yields at most this many bytes.
constexpr std::uint32_t pac_block_output = 65000;

// Reads the archive's bit stream least significant bit first, a 64-bit word at a time. The reads
// are inline: the decoder makes several for every byte it puts out.
class PacBitReader {
public:
    PacBitReader(std::span<const std::uint8_t> archive, std::uint64_t bit_position);

    // False when the stream runs past the end of the archive.
    bool read_bits(unsigned count, std::uint32_t& value) {
        if (count == 0) {
            value = 0;
            return true;
        }
        if (m_count < count) [[unlikely]] {
            refill();
            if (m_count < count)
                return false;
        }
        value = static_cast<std::uint32_t>(m_bits & ((std::uint64_t{1} << count) - 1));
        m_bits >>= count;
        m_count -= count;
        return true;
    }

    // The number of 0 bits before the next 1 bit, both taken; none when `limit` (at most 56)
    // zeros come first or the stream ends before the 1.
    std::optional<unsigned> read_zero_run(unsigned limit) {
        if (m_count <= limit) [[unlikely]]
            refill();
        std::uint64_t held = m_count >= 64 ? m_bits : m_bits & ((std::uint64_t{1} << m_count) - 1);
        if (held == 0)
            return std::nullopt;
        auto zeros = static_cast<unsigned>(std::countr_zero(held));
        if (zeros >= limit)
            return std::nullopt;
        m_bits >>= zeros + 1;
        m_count -= zeros + 1;
        return zeros;
    }

private:
    void refill();

    std::span<const std::uint8_t> m_archive;
    std::size_t m_next_byte{0};
    std::uint64_t m_bits{0};
    unsigned m_count{0};
};

inline constexpr unsigned pac_gamma_zero_limit = 25;

// 2^n - 1 + v after n zero bits, a 1 bit and n bits v; none for 25 zero bits or the archive's end.
inline std::optional<std::uint32_t> read_gamma_code(PacBitReader& reader) {
    auto zeros = reader.read_zero_run(pac_gamma_zero_limit);
    std::uint32_t value = 0;
    if (!zeros || !reader.read_bits(*zeros, value))
        return std::nullopt;
    return ((std::uint32_t{1} << *zeros) - 1) + value;
}

inline std::optional<std::uint32_t> read_bit_byte(PacBitReader& reader) {
    std::uint32_t value = 0;
    if (!reader.read_bits(8, value))
        return std::nullopt;
    return value;
}

std::optional<std::vector<PacEntry>> read_pac_directory(std::span<const std::uint8_t> archive);

std::variant<std::vector<std::uint8_t>, std::string>
extract_pac_entry(std::span<const std::uint8_t> archive, const PacEntry& entry);

struct PacFailure {
    std::string text;
    // An entry's name would leave the folder. The install jobs then discard their working
    // folder, since it holds a half-unpacked archive from an image that is not to be trusted.
    bool unsafe_name = false;
};

// Writes every entry into the folder; nothing on success.
std::optional<PacFailure> unpack_pac_archive(std::span<const std::uint8_t> archive,
                                             const std::filesystem::path& folder);

// Unpacks the folder's VELMAR.PAC (any letter case) into it, when there is one.
std::optional<PacFailure> unpack_folder_archive(const std::filesystem::path& folder);

// The install finish step: unpack_folder_archive with the failure's text. Nothing on success.
std::optional<std::string> unpack_archive_in_folder(const std::filesystem::path& folder);

} // namespace recomp
