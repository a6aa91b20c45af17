/*
 * Checks FunctionMap, which finds a translated function by its guest address. The first test feeds
 * it and a std::map the same inserts and compares size, lookups and visiting order. The second
 * covers replacing an entry and moving the map.
 */
#include "cpu/function_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace recomp {
namespace {

// Each N gives another function pointer to store and compare; the functions are never called.
template <int N>
void tagged(CpuContext&) {}

TEST(FunctionMap, AgreesWithAnOrderedMapOverRandomAddresses) {
    TranslatedFunction functions[] = {tagged<0>, tagged<1>, tagged<2>, tagged<3>};
    // A fixed seed keeps the addresses the same from run to run, so a failure can be repeated.
    std::mt19937 random(1234);
    std::uniform_int_distribution<uint32_t> in_image(0x401000, 0x4A0119);
    std::uniform_int_distribution<uint32_t> anywhere;
    FunctionMap map;
    std::map<uint32_t, TranslatedFunction> oracle;
    for (int i = 0; i < 20000; ++i) {
        // One address in five comes from the whole 32-bit range and the rest from a narrow one, so
        // the map gets both sparse and crowded parts.
        uint32_t address = i % 5 == 0 ? anywhere(random) : in_image(random);
        TranslatedFunction function = functions[i % 4];
        map.insert(address, function);
        oracle[address] = function;
    }
    // The lowest and highest addresses, and neighbours on both sides of 0x400 and 0x100000. The
    // oracle gets the same entries, or the sizes would differ.
    for (uint32_t edge : {0u, 0xFFFFFFFFu, 0xEFFFFFFFu, 0x3FFu, 0x400u, 0xFFFFFu, 0x100000u})
        map.insert(edge, tagged<3>), oracle[edge] = tagged<3>;

    EXPECT_EQ(map.size(), oracle.size());
    EXPECT_FALSE(map.empty());
    for (auto [address, function] : oracle)
        ASSERT_EQ(map.find(address), function) << std::hex << address;
    for (int i = 0; i < 20000; ++i) {
        uint32_t address = i % 2 ? anywhere(random) : in_image(random);
        auto it = oracle.find(address);
        // An address that was never inserted must give nullptr.
        ASSERT_EQ(map.find(address), it == oracle.end() ? nullptr : it->second);
    }

    std::vector<std::pair<uint32_t, TranslatedFunction>> visited;
    map.for_each([&](uint32_t address, TranslatedFunction function) {
        visited.emplace_back(address, function);
    });
    // std::map iterates by rising key, so for_each must visit in ascending address order too.
    std::vector<std::pair<uint32_t, TranslatedFunction>> expected(oracle.begin(), oracle.end());
    EXPECT_EQ(visited, expected);
}

TEST(FunctionMap, LaterInsertReplacesAndMovesKeepEntries) {
    FunctionMap map;
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find(0x401000), nullptr);
    map.insert(0x401000, tagged<0>);
    map.insert(0x401000, tagged<1>);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.find(0x401000), tagged<1>);
    EXPECT_EQ(map.find(0x401001), nullptr);

    FunctionMap moved = std::move(map);
    EXPECT_EQ(moved.find(0x401000), tagged<1>);
    EXPECT_EQ(moved.size(), 1u);
    // The map moved from must be empty and still take new entries.
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find(0x401000), nullptr);
    map.insert(0x401000, tagged<2>);
    EXPECT_EQ(moved.find(0x401000), tagged<1>) << "the two maps share nothing";
}

} // namespace
} // namespace recomp
