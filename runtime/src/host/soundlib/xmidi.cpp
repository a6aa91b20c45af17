/*
 * Turns one XMID form of an image into a list of timed events and a list of branch entries.
 * decode_xmidi walks the outer chunks, gathers the contents of the XMID forms, picks one by index
 * and walks its inner chunks. EVNT contents go to decode_events, which reads them through
 * EventReader, and RBRN contents go to read_branches. Both walks check that a whole header remains
 * before they read it, and contents are cut to the bytes at hand, so a chunk length is never
 * relied on.
 */
#include "host/soundlib/xmidi.h"

#include <cstring>
#include <string_view>

namespace recomp {

namespace {

using Bytes = std::span<const uint8_t>;

// Needs four bytes at `at`; the walks in decode_xmidi check for a whole header first. Chunk
// lengths are big-endian, unlike the little-endian numbers of the branch table.
uint32_t big_endian32(Bytes bytes, uint64_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
           uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

bool id_is(Bytes bytes, uint64_t at, std::string_view id) {
    return std::memcmp(bytes.data() + at, id.data(), 4) == 0;
}

// The bytes from `begin`, `length` long, cut at the end of `bytes`; all sums in 64 bits.
Bytes cut(Bytes bytes, uint64_t begin, uint64_t length) {
    // This test also keeps the subtraction below from wrapping.
    if (begin >= bytes.size())
        return {};
    return bytes.subspan(begin, std::min<uint64_t>(length, bytes.size() - begin));
}

// Past a chunk of `length` content bytes that starts at `at`, with its padding to even.
uint64_t after_chunk(uint64_t at, uint32_t length) {
    // With `at` 12 and length 5 the next chunk starts at 12 + 8 + 5 + 1 = 26.
    return at + 8 + length + (length & 1);
}

class EventReader {
public:
    explicit EventReader(Bytes data) : data_(data) {}

    bool at_end() const { return position_ >= data_.size(); }
    uint64_t position() const { return position_; }
    // Has no bounds check of its own: callers ask at_end first.
    uint8_t next() { return data_[position_++]; }
    // A data byte of a channel message: 0 beyond the end, masked to 7 bits.
    uint8_t data_byte() { return at_end() ? 0 : next() & 0x7F; }
    // A variable-length number of 1 to 4 bytes; none when the data runs out inside it.
    std::optional<uint32_t> number() {
        // Seven bits a byte, highest first: 0x81 0x48 gives 1 * 128 + 72 = 200. The fourth byte
        // ends the number even when its high bit is set.
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end())
                return std::nullopt;
            uint8_t byte = next();
            value = value << 7 | (byte & 0x7F);
            if (!(byte & 0x80))
                break;
        }
        return value;
    }
    bool skip(uint32_t count) {
        // Compares with what remains instead of adding to the position, which therefore never
        // passes the end.
        if (count > data_.size() - position_)
            return false;
        position_ += count;
        return true;
    }

private:
    Bytes data_;
    uint64_t position_ = 0;
};

std::vector<XmidiEvent> decode_events(Bytes data) {
    std::vector<XmidiEvent> events;
    EventReader reader(data);
    uint32_t delay = 0;
    // Gives the event the delay gathered so far and starts again from 0, so the delay in the
    // initializers passed here is overwritten.
    auto add = [&](XmidiEvent event) {
        event.delay = delay;
        delay = 0;
        events.push_back(event);
    };
    while (!reader.at_end()) {
        // Taken before the status byte is read, so an event's offset names its first byte, after
        // any delay bytes.
        auto offset = static_cast<uint32_t>(reader.position());
        uint8_t status = reader.next();
        // Delay bytes add up instead of forming a variable-length number: 0x7F 0x05 is a delay of
        // 132.
        if (status < 0x80) {
            delay += status;
            continue;
        }
        uint8_t high = status & 0xF0;
        if (high == 0x80 || high == 0xA0 || high == 0xB0 || high == 0xE0) {
            uint8_t data1 = reader.data_byte();
            uint8_t data2 = reader.data_byte();
            add({XmidiEvent::Kind::ChannelMessage, status, data1, data2, 0, 0, offset});
        } else if (high == 0xC0 || high == 0xD0) {
            uint8_t data1 = reader.data_byte();
            add({XmidiEvent::Kind::ChannelMessage, status, data1, 0, 0, 0, offset});
        } else if (high == 0x90) {
            // A note carries its own duration after the velocity. Its status field holds just the
            // channel: 0x93 is stored as 3.
            uint8_t key = reader.data_byte();
            uint8_t velocity = reader.data_byte();
            auto duration = reader.number();
            if (!duration)
                break;
            add({XmidiEvent::Kind::Note, static_cast<uint8_t>(status & 0x0F), key, velocity,
                 *duration, 0, offset});
        } else {
            // Status bytes from 0xF0 up come here; 0xFF has a type byte before its length, the
            // others have the length at once.
            bool meta = status == 0xFF;
            uint8_t type = 0;
            if (meta) {
                if (reader.at_end())
                    break;
                type = reader.next();
            }
            auto length = reader.number();
            if (!length)
                break;
            if (meta && type == 0x2F) {
                add({XmidiEvent::Kind::End, 0, 0, 0, 0, 0, offset});
                return events;
            }
            // Skipped events make none of their own; their delay stays with the next event.
            if (!reader.skip(*length))
                break;
        }
    }
    // Data that runs out, even inside an event, still gets an end event, with the delay left over
    // and the data's size as its offset.
    XmidiEvent end{XmidiEvent::Kind::End, 0, 0, 0, 0, delay, static_cast<uint32_t>(data.size())};
    events.push_back(end);
    return events;
}

std::optional<std::vector<XmidiBranch>> read_branches(Bytes chunk) {
    if (chunk.size() < 2)
        return std::nullopt;
    uint32_t count = chunk[0] | uint32_t{chunk[1]} << 8;
    // An entry takes 6 bytes after the 2-byte count, so a count of 2 needs 14 bytes in all.
    if (uint64_t{count} * 6 > chunk.size() - 2)
        return std::nullopt;
    std::vector<XmidiBranch> branches;
    for (uint32_t i = 0; i < count; ++i) {
        Bytes entry = chunk.subspan(2 + 6 * i, 6);
        uint32_t offset = entry[2] | uint32_t{entry[3]} << 8 | uint32_t{entry[4]} << 16 |
                          uint32_t{entry[5]} << 24;
        branches.push_back({entry[0], offset});
    }
    return branches;
}

} // namespace

