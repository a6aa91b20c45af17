/*
 * Builds small archives byte by byte to check how their directory, bit stream and blocks are read,
 * then runs the whole unpacking on archives packed by a Python encoder. By hand, Bits writes the
 * tokens, compressed or block puts a block header before them, and archive_of lays out the
 * directory and the data; extract_only reads the first entry back. The unpacking tests hand their
 * entries to encode instead, which writes source files and a manifest and runs the encoder, and
 * then call unpack_archive_in_folder on a temporary folder.
 */
#include "host/velmarpac/velmarpac.h"

#include "disc_test_support.h"

#include <fmt/format.h>
#include <random>

using namespace recomp;
using namespace disc_test;

namespace {

// Bits least significant first, the way the archive's stream is read.
struct Bits {
    std::vector<std::uint8_t> bytes;
    // The next free bit of the last byte, 0 to 8; 8 means the byte is full and the next bit needs
    // a new one.
    unsigned bit{8};

    // A compressed block's stream starts at bit 3 of its first byte, so the tests pass 3 for one;
    // the bits below it stay 0.
    explicit Bits(unsigned first_bit = 0) {
        bytes.push_back(0);
        bit = first_bit;
    }
    void put(std::uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            // A byte is added only when a bit needs it, so a stream that ends on a byte boundary
            // has no empty byte behind it. The tests of truncated streams depend on that.
            if (bit == 8) {
                bytes.push_back(0);
                bit = 0;
            }
            if (value >> i & 1)
                bytes.back() |= static_cast<std::uint8_t>(1 << bit);
            ++bit;
        }
    }
    // Writes n zeros, a 1 and then n bits, where n zeros cover the values from 2^n - 1 to 2^(n+1)
    // - 2. For 4, n is 2: two zeros, the 1, and 4 - 3 = 1 in two bits, low bit first, which gives
    // 0 0 1 1 0.
    void gamma(std::uint32_t value) {
        unsigned n = 0;
        // The 64-bit 2 keeps the bound from wrapping to 0 when n reaches 31.
        while ((std::uint64_t{2} << n) - 1 <= value)
            ++n;
        put(0, n);
        put(1, 1);
        put(value - ((1u << n) - 1), n);
    }
    void literal(std::uint8_t byte) {
        put(0, 1);
        put(byte, 8);
    }
    // The length must be at least 2, since length - 2 is unsigned. Length 2 has a short form with
    // an 8-bit distance, so a distance over 255 would lose its high bits there. Longer matches
    // split the distance: 300 is written as gamma(1) and the byte 44.
    void match(std::uint32_t length, std::uint32_t distance) {
        put(1, 1);
        gamma(length - 2);
        if (length == 2) {
            put(distance, 8);
            return;
        }
        gamma(distance >> 8);
        put(distance & 0xFF, 8);
    }
};

// A block is 0x5A, the flags, a 16-bit payload size with the low byte first, the payload and one
// closing byte, 5 bytes more than the payload. Passing size_field makes the header claim another
// size than the payload has.
std::vector<std::uint8_t> block(std::uint8_t flags, const std::vector<std::uint8_t>& payload,
                                std::size_t size_field = SIZE_MAX) {
    std::size_t size = size_field == SIZE_MAX ? payload.size() : size_field;
    std::vector<std::uint8_t> bytes{0x5A, flags, static_cast<std::uint8_t>(size),
                                    static_cast<std::uint8_t>(size >> 8)};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    bytes.push_back(0xEE);
    return bytes;
}

std::vector<std::uint8_t> compressed(const Bits& bits, bool last = true) {
    // Flag 0x08 marks a compressed payload and bit 0 the last block of an entry; without bit 0 the
    // reader goes on to another header.
    return block(static_cast<std::uint8_t>(0x08 | (last ? 1 : 0)), bits.bytes);
}

