#include "host/user32/wsprintf.h"

#include "cpu/memory.h"

#include <algorithm>
#include <array>
#include <span>

namespace recomp {

namespace {

constexpr uint32_t capacity = wsprintf_buffer_size - 1;
// Every wider field fills the buffer all the same, so a width stops growing here.
constexpr uint32_t widest_field = wsprintf_buffer_size;

// The formatted text, which stops growing when the buffer is full.
class Output {
public:
    bool full() const { return length_ == capacity; }
    uint32_t room() const { return capacity - length_; }
    uint32_t length() const { return length_; }
    std::span<const uint8_t> bytes() const { return std::span(bytes_.data(), length_); }

    void put(uint8_t c) {
        if (!full())
            bytes_[length_++] = c;
    }
    void repeat(uint8_t c, uint32_t count) {
        count = std::min(count, room());
        std::fill_n(bytes_.begin() + length_, count, c);
        length_ += count;
    }
    void append(std::span<const uint8_t> text) {
        auto count = std::min<uint32_t>(static_cast<uint32_t>(text.size()), room());
        std::copy_n(text.begin(), count, bytes_.begin() + length_);
        length_ += count;
    }

private:
    std::array<uint8_t, capacity> bytes_{};
    uint32_t length_ = 0;
};

struct Field {
    bool left = false;
    bool zeros = false;
    uint32_t width = 0;
};

// Pads to the width: spaces after a left-justified text, else zeros or spaces before it (so the
// zeros of a negative number go before its sign).
void put_field(Output& out, const Field& field, std::span<const uint8_t> text) {
    auto length = static_cast<uint32_t>(text.size());
    uint32_t padding = field.width > length ? field.width - length : 0;
    if (field.left) {
        out.append(text);
        out.repeat(' ', padding);
        return;
    }
    out.repeat(field.zeros ? '0' : ' ', padding);
    out.append(text);
}

// The digits of value in the base, most significant first, into the end of `digits`.
std::span<const uint8_t> digits_of(std::array<uint8_t, 12>& digits, uint32_t value, uint32_t base,
                                   bool upper, bool negative) {
    const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::size_t at = digits.size();
    do {
        digits[--at] = static_cast<uint8_t>(symbols[value % base]);
        value /= base;
    } while (value != 0);
    if (negative)
        digits[--at] = '-';
    return std::span(digits).subspan(at);
}

bool is_flag(uint8_t c) {
    return c == ' ' || c == '#' || c == '+' || c == '-' || c == '0';
}

bool is_digit(uint8_t c) {
    return c >= '0' && c <= '9';
}

} // namespace

uint32_t format_guest_printf(CpuContext& context, uint32_t out_address, uint32_t format,
                             uint32_t arguments) {
    Output out;
    uint32_t at = format;
    auto take_argument = [&] {
        uint32_t value = read_u32(context, arguments);
        arguments += 4;
        return value;
    };
    while (!out.full()) {
        uint8_t c = read_u8(context, at++);
        if (c == 0)
            break;
        if (c != '%') {
            out.put(c);
            continue;
        }

        Field field;
        for (c = read_u8(context, at); is_flag(c); c = read_u8(context, ++at)) {
            field.left = field.left || c == '-';
            field.zeros = field.zeros || c == '0';
        }
        for (; is_digit(c); c = read_u8(context, ++at))
            field.width = std::min(field.width * 10 + (c - '0'), widest_field);
        if (c == '.') {
            // A precision is read and has no effect.
            for (c = read_u8(context, ++at); is_digit(c); c = read_u8(context, ++at)) {
            }
        }
        for (; c == 'h' || c == 'l'; c = read_u8(context, ++at)) {
        }
        if (c == 0) {
            put_field(out, field, {});
            break;
        }
        ++at;

        std::array<uint8_t, 12> digits{};
        switch (c) {
        case 'd':
        case 'i': {
            auto value = static_cast<int32_t>(take_argument());
            uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : uint32_t(value);
            put_field(out, field, digits_of(digits, magnitude, 10, false, value < 0));
            break;
        }
        case 'u':
            put_field(out, field, digits_of(digits, take_argument(), 10, false, false));
            break;
        case 'x':
        case 'X':
            put_field(out, field, digits_of(digits, take_argument(), 16, c == 'X', false));
            break;
        case 'c': {
            uint8_t character = static_cast<uint8_t>(take_argument());
            put_field(out, field, std::span(&character, 1));
            break;
        }
        case 's': {
            // Read only as far as can show: the room left, or the field's width when wider
            // (the padding before a right-justified text depends on the text's length).
            uint32_t address = take_argument();
            uint32_t limit = std::max(out.room(), field.width);
            std::array<uint8_t, widest_field> text{};
            uint32_t length = 0;
            while (address != 0 && length < limit) {
                uint8_t byte = read_u8(context, address + length);
                if (byte == 0)
                    break;
                text[length++] = byte;
            }
            put_field(out, field, std::span(text.data(), length));
            break;
        }
        case '%':
            put_field(out, field, std::span(&c, 1));
            break;
        default:
            // A conversion outside the table produces nothing but its padding.
            put_field(out, field, {});
            break;
        }
    }
    copy_to_guest(context, out_address, out.bytes());
    write_u8(context, out_address + out.length(), 0);
    return out.length();
}

} // namespace recomp
