#include "sys/drives.h"

#include <vector>

// The parts of the drive questions that are plain text handling, shared by every system.
namespace recomp::sys {

namespace {

// Undoes the octal escapes (\040 for a blank) that mountinfo writes into paths.
std::string unescape_mountinfo(std::string_view field) {
    std::string text;
    auto digit = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && digit(i + 1) && digit(i + 2) &&
            digit(i + 3)) {
            int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            text.push_back(static_cast<char>(value));
            i += 3;
            continue;
        }
        text.push_back(field[i]);
    }
    return text;
}

std::vector<std::string_view> split_blanks(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        std::size_t end = at;
        while (end < line.size() && line[end] != ' ')
            ++end;
        if (end > at)
            fields.push_back(line.substr(at, end - at));
        at = end;
    }
    return fields;
}

} // namespace

std::optional<std::string> mount_source_at(std::string_view mountinfo,
                                           std::string_view mount_point) {
    std::optional<std::string> source;
    std::size_t at = 0;
    while (at < mountinfo.size()) {
        std::size_t end = mountinfo.find('\n', at);
        if (end == std::string_view::npos)
            end = mountinfo.size();
        auto fields = split_blanks(mountinfo.substr(at, end - at));
        at = end + 1;
        // id parent major:minor root mount-point options [optional...] - type source options
        if (fields.size() < 7 || unescape_mountinfo(fields[4]) != mount_point)
            continue;
        for (std::size_t i = 6; i + 2 < fields.size(); ++i) {
            if (fields[i] == "-") {
                source = unescape_mountinfo(fields[i + 2]);
                break;
            }
        }
    }
    return source;
}

} // namespace recomp::sys