struct RawEntry {
    std::string name;
    std::string ext;
    std::uint8_t flag{0};
    std::uint32_t unpacked_size{0};
    std::vector<std::uint8_t> data;
};

// Writes four bytes, low byte first, over bytes that must already exist; it doesn't grow the
// vector.
void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::vector<std::uint8_t> archive_of(const std::vector<RawEntry>& entries) {
    std::vector<std::uint8_t> bytes(120 + 29 * entries.size(), 'H');
    // The data begins right behind the directory, so the first entry's offset also marks where the
    // directory ends: 149 for one entry, 178 for two. The 120 bytes in front are plain filler, so
    // no entry count is stored there.
    std::uint32_t offset = static_cast<std::uint32_t>(bytes.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::size_t at = 120 + 29 * i;
        std::fill(bytes.begin() + at, bytes.begin() + at + 29, 0);
        put32(bytes, at + 1, offset);
        bytes[at + 8] = entries[i].flag;
        std::string name = entries[i].name;
        // Names take exactly 8 bytes and extensions 3, padded with spaces; resize would also cut a
        // longer one.
        name.resize(8, ' ');
        std::string ext = entries[i].ext;
        ext.resize(3, ' ');
        std::copy(name.begin(), name.end(), bytes.begin() + at + 9);
        std::copy(ext.begin(), ext.end(), bytes.begin() + at + 17);
        put32(bytes, at + 25, entries[i].unpacked_size);
        // An entry without data doesn't move the offset, so entries that follow it can share its
        // position.
        offset += static_cast<std::uint32_t>(entries[i].data.size());
    }
    for (const auto& entry : entries)
        bytes.insert(bytes.end(), entry.data.begin(), entry.data.end());
    return bytes;
}

std::variant<std::vector<std::uint8_t>, std::string>
extract_only(const std::vector<std::uint8_t>& archive) {
    auto directory = read_pac_directory(archive);
    if (!directory || directory->empty())
        return std::string("no directory");
    return extract_pac_entry(archive, directory->front());
}

std::string extracted_text(const std::vector<std::uint8_t>& archive) {
    // Text and error come back as one string, with "error: " in front of a failure, so a single
    // expected value covers either outcome.
    auto result = extract_only(archive);
    if (auto* error = std::get_if<std::string>(&result))
        return "error: " + *error;
    return bytes_text(std::get<std::vector<std::uint8_t>>(result));
}

} // namespace

TEST(PacDirectory, AcceptsOnlyArchivesItCanRead) {
    auto one = archive_of({{"README", "", 0, 0, block(0x01, {})}});
    ASSERT_EQ(read_pac_directory(one).value().size(), 1u); // directory end 149

    // The first entry's offset occupies bytes 121 to 124, so a file of 124 bytes lacks its last
    // byte.
    std::vector<std::uint8_t> short_file(one.begin(), one.begin() + 124);
    EXPECT_EQ(read_pac_directory(short_file), std::nullopt);

    auto end_148 = one;
    // 148 isn't 120 plus a multiple of 29, so it can't be the end of a directory.
    put32(end_148, 121, 148);
    EXPECT_EQ(read_pac_directory(end_148), std::nullopt);
    auto past_end = one;
    put32(past_end, 121, static_cast<std::uint32_t>(one.size() + 1));
    EXPECT_EQ(read_pac_directory(past_end), std::nullopt);

    // The bad name stands in the second entry, behind a good one: one unusable name refuses the
    // whole directory, not just its entry.
    for (const char* bad : {"A.B", "A/B", "A\\B", "        "}) {
        auto archive =
            archive_of({{"GOOD", "TXT", 0, 0, block(0x01, {})}, {bad, "", 0, 0, block(0x01, {})}});
        EXPECT_EQ(read_pac_directory(archive), std::nullopt) << bad;
    }
    auto bad_extension = archive_of({{"GOOD", "T.X", 0, 0, block(0x01, {})}});
    EXPECT_EQ(read_pac_directory(bad_extension), std::nullopt);
}

