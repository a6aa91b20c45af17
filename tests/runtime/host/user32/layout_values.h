/*
 * Reads whitespace-separated numbers from a text file on first use and answers them by name: a
 * name's place in the .def list is its index in the file, so both must keep one order.
 */
#pragma once

#include <cstdint>
#include <fstream>
#include <vector>

namespace recomp::testing {

// The values of the window layout probe, named as in window_layout_fields.def.
enum class Probe {
#define VALUE(name, expression) name,
#include "window_layout_fields.def"
#undef VALUE
    count,
};

inline const std::vector<uint32_t>& probe_values() {
    static const std::vector<uint32_t> values = [] {
        std::vector<uint32_t> out;
        std::ifstream in(LAYOUT_VALUES_FILE);
        uint32_t value = 0;
        while (in >> value)
            out.push_back(value);
        return out;
    }();
    return values;
}

inline uint32_t probe(Probe which) {
    // With a missing or short file, at() throws instead of reading past the end.
    return probe_values().at(static_cast<std::size_t>(which));
}

} // namespace recomp::testing
