#pragma once

// The integer macros of a header dump made with `gcc -E -dM`, by name: "#define VK_SHIFT 0x10",
// "#define REGDB_E_CLASSNOTREG _HRESULT_TYPEDEF_(0x80040154L)".

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>

namespace recomp::testing {

inline std::map<std::string, uint32_t> read_header_macros(const char* path) {
    std::map<std::string, uint32_t> macros;
    std::ifstream in(path);
    const std::regex line_form(
        R"(^#define (\w+) (?:\(?\w*\()?\(?(0[xX][0-9A-Fa-f]+|[0-9]+)[uUlL]*\)*\s*$)");
    std::string line;
    std::smatch match;
    while (std::getline(in, line)) {
        if (std::regex_match(line, match, line_form))
            macros[match[1]] = uint32_t(std::stoull(match[2], nullptr, 0));
    }
    return macros;
}

// One macro of the dump; a name the headers lack fails the test that asked.
inline uint32_t header_macro(const std::map<std::string, uint32_t>& macros,
                             const std::string& name) {
    auto found = macros.find(name);
    if (found == macros.end())
        throw std::runtime_error("the headers have no " + name);
    return found->second;
}

} // namespace recomp::testing