TEST(PacDirectory, NamesFromNameExtensionAndFlag) {
    auto archive = archive_of({
        {"README", "", 0, 7, {}},
        {"SFX", "WAV", 1, 8, {}},
        {"SFX", "WAV", 2, 9, {}},
        {"K\xC4SE", "DAT", 0, 10, {}},
    });
    auto directory = read_pac_directory(archive).value();
    ASSERT_EQ(directory.size(), 4u);
    // Four records end at 120 + 4 * 29 = 236, where the data starts. Flag 1 puts a name under
    // AUDIO/ while flag 2 doesn't, and the byte 0xC4 of the fourth name comes out as UTF-8.
    EXPECT_EQ(directory[0], (PacEntry{"README", 236, 7}));
    EXPECT_EQ(directory[1].name, "AUDIO/SFX.WAV");
    EXPECT_EQ(directory[2].name, "SFX.WAV");
    EXPECT_EQ(directory[3].name, "K\xC3\x84SE.DAT");
    EXPECT_EQ(directory[3].unpacked_size, 10u);
}

TEST(PacBitReader, GammaCodesAndBytes) {
    struct Case {
        std::vector<int> bits;
        std::optional<std::uint32_t> value;
    } cases[] = {
        {{1}, 0},
        {{0, 1, 0}, 1},
        {{0, 1, 1}, 2},
        {{0, 0, 1, 0, 0}, 3},
        {{0, 0, 1, 1, 0}, 4},
        {{0, 0, 1, 0, 1}, 5},
        {{0, 0, 1, 1, 1}, 6},
        {std::vector<int>(25, 0), std::nullopt},
        {{0, 0, 0, 1, 1}, std::nullopt}, // the archive ends inside the number
        {{0, 0, 0}, std::nullopt},       // the archive ends before the 1 bit
    };
    for (const auto& c : cases) {
        // The stream starts at bit 3 of its first byte, as a block's does.
        Bits bits(3);
        for (int bit : c.bits)
            bits.put(static_cast<std::uint32_t>(bit), 1);
        std::vector<std::uint8_t> padded = bits.bytes;
        // Only the cases that expect a value get bytes behind the stream. The failing ones must
        // end where their bits do: 0 0 0 1 1 from bit 3 fills the byte exactly, so two of the
        // three bits after the 1 are missing.
        if (c.value)
            padded.resize(padded.size() + 9, 0);
        PacBitReader reader(padded, 3);
        EXPECT_EQ(read_gamma_code(reader), c.value) << ::testing::PrintToString(c.bits);
    }
    Bits big(0);
    // This is one below the largest number that 24 zeros can introduce. With the byte after it the
    // stream has 24 + 1 + 24 + 8 = 57 bits, so 7 remain of its 8 bytes, too few for the last
    // read_bit_byte.
    big.gamma(0xFFFFFF - 1 + 0xFFFFFF); // 24 zeros then 24 bits
    big.put(0xA5, 8);
    PacBitReader reader(big.bytes, 0);
    EXPECT_EQ(read_gamma_code(reader), 0xFFFFFF - 1 + 0xFFFFFFu);
    EXPECT_EQ(read_bit_byte(reader), 0xA5u);
    EXPECT_EQ(read_bit_byte(reader), std::nullopt);
}

