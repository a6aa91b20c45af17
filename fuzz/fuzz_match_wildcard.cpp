// File-search patterns against names, checked against a plain table of which pattern prefix
// matches which name prefix. The first byte is the pattern's length; the name is the rest.
#include "host/kernel32/guest_paths.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
}

bool reference_match(std::string_view pattern, std::string_view name) {
    // row[j]: the pattern so far matches the first j bytes of the name.
    std::vector<char> row(name.size() + 1, 0);
    row[0] = 1;
    for (char p : pattern) {
        std::vector<char> next(name.size() + 1, 0);
        if (p == '*') {
            char any = 0;
            for (std::size_t j = 0; j <= name.size(); ++j) {
                any |= row[j];
                next[j] = any;
            }
        } else {
            for (std::size_t j = 1; j <= name.size(); ++j)
                next[j] = row[j - 1] && (p == '?' || fold(p) == fold(name[j - 1]));
        }
        row.swap(next);
    }
    return row[name.size()] != 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::size_t pattern_length = data[0] < rest.size() ? data[0] : rest.size();
    std::string_view pattern = rest.substr(0, pattern_length);
    std::string_view name = rest.substr(pattern_length);
    bool matched = recomp::match_wildcard(pattern, name);
    if (pattern.size() * name.size() <= (1u << 22) && matched != reference_match(pattern, name))
        __builtin_trap();
    return 0;
}
