// The stall test release: a scripted run that stops checking its messages reports where it is
// once, through a pipe, while it still spins; a run without a script says nothing.
#include "scripted_run.h"
#include "stall_returns.h"

#include <algorithm>

namespace {

using scripted::Result;

std::vector<std::string> stalled(const std::vector<std::string>& lines) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        if (line.starts_with("stalled:"))
            found.push_back(line);
    }
    return found;
}

class StalledRun : public scripted::Run {
protected:
    void SetUp() override { prepare(std::filesystem::path(STALL_FIXTURE_DIR) / "GAME.EXE"); }
};

TEST_F(StalledRun, AScriptedStallIsReportedOnceWhileItSpins) {
    scripted::Stop stop{.seconds = 40, .enough = [](const std::vector<std::string>& lines) {
                            return stalled(lines).size() >= 2;
                        }};
    Result result = run(STALL_PROGRAM_PATH, "wait:1000", stop);
    EXPECT_TRUE(result.killed) << result.errors;
    std::vector<std::string> found = stalled(result.lines);
    ASSERT_EQ(found.size(), 2u) << testing::PrintToString(result.lines);
    std::string prefix = "stalled: no message check for 10 s; code on the stack: ";
    ASSERT_TRUE(found[0].starts_with(prefix)) << found[0];
    std::istringstream addresses(found[0].substr(prefix.size()));
    std::vector<uint32_t> words;
    for (std::string word; addresses >> word;)
        words.push_back(uint32_t(std::stoul(word, nullptr, 16)));
    EXPECT_NE(std::find(words.begin(), words.end(), START_AFTER_SPIN), words.end()) << found[0];
    // The registers of the spinning loop, not those of the timer callback that ran last.
    EXPECT_TRUE(found[1].starts_with(
        "stalled: eax 1111 ebx 2222 ecx 3333 edx 4444 esi 5555 edi 6666 ebp 7777 esp "))
        << found[1];
}

TEST_F(StalledRun, WithoutAScriptNothingIsReported) {
    Result result = run(STALL_PROGRAM_PATH, std::nullopt, {.seconds = 12});
    EXPECT_TRUE(result.killed) << result.errors;
    EXPECT_TRUE(stalled(result.lines).empty()) << testing::PrintToString(result.lines);
}

} // namespace