TEST(PacExtract, LiteralsAndMatches) {
    // Matches copy byte by byte from what is already written, so a distance shorter than the
    // length repeats: "ab" and a match of 7 at distance 2 give "ababababa". The distance may reach
    // back to the first byte, as 10 does after ten digits, but no further, and 0 is refused. The
    // size in each row is the entry's claimed size, where a long match is cut: 1,000 at size 5
    // adds four bytes.
    struct Case {
        const char* name;
        std::function<void(Bits&)> tokens;
        std::uint32_t size;
        std::string expected;
    } cases[] = {
        {"short match repeats",
         [](Bits& b) {
             b.literal('x');
             b.match(2, 1);
         },
         3, "xxx"},
        {"long form",
         [](Bits& b) {
             b.literal('x');
             b.match(3, 1);
         },
         4, "xxxx"},
        {"overlap repeats the last bytes",
         [](Bits& b) {
             b.literal('a');
             b.literal('b');
             b.match(7, 2);
         },
         9, "ababababa"},
        {"far match",
         [](Bits& b) {
             for (char c : std::string("0123456789"))
                 b.literal(c);
             b.match(4, 10);
         },
         14, "01234567890123"},
        {"a match past the target is cut",
         [](Bits& b) {
             b.literal('z');
             b.match(1000, 1);
         },
         5, "zzzzz"},
        {"distance 0 is damage",
         [](Bits& b) {
             b.literal('x');
             b.match(2, 0);
         },
         3, "error: VELMAR.PAC is damaged at E.BIN"},
        {"distance past the start is damage",
         [](Bits& b) {
             b.literal('x');
             b.match(3, 2);
         },
         4, "error: VELMAR.PAC is damaged at E.BIN"},
    };
    for (const auto& c : cases) {
        Bits bits(3);
        c.tokens(bits);
        auto archive = archive_of({{"E", "BIN", 0, c.size, compressed(bits)}});
        archive.resize(archive.size() + 16, 0xFF); // room for the reader's look-ahead
        EXPECT_EQ(extracted_text(archive), c.expected) << c.name;
    }
}

TEST(PacExtract, AStreamRunningPastTheArchiveIsDamage) {
    Bits bits(3);
    bits.literal('x');
    bits.put(0, 1); // a literal whose byte is missing
    auto archive = archive_of({{"E", "BIN", 0, 2, compressed(bits)}});
    // The stream ends 3 bits before its last byte does. With the block's closing byte still there,
    // the literal could take its missing bits from that; without it the archive ends first.
    archive.pop_back(); // the byte after the block
    EXPECT_EQ(extracted_text(archive), "error: VELMAR.PAC is damaged at E.BIN");
}

TEST(PacExtract, BlocksChainAndCapTheirOutput) {
    // A stored block of size 3 that is not the last: the next header stands 8 bytes after it.
    std::vector<std::uint8_t> chain = block(0x00, {'a', 'b', 'c'});
    ASSERT_EQ(chain.size(), 8u);
    Bits tail(3);
    tail.literal('d');
    // Distance 4 reaches from behind the d to the a of the stored block, so matches can copy
    // output of earlier blocks of the same entry.
    tail.match(3, 4);
    auto rest = compressed(tail);
    chain.insert(chain.end(), rest.begin(), rest.end());
    chain.resize(chain.size() + 8, 0);
    EXPECT_EQ(extracted_text(archive_of({{"E", "BIN", 0, 7, chain}})), "abcdabc");

    // A compressed block yields at most 65,000 bytes: the match that passes it is cut there,
    // and the next block goes on from the cut.
    Bits first(3);
    first.literal('q');
    first.match(70000, 1);
    auto blocks = compressed(first, false);
    Bits second(3);
    second.literal('r');
    second.match(2, 1);
    auto next = compressed(second);
    blocks.insert(blocks.end(), next.begin(), next.end());
    blocks.resize(blocks.size() + 8, 0);
    auto result = extract_only(archive_of({{"E", "BIN", 0, 65003, blocks}}));
    auto bytes = std::get<std::vector<std::uint8_t>>(result);
    // The first block would give 70,001 bytes and is cut at 65,000; the second adds an r and two
    // copies of it.
    ASSERT_EQ(bytes.size(), 65003u);
    EXPECT_EQ(bytes_text(bytes), std::string(65000, 'q') + "rrr");

    // A chain whose last block comes before the size is reached is damaged, as is a header
    // beyond the archive.
    EXPECT_EQ(extracted_text(archive_of({{"E", "BIN", 0, 4, block(0x01, {'a', 'b', 'c'})}})),
              "error: VELMAR.PAC is damaged at E.BIN");
    // This block isn't marked as the last, so the reader looks for another header, which would
    // start at the archive's end.
    EXPECT_EQ(extracted_text(archive_of({{"E", "BIN", 0, 4, block(0x00, {'a', 'b', 'c'})}})),
              "error: VELMAR.PAC is damaged at E.BIN");
    // The three wanted bytes are present, but the header claims 9 and only 4 bytes follow it; that
    // alone makes the entry damaged.
    EXPECT_EQ(extracted_text(archive_of({{"E", "BIN", 0, 3, block(0x01, {'a', 'b', 'c'}, 9)}})),
              "error: VELMAR.PAC is damaged at E.BIN");
}

