/*
 * Holds the file helpers that get by without direct system calls: UTF-8 repair, path splitting and
 * joining, and reading or probing files by way of HostFile and path_info. They share no state.
 */
#include "sys/host_files.h"

namespace recomp::sys {

namespace {

// Length of the valid UTF-8 sequence at text[at], or 0 when none starts there.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    // Bounds for the second byte only. Four leads narrow them: E0 and F0 to refuse overlong forms,
    // ED to refuse surrogates, F4 to stay within U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        // Stray continuation bytes, C0, C1 and F5 upwards can't begin a sequence.
        return 0;
    }
    // Must come before the bytes after the lead are read, since the text may end inside a
    // sequence.
    if (at + length > text.size())
        return 0;
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    }
    return length;
}

} // namespace

std::string utf8_replacing_invalid(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t length = utf8_sequence_length(bytes, at);
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            // Skips one byte only, so the next byte gets its own chance: E2 82 41 becomes two
            // replacement characters and then "A".
            ++at;
            continue;
        }
        text.append(bytes.substr(at, length));
        at += length;
    }
    return text;
}

std::optional<std::filesystem::path> parent_folder(const std::filesystem::path& path) {
    auto parent = path.parent_path();
    // A bare name has an empty parent and a root is its own, so a loop that climbs with this
    // function ends.
    if (parent.empty() || parent == path)
        return std::nullopt;
    return parent;
}

std::filesystem::path join_name(const std::filesystem::path& folder,
                                const std::filesystem::path& name) {
    // Built from native strings because the path operator / would drop the folder when the name is
    // absolute.
    auto joined = folder.native();
    if (!joined.empty() && joined.back() != std::filesystem::path::preferred_separator)
        joined += std::filesystem::path::preferred_separator;
    joined += name.native();
    return std::filesystem::path(std::move(joined));
}

std::variant<std::vector<std::uint8_t>, FileError>
read_whole_file(const std::filesystem::path& path) {
    auto opened = HostFile::open(path, Access::Read, Creation::OpenExisting);
    if (auto* error = std::get_if<FileError>(&opened))
        return *error;
    auto& file = std::get<HostFile>(opened);
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[1 << 14];
    for (;;) {
        auto read = file.read(chunk);
        if (auto* error = std::get_if<FileError>(&read))
            return *error;
        std::size_t count = std::get<std::size_t>(read);
        // A short read doesn't end the loop; only zero bytes do.
        if (count == 0)
            return bytes;
        bytes.insert(bytes.end(), chunk, chunk + count);
    }
}

bool path_exists(const std::filesystem::path& path) {
    // A failed query of any kind, denied access included, counts as not existing.
    return std::holds_alternative<PathInfo>(path_info(path));
}

} // namespace recomp::sys
