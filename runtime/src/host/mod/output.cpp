#include "host/mod/output.h"

#include <cstdio>
#include <string>

namespace recomp {

void print_line(std::string_view line) {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stdout);
    // At once, so that a report that a fatal error follows on standard error stays before it.
    std::fflush(stdout);
}

} // namespace recomp