TEST(PacExtract, AClaimedSizeTheBlocksCannotProduceIsDamageWithoutReservingIt) {
    Bits bits(3);
    bits.literal('x');
    // The match asks for 1,048,576 bytes, but this single block can yield 65,000 at most and is
    // marked as the last, so the output ends far below the claimed 4,294,967,295.
    bits.match(1 << 20, 1);
    auto archive = archive_of({{"E", "BIN", 0, 0xFFFFFFFF, compressed(bits)}});
    archive.resize(archive.size() + 8, 0);
    EXPECT_EQ(extracted_text(archive), "error: VELMAR.PAC is damaged at E.BIN");
}

namespace {

struct EncodedEntry {
    std::string name;
    std::string ext;
    int flag;
    std::string mode;
    std::string contents;
};

std::string json_text(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\')
            escaped += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
        else
            escaped += c;
    }
    return escaped;
}

void encode(const TempFolder& temp, const std::filesystem::path& archive,
            const std::vector<EncodedEntry>& entries) {
    std::string manifest = "[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The contents travel in files of their own, numbered by entry, because they may hold
        // bytes that JSON text can't carry; the manifest only names the file.
        auto source = temp / fmt::format("source{}", i);
        write_file(source, entries[i].contents);
        manifest +=
            fmt::format("{}{{\"name\": \"{}\", \"ext\": \"{}\", \"flag\": {}, \"mode\": \"{}\", "
                        "\"file\": \"{}\"}}",
                        i ? ", " : "", json_text(entries[i].name), json_text(entries[i].ext),
                        entries[i].flag, entries[i].mode, source.string());
    }
    write_file(temp / "manifest.json", manifest + "]");
    auto result = run("/usr/bin/python3 " PAC_ENCODER " " + quote(archive) + " " +
                      quote(temp / "manifest.json"));
    // ASSERT_EQ returns from the function it stands in, which is why encode gives back nothing.
    ASSERT_EQ(result.status, 0) << result.output;
}

// Repeats a few words, so the text compresses well. The same seed gives the same text on every
// run; the standard fixes the sequence of mt19937, and taking it modulo 10 adds nothing that
// depends on the library.
std::string sample_text(std::size_t size, unsigned seed) {
    static const char* words[] = {"the ", "dragon ", "sleeps ", "under ", "the ",
                                  "old ", "tower ",  "\n",      "gold ",  "and "};
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size)
        text += words[random() % 10];
    text.resize(size);
    return text;
}

// Takes the low byte of each draw, which leaves hardly any repeats to match, the opposite of
// sample_text.
std::string sample_noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

} // namespace

