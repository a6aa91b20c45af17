// File and folder dialogs: the tool's arguments arrive as given, never through a shell, and the
// callback gets SDL3's answers for a choice, a cancel and a failure. Stand-ins for zenity and
// kdialog record what they were asked.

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

struct Answer {
    std::mutex mutex;
    std::condition_variable changed;
    bool called = false;
    bool list_given = false;
    std::vector<std::string> paths;
    int filter = 0;
    std::string error;
    std::thread::id thread;
};

void on_answer(void* userdata, char const* const* filelist, int filter) {
    auto& answer = *static_cast<Answer*>(userdata);
    std::lock_guard lock(answer.mutex);
    answer.called = true;
    answer.list_given = filelist != nullptr;
    for (auto* entry = filelist; entry && *entry; ++entry)
        answer.paths.emplace_back(*entry);
    answer.filter = filter;
    if (!filelist)
        answer.error = sdl3().SDL_GetError();
    answer.thread = std::this_thread::get_id();
    answer.changed.notify_all();
}

bool wait_for(Answer& answer) {
    std::unique_lock lock(answer.mutex);
    return answer.changed.wait_for(lock, std::chrono::seconds(30), [&] { return answer.called; });
}

class Sdl3StandinDialogs : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path.empty());
        saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        tools = folder.path + "/bin";
        std::filesystem::create_directory(tools);
        log = folder.path + "/arguments";
        setenv("PATH", tools.c_str(), 1);
        setenv("FAKE_DIALOG_LOG", log.c_str(), 1);
    }

    void TearDown() override { setenv("PATH", saved_path.c_str(), 1); }

    void install(char const* tool) {
        std::filesystem::copy_file(FAKE_DIALOG_TOOL, tools + "/" + tool);
    }

    void answer_with(std::string const& output, int exit_code) {
        setenv("FAKE_DIALOG_ANSWER", output.c_str(), 1);
        setenv("FAKE_DIALOG_EXIT", std::to_string(exit_code).c_str(), 1);
    }

    std::vector<std::string> recorded_arguments() {
        std::ifstream file(log, std::ios::binary);
        std::vector<std::string> arguments;
        std::string argument;
        while (std::getline(file, argument, '\0'))
            arguments.push_back(argument);
        return arguments;
    }

    sdl3_test::TemporaryFolder folder;
    std::string saved_path, tools, log;
};

// Text that a shell would act on, passed to the tool untouched.
std::string const awkward_folder = "/tmp/a folder; touch /tmp/sdl3-standin-pwned $(id)";

TEST_F(Sdl3StandinDialogs, ZenityGetsAnArgumentArrayAndTheChoiceComesBack) {
    install("zenity");
    answer_with("/games/Velmar/TORK.EXE\n", 0);
    SDL_DialogFileFilter const filters[] = {{"Programs", "exe;com"}, {"All files", "*"}};
    Answer answer;
    sdl3().SDL_ShowOpenFileDialog(on_answer, &answer, nullptr, filters, 2, awkward_folder.c_str(),
                                  false);
    ASSERT_TRUE(wait_for(answer));
    EXPECT_TRUE(answer.list_given);
    EXPECT_EQ(answer.paths, std::vector<std::string>{"/games/Velmar/TORK.EXE"});
    EXPECT_EQ(answer.filter, -1);
    EXPECT_NE(answer.thread, std::this_thread::get_id());

    auto arguments = recorded_arguments();
    std::vector<std::string> expected{"--file-selection", "--filename=" + awkward_folder,
                                      "--file-filter=Programs | *.exe *.com",
                                      "--file-filter=All files | *"};
    EXPECT_EQ(arguments, expected);
    EXPECT_FALSE(std::filesystem::exists("/tmp/sdl3-standin-pwned"));
}

TEST_F(Sdl3StandinDialogs, ZenityFolderChoiceOfSeveral) {
    install("zenity");
    answer_with("/one\n/two words\n", 0);
    Answer answer;
    sdl3().SDL_ShowOpenFolderDialog(on_answer, &answer, nullptr, "/games", true);
    ASSERT_TRUE(wait_for(answer));
    EXPECT_EQ(answer.paths, (std::vector<std::string>{"/one", "/two words"}));
    std::vector<std::string> expected{"--file-selection", "--directory", "--multiple",
                                      "--separator=\n", "--filename=/games/"};
    EXPECT_EQ(recorded_arguments(), expected);
}

TEST_F(Sdl3StandinDialogs, KdialogServesWhenZenityIsMissing) {
    install("kdialog");
    answer_with("/games/Velmar\n", 0);
    Answer answer;
    // A start folder that looks like an option must not be read as one.
    sdl3().SDL_ShowOpenFolderDialog(on_answer, &answer, nullptr, "--help", false);
    ASSERT_TRUE(wait_for(answer));
    EXPECT_EQ(answer.paths, std::vector<std::string>{"/games/Velmar"});
    std::vector<std::string> expected{"--getexistingdirectory", "./--help"};
    EXPECT_EQ(recorded_arguments(), expected);

    Answer file_answer;
    SDL_DialogFileFilter const filters[] = {{"Disc images", "iso;cue"}};
    answer_with("/a.iso\n", 0);
    sdl3().SDL_ShowOpenFileDialog(on_answer, &file_answer, nullptr, filters, 1, nullptr, false);
    ASSERT_TRUE(wait_for(file_answer));
    std::vector<std::string> expected_file{"--getopenfilename", ".", "Disc images (*.iso *.cue)"};
    EXPECT_EQ(recorded_arguments(), expected_file);
}

TEST_F(Sdl3StandinDialogs, CancelFailureAndNoToolFollowSdl3Conventions) {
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
        answer_with("", test_case.exit_code);
        Answer answer;
        sdl3().SDL_ShowOpenFileDialog(on_answer, &answer, nullptr, nullptr, 0, nullptr, false);
        ASSERT_TRUE(wait_for(answer));
        EXPECT_EQ(answer.list_given, test_case.list_given);
        EXPECT_TRUE(answer.paths.empty());
        EXPECT_EQ(answer.error.empty(), test_case.list_given);
    }

    std::filesystem::remove(tools + "/zenity");
    Answer answer;
    sdl3().SDL_ShowOpenFolderDialog(on_answer, &answer, nullptr, nullptr, false);
    ASSERT_TRUE(wait_for(answer));
    EXPECT_FALSE(answer.list_given);
    EXPECT_NE(answer.error.find("zenity"), std::string::npos) << answer.error;
}

} // namespace
