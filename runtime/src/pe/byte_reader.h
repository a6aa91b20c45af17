#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace recomp {

// Little-endian reads that answer nothing instead of reading past the end. Offsets are 64-bit so
// that sums of 32-bit file values cannot wrap around and pass the bounds check.
class ByteReader {
public:
    explicit ByteReader(std::span<uint8_t const> bytes)
        : m_bytes(bytes)
    {
    }

    uint64_t size() const { return m_bytes.size(); }
    std::span<uint8_t const> bytes() const { return m_bytes; }

    bool holds(uint64_t offset, uint64_t length) const
    {
        return length <= m_bytes.size() && offset <= m_bytes.size() - length;
    }

    std::optional<uint8_t> u8(uint64_t offset) const
    {
        if (!holds(offset, 1))
            return std::nullopt;
        return m_bytes[offset];
    }

    std::optional<uint16_t> u16(uint64_t offset) const
    {
        if (!holds(offset, 2))
            return std::nullopt;
        return uint16_t(m_bytes[offset] | m_bytes[offset + 1] << 8);
    }

    std::optional<uint32_t> u32(uint64_t offset) const
    {
        if (!holds(offset, 4))
            return std::nullopt;
        return uint32_t(m_bytes[offset]) | uint32_t(m_bytes[offset + 1]) << 8
            | uint32_t(m_bytes[offset + 2]) << 16 | uint32_t(m_bytes[offset + 3]) << 24;
    }

private:
    std::span<uint8_t const> m_bytes;
};

inline void store_u16(uint8_t* at, uint16_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

inline void store_u32(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
    at[2] = uint8_t(value >> 16);
    at[3] = uint8_t(value >> 24);
}

} // namespace recomp