TEST(PacUnpack, ArchivesFromTheReferenceEncoderUnpackBesideTheArchive) {
    TempFolder temp;
    auto game = temp / "game";
    // The sizes force entries of several blocks. MAV has 273,000 bytes, more than four blocks of
    // 65,000 can yield, and the 85,000 stored bytes exceed what a 16-bit size field can state.
    // EMPTY checks that an entry of no bytes still becomes a file.
    std::vector<EncodedEntry> entries = {
        {"README", "", 0, "lz", "Start MAV.EXE to play.\r\n"},
        {"MAV", "EXE", 0, "lz",
         sample_text(200000, 1) + sample_noise(3000, 2) + std::string(70000, '\0')},
        {"INTRO", "WAV", 1, "mixed", sample_noise(90000, 3) + sample_text(130001, 4)},
        {"STORED", "BIN", 0, "stored", sample_noise(85000, 5)},
        {"EMPTY", "DAT", 0, "lz", ""},
        {"EXACT", "DAT", 0, "lz", sample_text(130000, 6)}, // two blocks of exactly 65,000
    };
    std::filesystem::create_directories(game);
    encode(temp, game / "Velmar.Pac", entries);
    // The archive is found although its name is in mixed case. No value means that nothing went
    // wrong, so "done" stands in for it and a failure prints its text.
    EXPECT_EQ(unpack_archive_in_folder(game).value_or("done"), "done");
    for (const auto& entry : entries) {
        std::string name = entry.ext.empty() ? entry.name : entry.name + "." + entry.ext;
        // The test creates only the game folder, so unpacking has to make AUDIO itself.
        auto path = entry.flag == 1 ? game / "AUDIO" / name : game / name;
        EXPECT_TRUE(read_file(path) == entry.contents) << name; // too long to print
    }
    EXPECT_TRUE(std::filesystem::exists(game / "Velmar.Pac"));
    // A folder that doesn't exist gives the same empty answer as a successful unpacking.
    EXPECT_EQ(unpack_archive_in_folder(temp / "nothing-here"), std::nullopt);
}

TEST(PacUnpack, FailuresGiveTheirTextsAndNothingLandsOutside) {
    TempFolder temp;
    auto game = temp / "game";
    std::filesystem::create_directories(game);
    // 100 bytes are fewer than the 120 in front of a directory.
    write_file(game / "velmar.pac", std::string(100, 'x'));
    EXPECT_EQ(unpack_archive_in_folder(game), "VELMAR.PAC isn't an archive this can read");

    encode(temp, game / "velmar.pac",
           {{"GOOD", "TXT", 0, "lz", "good"}, {"EV\x1bL", "TXT", 0, "lz", "evil"}});
    auto unsafe = unpack_archive_in_folder(game);
    ASSERT_TRUE(unsafe.has_value());
    // The control character 0x1B gets through the directory check and is refused only when its
    // file is to be written, by which time GOOD.TXT is there.
    EXPECT_NE(unsafe->find("can't be written safely"), std::string::npos) << *unsafe;
    EXPECT_EQ(read_file(game / "GOOD.TXT"), "good"); // files before a failure stay

    std::filesystem::remove(game / "GOOD.TXT");
    // A folder under the file's own name makes the write fail.
    std::filesystem::create_directories(game / "GOOD.TXT");
    encode(temp, game / "velmar.pac", {{"GOOD", "TXT", 0, "lz", "good"}});
    auto in_the_way = unpack_archive_in_folder(game);
    ASSERT_TRUE(in_the_way.has_value());
    // rfind with position 0 asks whether the message starts with this text; the reason after the
    // colon is left unchecked.
    EXPECT_EQ(
        in_the_way->rfind(fmt::format("{} couldn't be written: ", (game / "GOOD.TXT").string()), 0),
        0u)
        << *in_the_way;

    // Damage inside an entry names the entry.
    encode(temp, game / "velmar.pac", {{"BROKEN", "BIN", 0, "lz", sample_text(5000, 9)}});
    auto bytes = read_file(game / "velmar.pac");
    // The cut takes 200 bytes off the end, where the entry's data is, so the directory can still
    // be read and the damage shows during extraction.
    write_file(game / "velmar.pac", bytes.substr(0, bytes.size() - 200));
    EXPECT_EQ(unpack_archive_in_folder(game), "VELMAR.PAC is damaged at BROKEN.BIN");
}
