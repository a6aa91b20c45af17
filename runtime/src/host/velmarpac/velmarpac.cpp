/*
 * Finds VELMAR.PAC in a folder and unpacks its entries into that same folder. The archive is read
 * whole into memory, its directory is parsed into entries, and each entry is decoded completely
 * before its file is created. Packed blocks are decoded through PacBitReader, which hands out bits
 * from the low end of a 64-bit store. The first failure ends the run with a text for the user, and
 * files written before it stay. A folder without the archive is no failure.
 */
#include "host/velmarpac/velmarpac.h"

#include "disc/src/safe_path.h"
#include "sys/ascii.h"
#include "sys/drives.h"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>

namespace recomp {

namespace {

constexpr std::size_t directory_start = 120;
constexpr std::size_t directory_entry_size = 29;
// Just enough to read the first entry's data offset, bytes 121 to 124. The smallest directory end,
// 149, is the start plus one whole entry: 120 + 29.
constexpr std::size_t smallest_archive = 125;
constexpr std::size_t smallest_directory_end = 149;

// Put together byte by byte, so neither the alignment of the data nor the host's byte order
// matters.
std::uint32_t le32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Unicode white space among the Latin-1 characters.
bool is_white_space(std::uint8_t byte) {
    return byte == ' ' || (byte >= 0x09 && byte <= 0x0D) || byte == 0x85 || byte == 0xA0;
}

// Cuts white space at the end only and gives UTF-8. A field of nothing but white space comes out
// empty.
std::string trimmed_latin1(const std::uint8_t* bytes, std::size_t length) {
    while (length > 0 && is_white_space(bytes[length - 1]))
        --length;
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        std::uint8_t byte = bytes[i];
        if (byte < 0x80) {
            text.push_back(static_cast<char>(byte));
            continue;
        }
        // Latin-1 from 0x80 up takes two UTF-8 bytes: 0xE9 becomes 0xC3 0xA9.
        text.push_back(static_cast<char>(0xC0 | byte >> 6));
        text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
    return text;
}

// The dot counts too, because the directory reader itself puts the one dot between name and
// extension; this also rules out "..".
bool has_separator(const std::string& text) {
    return text.find_first_of("./\\") != std::string::npos;
}

std::string damaged(const PacEntry& entry) {
    return fmt::format("VELMAR.PAC is damaged at {}", entry.name);
}

using sys::equals_ignoring_ascii_case;

} // namespace

PacBitReader::PacBitReader(std::span<const std::uint8_t> archive, std::uint64_t bit_position)
    : m_archive(archive) {
    std::uint64_t byte = bit_position / 8;
    // Clamped while still 64 bits wide, so a position past the end leaves nothing to read.
    m_next_byte = static_cast<std::size_t>(std::min<std::uint64_t>(byte, archive.size()));
    refill();
    unsigned skip = static_cast<unsigned>(bit_position % 8);
    // Drops the bits before the start position: bit 35 loads from byte 4 and skips 3 bits. A start
    // at or past the archive's end leaves the reader empty.
    if (byte < archive.size() && m_count >= skip) {
        m_bits >>= skip;
        m_count -= skip;
    } else {
        m_bits = 0;
        m_count = 0;
    }
}

void PacBitReader::refill() {
    // Whole bytes go in above the bits still held, up to 56 bits or the archive's end.
    if (m_next_byte + 8 <= m_archive.size() && m_count <= 56) {
        std::uint64_t word;
        std::memcpy(&word, m_archive.data() + m_next_byte, 8);
        // As many whole bytes as fit above the held bits: with 13 held, (64 - 13) / 8 = 6 bytes go
        // in and 61 bits are held.
        unsigned taken = (64 - m_count) / 8;
        // The mask keeps only the bytes counted in `taken`, since the rest are loaded again next
        // time. Eight bytes are a case of their own because shifting by 64 is undefined.
        m_bits |= (taken == 8 ? word : word & ((std::uint64_t{1} << (taken * 8)) - 1)) << m_count;
        m_next_byte += taken;
        m_count += taken * 8;
        return;
    }
    // Near the archive's end an eight-byte load would run past it, so the last bytes go in singly.
    while (m_count <= 56 && m_next_byte < m_archive.size()) {
        m_bits |= static_cast<std::uint64_t>(m_archive[m_next_byte++]) << m_count;
        m_count += 8;
    }
}

std::optional<std::vector<PacEntry>> read_pac_directory(std::span<const std::uint8_t> archive) {
    if (archive.size() < smallest_archive)
        return std::nullopt;
    // The first entry's data offset doubles as the end of the directory. An end of 178 gives (178
    // - 120) / 29 = 2 entries; a remainder shorter than an entry is ignored.
    std::uint64_t directory_end = le32(archive.data() + directory_start + 1);
    if (directory_end < smallest_directory_end || directory_end > archive.size())
        return std::nullopt;
    std::vector<PacEntry> entries;
    for (std::size_t at = directory_start; at + directory_entry_size <= directory_end;
         at += directory_entry_size) {
        const std::uint8_t* raw = archive.data() + at;
        std::string name = trimmed_latin1(raw + 9, 8);
        std::string extension = trimmed_latin1(raw + 17, 3);
        // One bad name refuses the whole archive, so nothing is unpacked from a directory that is
        // only partly readable.
        if (name.empty() || has_separator(name) || has_separator(extension))
            return std::nullopt;
        PacEntry entry;
        entry.name = extension.empty() ? name : fmt::format("{}.{}", name, extension);
        // Added after the separator check, so this is the only slash a name can hold.
        if (raw[8] == 1)
            entry.name = "AUDIO/" + entry.name;
        entry.data_offset = le32(raw + 1);
        entry.unpacked_size = le32(raw + 25);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Follows a chain of blocks from the entry's offset. In each header, byte 1 holds the flags (0x08
// for packed, 0x01 for last), bytes 2 and 3 the size, low byte first, and the data starts at byte
// 4. The chain ends at the last block or once the wanted size is reached, and the length must then
// match exactly.
std::variant<std::vector<std::uint8_t>, std::string>
extract_pac_entry(std::span<const std::uint8_t> archive, const PacEntry& entry) {
    const std::uint64_t size = archive.size();
    const std::uint64_t wanted = entry.unpacked_size;
    std::uint64_t p = entry.data_offset;
    // Each block takes at least five bytes and yields at most 65535, so a size the archive
    // cannot produce is not reserved; the buffer still grows if the stream does go on.
    std::uint64_t blocks = p < size ? (size - p) / 5 + 1 : 1;
    std::vector<std::uint8_t> output;
    // With 1,000 bytes left in the archive, 201 blocks are assumed and at most 13,172,535 bytes
    // reserved, however large the directory says the entry is.
    output.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(wanted, blocks * 65535)));
    std::size_t length = 0;
    while (true) {
        // All four header bytes must be there. The sums are 64-bit, so an offset near 2^32 doesn't
        // wrap round.
        if (p + 1 >= size || p + 4 > size)
            return damaged(entry);
        std::uint8_t flags = archive[p + 1];
        std::uint32_t block_size = archive[p + 2] | archive[p + 3] << 8;
        if (flags & 0x08) {
            // A packed block yields a full block's output or what the entry still lacks, whichever
            // is less; the stream has no end mark that is looked for here.
            std::uint64_t target =
                length +
                (wanted > length ? std::min<std::uint64_t>(wanted - length, pac_block_output) : 0);
            if (output.size() < target)
                output.resize(static_cast<std::size_t>(target));
            // The bit stream starts three bits into the block's first data byte.
            PacBitReader reader(archive, (p + 4) * 8 + 3);
            // Taken after the resize, which may move the buffer; nothing resizes it again while
            // this block is decoded.
            std::uint8_t* out = output.data();
            while (length < target) {
                std::uint32_t bit = 0;
                if (!reader.read_bits(1, bit))
                    return damaged(entry);
                // A 0 bit introduces a literal byte, a 1 bit a copy of earlier output.
                if (bit == 0) {
                    auto literal = read_bit_byte(reader);
                    if (!literal)
                        return damaged(entry);
                    out[length++] = static_cast<std::uint8_t>(*literal);
                    continue;
                }
                auto count = read_gamma_code(reader);
                if (!count)
                    return damaged(entry);
                std::uint64_t distance = 0;
                // Count 3 with high 1 and low 4 copies 5 bytes from 260 back. Count 0 has no high
                // part: it copies 2 bytes from at most 255 back.
                if (*count != 0) {
                    auto high = read_gamma_code(reader);
                    if (!high)
                        return damaged(entry);
                    auto low = read_bit_byte(reader);
                    if (!low)
                        return damaged(entry);
                    distance = static_cast<std::uint64_t>(*high) * 256 + *low;
                } else {
                    auto low = read_bit_byte(reader);
                    if (!low)
                        return damaged(entry);
                    distance = *low;
                }
                // The source must lie in what this entry has produced so far, earlier blocks
                // included; distance 0 would point at the byte not yet written.
                if (distance == 0 || distance > length)
                    return damaged(entry);
                // Bytes past the block's target would be cut away again.
                std::size_t copy = static_cast<std::size_t>(
                    std::min<std::uint64_t>(std::uint64_t{*count} + 2, target - length));
                const std::uint8_t* from = out + length - distance;
                std::uint8_t* to = out + length;
                // memcpy needs separate ranges. When they overlap, the forward loop reads bytes it
                // has just written: after "ab", distance 2 and 5 bytes give "ababa".
                if (distance >= copy) {
                    std::memcpy(to, from, copy);
                } else {
                    // An overlapping match repeats the last distance bytes.
                    for (std::size_t i = 0; i < copy; ++i)
                        to[i] = from[i];
                }
                length += copy;
            }
        } else {
            // A stored block must lie wholly inside the archive. It isn't cut to the wanted size;
            // one that is too long fails the length check at the end.
            if (p + 4 + block_size > size)
                return damaged(entry);
            output.resize(length);
            output.insert(output.end(), archive.begin() + static_cast<std::ptrdiff_t>(p + 4),
                          archive.begin() + static_cast<std::ptrdiff_t>(p + 4 + block_size));
            length = output.size();
        }
        if (flags & 0x01)
            break;
        // The next header is found from the block's stated size, not from where the bit reader
        // stopped. Each step is at least 5 bytes, so even empty blocks reach the archive's end.
        p = p + block_size + 5;
        if (length >= wanted)
            break;
    }
    output.resize(length);
    // Catches both a last block that came too early and a stored block that ran over.
    if (length != wanted)
        return damaged(entry);
    return output;
}

std::optional<PacFailure> unpack_pac_archive(std::span<const std::uint8_t> archive,
                                             const std::filesystem::path& folder) {
    auto entries = read_pac_directory(archive);
    if (!entries)
        return PacFailure{"VELMAR.PAC isn't an archive this can read"};
    for (const auto& entry : *entries) {
        // Decoded before any folder or file is made, so a damaged entry leaves no partial file of
        // its own.
        auto bytes = extract_pac_entry(archive, entry);
        if (auto* error = std::get_if<std::string>(&bytes))
            return PacFailure{*error};
        auto target = disc::join_inside(folder, entry.name);
        if (!target)
            return PacFailure{
                fmt::format("VELMAR.PAC names a file {:?} that can't be written safely",
                            entry.name),
                true};
        std::error_code error;
        std::filesystem::create_directories(target->parent_path(), error);
        if (error)
            return PacFailure{fmt::format("{} couldn't be written: {}", disc::path_text(*target),
                                          error.message())};
        auto created = sys::NewFile::create(*target);
        if (auto* failure = std::get_if<std::string>(&created))
            return PacFailure{
                fmt::format("{} couldn't be written: {}", disc::path_text(*target), *failure)};
        auto& file = std::get<sys::NewFile>(created);
        // The file is closed here only if the write went through, and an error from closing counts
        // as a failed write.
        auto failure = file.write(std::get<std::vector<std::uint8_t>>(bytes));
        if (!failure)
            failure = file.close();
        if (failure)
            return PacFailure{
                fmt::format("{} couldn't be written: {}", disc::path_text(*target), *failure)};
    }
    return std::nullopt;
}

std::optional<std::string> unpack_archive_in_folder(const std::filesystem::path& folder) {
    auto failure = unpack_folder_archive(folder);
    if (!failure)
        return std::nullopt;
    // Passes on the text alone; callers that need the rest of PacFailure use
    // unpack_folder_archive.
    return std::move(failure->text);
}

std::optional<PacFailure> unpack_folder_archive(const std::filesystem::path& folder) {
    std::optional<std::filesystem::path> archive_path;
    std::error_code error;
    // The error code keeps the iteration from throwing; a folder that can't be listed ends the
    // loop like one without the archive. The first name that matches in any letter case wins.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (equals_ignoring_ascii_case(disc::path_text(it->path().filename()), "VELMAR.PAC")) {
            archive_path = it->path();
            break;
        }
    }
    if (!archive_path)
        return std::nullopt;
    auto opened = sys::ReadOnlyFile::open(*archive_path);
    if (auto* failure = std::get_if<std::string>(&opened))
        return PacFailure{
            fmt::format("{} can't be read: {}", disc::path_text(*archive_path), *failure)};
    auto& file = std::get<sys::ReadOnlyFile>(opened);
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> chunk(1 << 20);
    while (true) {
        auto got = file.read_at(bytes.size(), chunk);
        if (auto* failure = std::get_if<std::string>(&got))
            return PacFailure{
                fmt::format("{} can't be read: {}", disc::path_text(*archive_path), *failure)};
        std::size_t count = std::get<std::size_t>(got);
        bytes.insert(bytes.end(), chunk.begin(),
                     chunk.begin() + static_cast<std::ptrdiff_t>(count));
        // A short read marks the end, so an archive of exactly 2 MiB takes a third read that
        // returns 0 bytes.
        if (count < chunk.size())
            break;
    }
    return unpack_pac_archive(bytes, folder);
}

} // namespace recomp