std::optional<DecodedXmidi> decode_xmidi(Bytes image, uint32_t number) {
    std::vector<Bytes> forms;
    uint64_t at = 0;
    while (image.size() - at >= 12) {
        // Steps over the 12-byte header alone, so that the forms inside the CAT are visited by
        // this same loop.
        if (id_is(image, at, "CAT ")) {
            at += 12;
            continue;
        }
        if (!id_is(image, at, "FORM") || image[at + 8] != 'X')
            break;
        uint32_t length = big_endian32(image, at + 4);
        // The length includes the four bytes of the form type: 100 leaves 96 bytes of contents,
        // and a length below 4 leaves none instead of wrapping.
        if (id_is(image, at + 8, "XMID"))
            forms.push_back(cut(image, at + 12, length >= 4 ? uint64_t{length} - 4 : 0));
        else if (!id_is(image, at + 8, "XDIR"))
            break;
        at = after_chunk(at, length);
        // Must come before the loop's condition, where the unsigned subtraction would wrap. A form
        // that claims too much has already been kept, cut to the image.
        if (at > image.size())
            break;
    }
    if (number >= forms.size())
        return std::nullopt;

    Bytes form = forms[number];
    std::optional<Bytes> events_chunk;
    DecodedXmidi decoded;
    uint64_t chunk = 0;
    while (form.size() - chunk >= 8) {
        uint32_t length = big_endian32(form, chunk + 4);
        Bytes contents = cut(form, chunk + 8, length);
        if (id_is(form, chunk, "EVNT")) {
            // A later EVNT chunk replaces an earlier one. An empty chunk still counts as present
            // and decodes to a lone end event.
            events_chunk = contents;
        } else if (id_is(form, chunk, "RBRN")) {
            auto branches = read_branches(contents);
            if (!branches)
                return std::nullopt;
            decoded.branches = std::move(*branches);
        }
        chunk = after_chunk(chunk, length);
        if (chunk > form.size())
            break;
    }
    if (!events_chunk)
        return std::nullopt;
    decoded.events = decode_events(*events_chunk);
    return decoded;
}

} // namespace recomp
