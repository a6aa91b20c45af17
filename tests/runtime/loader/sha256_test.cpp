/*
 * Checks SHA-256 digests against known answers and against the sha256sum program, with the same
 * test bodies run on the portable path and on the SHA-extension path. The fixture forces a path
 * before a body runs and sets it back to Unprobed afterwards, because the chosen path outlives a
 * test and would steer the next one. Digests are turned into lower-case hex, the form in which
 * sha256sum answers, so both sides compare as strings. The probe tests at the end feed made-up
 * CPUID answers to the decision function and then check what a first digest call stores.
 */
#include "loader/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace recomp {
namespace {

// The high half of a byte comes first, so 0xe3 becomes "e3" and the text reads like sha256sum's
// output.
std::string hex(Sha256Digest const& digest)
{
    static char const digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Returns an empty string if the pipe can't be opened. The command's exit status is dropped, so a
// failing command shows up as a digest that doesn't match.
std::string run_and_read(std::string const& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[256];
    while (size_t got = fread(buffer, 1, sizeof(buffer), pipe))
        output.append(buffer, got);
    pclose(pipe);
    return output;
}

// sha256sum's answer for the bytes, through a temporary file.
std::string reference_digest(std::vector<uint8_t> const& bytes)
{
    // mkstemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/sha256-test-XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    size_t written = 0;
    while (written < bytes.size()) {
        // write may take fewer bytes than asked, so the loop goes on from the count reached.
        // EXPECT_GT doesn't leave the function, hence the separate break that keeps a failing
        // write from looping forever.
        ssize_t got = write(fd, bytes.data() + written, bytes.size() - written);
        EXPECT_GT(got, 0);
        if (got <= 0)
            break;
        written += size_t(got);
    }
    close(fd);
    std::string output = run_and_read(std::string("sha256sum ") + path);
    unlink(path);
    // The digest's 64 hex digits come first, before the file name. Position 0 is valid even for
    // empty output, so substr can't throw here.
    return output.substr(0, 64);
}

// Runs each test body once per path the processor offers, then restores the probed choice.
class Sha256Paths : public ::testing::TestWithParam<Sha256Path> {
protected:
    void SetUp() override
    {
        // The skip returns before the path is set and gtest then leaves out the body, so the SHA
        // instructions aren't forced on a processor that lacks them.
        if (GetParam() == Sha256Path::ShaExtensions && !sha256_processor_has_sha_extensions())
            GTEST_SKIP() << "this processor has no SHA extensions";
        set_sha256_path(GetParam());
    }
    void TearDown() override { set_sha256_path(Sha256Path::Unprobed); }
};

struct Vector {
    char const* name;
    std::string message;
    char const* digest;
};

TEST_P(Sha256Paths, StandardExampleVectors)
{
    // The 56-byte message leaves no room for the padding in its first block. A million bytes are
    // exactly 15625 blocks of 64, so the final block holds nothing but padding.
    std::vector<Vector> const vectors = {
        { "empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { "896 bits",
            "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
            "lmnopqrsmnopqrstnopqrstu",
            "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1" },
        { "a million a", std::string(1000000, 'a'),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
    };
    for (auto const& vector : vectors) {
        auto const* bytes = reinterpret_cast<uint8_t const*>(vector.message.data());
        EXPECT_EQ(hex(sha256_digest(bytes, vector.message.size())), vector.digest) << vector.name;
    }
}

TEST_P(Sha256Paths, BoundaryLengthsMatchSha256sum)
{
    // Around the padding boundaries (55 fits one final block, 56 to 63 need two) and beyond.
    size_t const lengths[] = { 0, 1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4103,
        (1 << 20) + 3 };
    // The fixed seed gives the same bytes on every run, so a failing length can be repeated.
    std::mt19937 random(20261219);
    for (size_t length : lengths) {
        // With length 0 the vector's data() may be null, so the digest must accept a null pointer
        // with size 0.
        std::vector<uint8_t> bytes(length);
        for (auto& byte : bytes)
            byte = uint8_t(random());
        EXPECT_EQ(hex(sha256_digest(bytes.data(), bytes.size())), reference_digest(bytes))
            << length << " bytes";
    }
}

TEST_P(Sha256Paths, CompressOfNoBlocksChangesNothing)
{
    uint32_t state[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    // The count of 0 must keep the null pointer from being read. The eight different words would
    // show a swapped word as well as a changed one.
    sha256_compress(state, nullptr, 0);
    uint32_t const expected[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    EXPECT_TRUE(std::equal(state, state + 8, expected));
}

// Over 512 MiB the length in bits no longer fits in 32 bits. Anonymous pages that are only read
// all map the one zero page, so the input costs no memory.
TEST_P(Sha256Paths, InputWhoseBitLengthPassesTwoToThe32)
{
    // 629145617 bytes are 5033164936 bits, above 4294967296. The 17 extra bytes leave a partly
    // filled last block.
    size_t const length = (size_t(600) << 20) + 17;
    void* zeros = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(zeros, MAP_FAILED);
    std::string digest = hex(sha256_digest(static_cast<uint8_t const*>(zeros), length));
    munmap(zeros, length);
    // Both paths compare with the same answer; ask sha256sum only once.
    static std::string const reference = run_and_read(
        "head -c " + std::to_string(length) + " /dev/zero | sha256sum").substr(0, 64);
    EXPECT_EQ(digest, reference);
}

INSTANTIATE_TEST_SUITE_P(, Sha256Paths,
    ::testing::Values(Sha256Path::Portable, Sha256Path::ShaExtensions),
    [](auto const& info) {
        return std::string(info.param == Sha256Path::Portable ? "Portable" : "ShaExtensions");
    });

TEST(Sha256Probe, NeedsEveryFeatureAndALeaf7ThatExists)
{
    // These are the bit positions of the CPUID feature flags. SSSE3 and SSE4.1 share one word of
    // leaf 1, which is why they are joined with | below.
    uint32_t const sse2 = 1u << 26, ssse3 = 1u << 9, sse41 = 1u << 19, sha = 1u << 29;
    struct Case {
        char const* name;
        detail::CpuidAnswers answers;
        bool usable;
    };
    Case const cases[] = {
        { "everything", { 7, ssse3 | sse41, sse2, sha }, true },
        { "a higher highest leaf", { 0x20, ssse3 | sse41, sse2, sha }, true },
        { "highest leaf 6 echoing bit 29", { 6, ssse3 | sse41, sse2, sha }, false },
        { "no SHA", { 7, ssse3 | sse41, sse2, 0 }, false },
        { "no SSE2", { 7, ssse3 | sse41, 0, sha }, false },
        { "no SSSE3", { 7, sse41, sse2, sha }, false },
        { "no SSE4.1", { 7, ssse3, sse2, sha }, false },
    };
    for (auto const& test : cases)
        EXPECT_EQ(detail::sha_extensions_usable(test.answers), test.usable) << test.name;
}

TEST(Sha256Probe, FirstUseProbesAndCachesTheProcessorAnswer)
{
    // Drops any stored choice, so that the digest call below has to probe; its result doesn't
    // matter here.
    set_sha256_path(Sha256Path::Unprobed);
    Sha256Path const expected = sha256_processor_has_sha_extensions() ? Sha256Path::ShaExtensions
                                                                      : Sha256Path::Portable;
    uint8_t const byte = 0;
    sha256_digest(&byte, 1);
    EXPECT_EQ(sha256_path(), expected);
}

} // namespace
} // namespace recomp
