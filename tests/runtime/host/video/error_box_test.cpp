// The error box through a recording SDL3 that answers as SDL3 does: the text reaches standard
// error first, then the box, with the error kind and no parent window; a box SDL3 can't show
// leaves the standard-error line as the whole report.

#include "host/video/error_box.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string read_file(fs::path const& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

fs::path const& folder() {
    static fs::path const made = [] {
        std::string pattern = (fs::temp_directory_path() / "error-box-test-XXXXXX").string();
        return fs::path(mkdtemp(pattern.data()) ? pattern : "");
    }();
    return made;
}

class ErrorBox : public testing::Test {
protected:
    // SDL3 reads its environment once, at first use.
    static void SetUpTestSuite() {
        ASSERT_FALSE(folder().empty());
        setenv("RECORDING_SDL3_FOLDER", folder().c_str(), 1);
    }

    static void TearDownTestSuite() { fs::remove_all(folder()); }

    // Shows the box with standard error going to a fresh file; gives what was written there.
    static std::string show(std::string const& title, std::string const& message) {
        fs::path captured = folder() / "stderr";
        std::fflush(stderr);
        int saved = dup(STDERR_FILENO);
        FILE* file = std::fopen(captured.c_str(), "w");
        dup2(fileno(file), STDERR_FILENO);
        recomp::show_error_box(title, message);
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        std::fclose(file);
        return read_file(captured);
    }
};

TEST_F(ErrorBox, WritesStandardErrorFirstThenShowsTheBox) {
    struct {
        char const* name;
        std::string title, message;
        bool display;
    } const cases[] = {
        {"one line", "E2E Game", "The game folder is missing.", true},
        {"lines and UTF-8 unchanged", "Velmar \xC3\xA9", "first line\n\nthird \xE2\x98\xBA line",
         true},
        // SDL3 answers false without a display; the report is the standard-error line.
        {"no display", "E2E Game", "The disc can't be read.", false},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        fs::remove(folder() / "calls");
        fs::remove(folder() / "no_display");
        if (!test_case.display)
            std::ofstream(folder() / "no_display");
        std::string line = test_case.message + "\n";
        EXPECT_EQ(show(test_case.title, test_case.message), line);
        EXPECT_EQ(read_file(folder() / "calls"),
                  "SDL_ShowSimpleMessageBox flags=16 window=none stderr_at=" +
                      std::to_string(line.size()) + "\n" + test_case.title + "\n" +
                      test_case.message + "\n--\n");
    }
}

} // namespace
