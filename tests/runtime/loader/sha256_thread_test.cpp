#include "loader/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace recomp {
namespace {

// Threads that meet the unprobed feature byte all probe it and store the same answer; under
// ThreadSanitizer this shows the byte is shared without a race.
TEST(Sha256Threads, RacingFirstCallsAgree)
{
    std::vector<uint8_t> bytes(100000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + 3);
    set_sha256_path(Sha256Path::Unprobed);
    auto const expected = [&] {
        set_sha256_path(Sha256Path::Portable);
        auto digest = sha256_digest(bytes.data(), bytes.size());
        set_sha256_path(Sha256Path::Unprobed);
        return digest;
    }();

    std::vector<Sha256Digest> results(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&, t] { results[t] = sha256_digest(bytes.data(), bytes.size()); });
    for (auto& thread : threads)
        thread.join();
    for (auto const& result : results)
        EXPECT_EQ(result, expected);
    EXPECT_NE(sha256_path(), Sha256Path::Unprobed);
}

} // namespace
} // namespace recomp
