// File and folder dialogs: zenity gets SDL3's arguments as given, never through a shell, and the
// callback gets SDL3's answers for a choice, a cancel and a failure. A stand-in for the tool
// records what it was asked.

#include "support.h"

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using sdl3_test::sdl3;

// Carries one dialog's result from the callback's thread to the test. The mutex guards all fields
// while the callback may still run; once wait_for has returned true the tests read them without
// the lock, as the callback has finished its writes. Nothing resets called, so each request needs
// a fresh Answer.
struct Answer {
    std::mutex mutex;
    std::condition_variable changed;
    bool called = false;
    // Tells a null list, which means failure, from a list that was given, even one whose single
    // path is empty.
    bool list_given = false;
    std::vector<std::string> paths;
    int filter = 0;
    std::string error;
    std::thread::id thread;
};

// Copies the paths into strings of the Answer's own while the callback runs, so the test does not
// depend on how long the list stays valid.
void on_answer(void* userdata, char const* const* filelist, int filter) {
    auto& answer = *static_cast<Answer*>(userdata);
    std::lock_guard lock(answer.mutex);
    answer.called = true;
    answer.list_given = filelist != nullptr;
    // The list ends with a null entry; a null list skips the loop and leaves paths empty.
    for (auto* entry = filelist; entry && *entry; ++entry)
        answer.paths.emplace_back(*entry);
    answer.filter = filter;
    // SDL keeps its error text per thread, so it has to be read here, on the callback's thread;
    // the test's thread would not see it.
    if (!filelist)
        answer.error = sdl3().SDL_GetError();
    answer.thread = std::this_thread::get_id();
    // Notifying under the lock keeps the waiting test from returning, and destroying its Answer on
    // the stack, while the condition variable is still in use.
    answer.changed.notify_all();
}

// The predicate covers an answer that arrives before the wait starts as well as spurious wake-ups.
// A callback that does not come gives false after 30 seconds instead of a hang.
bool wait_for(Answer& answer) {
    std::unique_lock lock(answer.mutex);
    return answer.changed.wait_for(lock, std::chrono::seconds(30), [&] { return answer.called; });
}

// SDL3 reads the environment from a copy taken on first use, and starts the tool with it: the
// tool folder on PATH and the fake tool's folder are set before the first call. The tests then
// change only files.
std::string const& scratch() {
    static sdl3_test::TemporaryFolder folder;
    return folder.path;
}

class Sdl3StandinDialogs : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // With an empty path tools() would be "/bin", so the set-up stops before it creates that
        // folder or puts it on PATH.
        ASSERT_FALSE(scratch().empty());
        std::filesystem::create_directory(tools());
        // PATH is replaced, not extended, so a zenity installed on the machine cannot be found in
        // place of the fake one.
        setenv("PATH", tools().c_str(), 1);
        setenv("FAKE_DIALOG_FOLDER", scratch().c_str(), 1);
    }

    // Clears the tools and the record of the test before; removing a file that is not there is no
    // error. The answer and exit files stay, so a test that installs a tool writes them anew with
    // answer_with.
    void SetUp() override {
        std::filesystem::remove(tools() + "/zenity");
        std::filesystem::remove(tools() + "/kdialog");
        std::filesystem::remove(scratch() + "/arguments");
    }

    static std::string tools() { return scratch() + "/bin"; }

    // Puts the same fake program under the given name. copy_file throws when the target exists,
    // which is why SetUp removes both names first.
    static void install(char const* tool) {
        std::filesystem::copy_file(FAKE_DIALOG_TOOL, tools() + "/" + tool);
    }

    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete before a dialog is asked for.
    static void answer_with(std::string const& output, int exit_code) {
        std::ofstream(scratch() + "/answer", std::ios::binary) << output;
        std::ofstream(scratch() + "/exit") << exit_code;
    }

    // No value means the file is absent, so no tool recorded a call since SetUp; an empty vector
    // would mean a call without arguments. Arguments are split at zero bytes because one of them,
    // "--separator=\n", holds a newline itself.
    static std::optional<std::vector<std::string>> recorded_arguments() {
        std::ifstream file(scratch() + "/arguments", std::ios::binary);
        if (!file)
            return std::nullopt;
        std::vector<std::string> arguments;
        std::string argument;
        while (std::getline(file, argument, '\0'))
            arguments.push_back(argument);
        return arguments;
    }
};

