#include "host/mod/output.h"

#include "cpu/memory.h"
#include "sys/host_files.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>

namespace recomp {

namespace {

// How many bytes at the end of the piece start a UTF-8 sequence that the piece cuts off.
std::size_t cut_sequence_length(std::string_view bytes) {
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

} // namespace

void print_line(std::string_view line) {
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line);
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), stdout);
    // At once, so that a report that a fatal error follows on standard error stays before it.
    std::fflush(stdout);
}

void print_guest_bytes(CpuContext& context, uint32_t address, uint32_t count) {
    std::string pending;
    uint32_t done = 0;
    while (done < count) {
        uint32_t piece = std::min<uint32_t>(count - done, 1u << 16);
        std::string bytes = pending;
        bytes.resize(pending.size() + piece);
        copy_from_guest(
            context, address + done,
            std::span(reinterpret_cast<uint8_t*>(bytes.data()) + pending.size(), piece));
        done += piece;
        std::size_t keep = done < count ? cut_sequence_length(bytes) : 0;
        pending = bytes.substr(bytes.size() - keep);
        bytes.resize(bytes.size() - keep);
        std::string text = sys::utf8_replacing_invalid(bytes);
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    std::fflush(stdout);
}

} // namespace recomp
