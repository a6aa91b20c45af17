/*
 * Encodes RGB pixels as an uncompressed PNG, building the whole file in memory before any of it
 * goes to disk. The rows are laid out with their filter bytes, cut into stored deflate blocks
 * inside a zlib stream, and wrapped in chunks, each closed by a CRC. The size of the stream is
 * worked out beforehand, because the data chunk's length comes before its data. Every failure goes
 * through one helper that prints the reason and answers false.
 */
#include "host/script/png.h"

#include "sys/drives.h"

#include <fmt/format.h>

#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace recomp {

namespace {

// A stored block carries its length in 16 bits.
constexpr uint64_t stored_block_limit = 65535;
// One IDAT chunk's length field is a 31-bit number.
constexpr uint64_t chunk_data_limit = 0x7FFFFFFF;

// Eight tables, so that the CRC takes eight bytes a step.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

// Table 0 is the usual step for one byte. Each further table carries the one before it over one
// more zero byte, so table 7 accounts for a byte with seven others after it.
constexpr CrcTables make_crc_tables() {
    CrcTables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (std::size_t t = 1; t < 8; ++t)
            tables[t][i] = (tables[t - 1][i] >> 8) ^ tables[0][tables[t - 1][i] & 0xFF];
    return tables;
}

constexpr CrcTables crc_tables = make_crc_tables();

void put_be32(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 24));
    out.push_back(static_cast<uint8_t>(value >> 16));
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// Appends one chunk: length, type, data, then the CRC of type and data.
void put_chunk(std::vector<uint8_t>& out, const char* type, std::span<const uint8_t> data) {
    put_be32(out, static_cast<uint32_t>(data.size()));
    std::size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers the type and the data but not the length, so it starts at type_at.
    put_be32(out, png_crc32(std::span<const uint8_t>(out).subspan(type_at)));
}

bool report_failure(const std::filesystem::path& path, std::string_view reason) {
    fmt::print("couldn't write {}: {}\n", path.string(), reason);
    std::fflush(stdout);
    return false;
}

} // namespace

// Passing an earlier result as crc continues it over further bytes, since the inversions at the
// two ends cancel out. Empty input returns crc unchanged.
uint32_t png_crc32(std::span<const uint8_t> bytes, uint32_t crc) {
    uint32_t c = ~crc;
    const uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    while (n >= 8) {
        uint32_t low;
        uint32_t high;
        // memcpy reads at any alignment. The table order below takes the lowest byte of the word
        // as the first in memory, so it relies on a little-endian host.
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + 4, 4);
        low ^= c;
        c = crc_tables[7][low & 0xFF] ^ crc_tables[6][(low >> 8) & 0xFF] ^
            crc_tables[5][(low >> 16) & 0xFF] ^ crc_tables[4][low >> 24] ^
            crc_tables[3][high & 0xFF] ^ crc_tables[2][(high >> 8) & 0xFF] ^
            crc_tables[1][(high >> 16) & 0xFF] ^ crc_tables[0][high >> 24];
        p += 8;
        n -= 8;
    }
    while (n-- > 0)
        c = crc_tables[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

uint32_t png_adler32(std::span<const uint8_t> bytes) {
    constexpr uint32_t modulus = 65521;
    // The most bytes whose sums cannot pass 2^32 before the next reduction.
    constexpr std::size_t run = 5552;
    // Starting at 1 makes the checksum of empty input 1.
    uint32_t a = 1;
    uint32_t b = 0;
    const uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    while (n > 0) {
        std::size_t take = n < run ? n : run;
        n -= take;
        while (take-- > 0) {
            a += *p++;
            b += a;
        }
        a %= modulus;
        b %= modulus;
    }
    return b << 16 | a;
}

bool write_png(const std::filesystem::path& path, uint32_t width, uint32_t height,
               std::span<const uint8_t> pixels) {
    if (width == 0 || height == 0)
        return report_failure(path, "the picture is empty");
    uint64_t row_bytes = 3 * uint64_t{width};
    // Each row has one filter byte in front. A 640x480 picture has rows of 1920 bytes, so 480 *
    // 1921 = 922,080 raw bytes, 15 blocks, and a stream of 2 + 922,080 + 75 + 4 = 922,161 bytes.
    uint64_t raw_size = uint64_t{height} * (row_bytes + 1);
    uint64_t blocks = (raw_size + stored_block_limit - 1) / stored_block_limit;
    uint64_t stream_size = 2 + raw_size + 5 * blocks + 4;
    if (stream_size > chunk_data_limit)
        return report_failure(path, "the picture is too large for one PNG data chunk");

    // The vector starts as zeros, which is what turns missing pixel bytes black.
    std::vector<uint8_t> raw(raw_size);
    for (uint64_t row = 0; row < height; ++row) {
        uint8_t* out = raw.data() + row * (row_bytes + 1);
        out[0] = 0; // no filter
        uint64_t from = row * row_bytes;
        // Without this test the subtraction below would wrap once the pixels have run out.
        if (from < pixels.size()) {
            uint64_t take = std::min<uint64_t>(row_bytes, pixels.size() - from);
            std::memcpy(out + 1, pixels.data() + from, take);
        }
    }

    std::vector<uint8_t> file;
    // The signature is 8 bytes, the header chunk 25 (13 of data), and length, type and CRC add 12
    // to each of the other two chunks.
    file.reserve(8 + 25 + 12 + stream_size + 12);
    static constexpr uint8_t signature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    file.insert(file.end(), std::begin(signature), std::end(signature));
    std::vector<uint8_t> header;
    put_be32(header, width);
    put_be32(header, height);
    // Eight bits a channel, colour type 2 (RGB), then the standard compression and filter methods
    // and no interlacing.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    put_chunk(file, "IHDR", header);

    // The data chunk is built in place: its zlib stream goes straight into the file's bytes.
    put_be32(file, static_cast<uint32_t>(stream_size));
    std::size_t type_at = file.size();
    // The last two bytes are the zlib header, the first 2 bytes counted in stream_size.
    file.insert(file.end(), {'I', 'D', 'A', 'T', 0x78, 0x01});
    for (uint64_t at = 0; at < raw_size; at += stored_block_limit) {
        auto length = static_cast<uint16_t>(std::min(stored_block_limit, raw_size - at));
        // The first byte marks the last block. The length follows, low byte first, and then its
        // complement: the last 4,590 bytes of a 640x480 picture are headed by 01 EE 11 11 EE.
        file.push_back(at + length == raw_size ? 1 : 0);
        file.push_back(static_cast<uint8_t>(length));
        file.push_back(static_cast<uint8_t>(length >> 8));
        file.push_back(static_cast<uint8_t>(~length));
        file.push_back(static_cast<uint8_t>(~length >> 8));
        file.insert(file.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                    raw.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    // Adler-32 is taken over the raw rows, without the block headers, and ends the zlib stream.
    put_be32(file, png_adler32(raw));
    put_be32(file, png_crc32(std::span<const uint8_t>(file).subspan(type_at)));
    put_chunk(file, "IEND", {});

    auto created = sys::NewFile::create(path);
    if (auto* error = std::get_if<std::string>(&created))
        return report_failure(path, *error);
    auto& out = std::get<sys::NewFile>(created);
    std::optional<std::string> error = out.write(file);
    if (!error)
        error = out.close();
    else
        out.close();
    if (error) {
        // The removal's own error is dropped, so that the message gives the reason the write
        // failed.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return report_failure(path, *error);
    }
    return true;
}

bool is_plain_picture_name(std::string_view name) {
    return name.find_first_of("/\\:") == std::string_view::npos;
}

} // namespace recomp