// Text that a shell would act on, passed to the tool untouched.
std::string const awkward_folder = "/tmp/a folder; touch /tmp/sdl3-standin-pwned $(id)";

TEST_F(Sdl3StandinDialogs, ZenityGetsSdl3sArgumentsAndTheChoiceComesBack) {
    install("zenity");
    answer_with("/games/Velmar/TORK.EXE\n", 0);
    SDL_DialogFileFilter const filters[] = {
        {"Programs", "exe;com"}, {"Disc images", "iso;c2d"}, {"All files", "*"}};
    Answer answer;
    sdl3().SDL_ShowOpenFileDialog(on_answer, &answer, nullptr, filters, 3, awkward_folder.c_str(),
                                  false);
    ASSERT_TRUE(wait_for(answer));
    EXPECT_TRUE(answer.list_given);
    EXPECT_EQ(answer.paths, std::vector<std::string>{"/games/Velmar/TORK.EXE"});
    // The tool's output holds a path and nothing about the filter in use, so the index is -1 for
    // unknown.
    EXPECT_EQ(answer.filter, -1);
    EXPECT_NE(answer.thread, std::this_thread::get_id());

    // The patterns match either case; "*" becomes "*.*".
    std::vector<std::string> expected{"--file-selection",
                                      "--separator=\n",
                                      "--filename",
                                      awkward_folder,
                                      "--file-filter=Programs | *.[eE][xX][eE] *.[cC][oO][mM]",
                                      "--file-filter=Disc images | *.[iI][sS][oO] *.[cC]2[dD]",
                                      "--file-filter=All files | *.*"};
    EXPECT_EQ(recorded_arguments(), expected);
    // Had a shell seen the folder name, its touch command would have made this file.
    EXPECT_FALSE(std::filesystem::exists("/tmp/sdl3-standin-pwned"));
}

TEST_F(Sdl3StandinDialogs, ZenityFolderChoiceOfSeveral) {
    install("zenity");
    answer_with("/one\n/two words\n", 0);
    Answer answer;
    sdl3().SDL_ShowOpenFolderDialog(on_answer, &answer, nullptr, "/games", true);
    ASSERT_TRUE(wait_for(answer));
    // Newlines alone separate the paths, so the space in "/two words" does not split it.
    EXPECT_EQ(answer.paths, (std::vector<std::string>{"/one", "/two words"}));
    std::vector<std::string> expected{"--file-selection", "--separator=\n", "--multiple",
                                      "--directory",      "--filename",     "/games"};
    EXPECT_EQ(recorded_arguments(), expected);
}

TEST_F(Sdl3StandinDialogs, CancelGivesOneEmptyPathAndFailuresGiveNone) {
    install("zenity");
    struct {
        char const* name;
        int exit_code;
        bool list_given;
    } const cases[] = {
        {"cancelled", 1, true},
        {"tool failed", 5, false},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        // The output is empty both times, so the exit code alone decides: 1 gives a list with one
        // empty path, 5 gives a null list and an error.
        answer_with("", test_case.exit_code);
        Answer answer;
        sdl3().SDL_ShowOpenFileDialog(on_answer, &answer, nullptr, nullptr, 0, nullptr, false);
        ASSERT_TRUE(wait_for(answer));
        EXPECT_EQ(answer.list_given, test_case.list_given);
        if (test_case.list_given)
            EXPECT_EQ(answer.paths, std::vector<std::string>{""});
        else
            EXPECT_STRNE(answer.error.c_str(), "");
    }
}

TEST_F(Sdl3StandinDialogs, WithoutZenityNoOtherToolIsTried) {
    // This tool would record its arguments and return a folder if it were started, so the null
    // list and the absent record together show that it was not.
    install("kdialog");
    answer_with("/games/Velmar\n", 0);
    Answer answer;
    sdl3().SDL_ShowOpenFolderDialog(on_answer, &answer, nullptr, nullptr, false);
    ASSERT_TRUE(wait_for(answer));
    EXPECT_FALSE(answer.list_given);
    EXPECT_STRNE(answer.error.c_str(), "");
    EXPECT_FALSE(recorded_arguments().has_value());
}

} // namespace
