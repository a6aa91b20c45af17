/*
 * Runs the probe's "paths" command and compares the folder, stem and preference folder it prints
 * with a table of cases. A row says where the program is copied and which environment it sees, and
 * {root} in a row is filled in once that row's temporary folder has been made. The output is
 * compared as one string, so an extra line or another order fails too.
 */
#include "runtime/host/launcher/probe_run.h"

#include <gtest/gtest.h>

namespace {

struct PathsCase {
    char const* label;
    std::string program;                    // relative to the test's folder
    std::map<std::string, std::string> env; // "{root}" stands for the test's folder
    std::string folder;                     // expected program_folder, "{root}" as above
    std::string stem;
    std::string pref;
};

// Searches again from the start after each replacement, so the loop ends only if root doesn't
// itself contain "{root}".
std::string with_root(std::string text, std::string const& root) {
    for (auto at = text.find("{root}"); at != std::string::npos; at = text.find("{root}"))
        text.replace(at, 6, root);
    return text;
}

TEST(ProgramPaths, FolderStemAndPreferenceFolder) {
    PathsCase const cases[] = {
        {"beside the executable", "bin/Velmar", {}, "{root}/bin", "Velmar", "none"},
        {"stem without its last extension",
         "bin/velmar.x86_64",
         {},
         "{root}/bin",
         "velmar",
         "none"},
        {"invalid bytes replaced",
         "bin/Vel\xffmar",
         {},
         "{root}/bin",
         "Vel\xef\xbf\xbdmar",
         "none"},
        {"APPIMAGE names the folder",
         "bin/Velmar",
         {{"APPIMAGE", "{root}/app/Velmar.AppImage"}},
         "{root}/app",
         "Velmar",
         "none"},
        {"APPIMAGE without a parent folder",
         "bin/Velmar",
         {{"APPIMAGE", "Velmar.AppImage"}},
         "none",
         "Velmar",
         "none"},
        {"SDL's preference folder",
         "bin/Velmar",
         {{"LD_LIBRARY_PATH", FAKE_SDL3_FOLDER}, {"FAKE_SDL3_PREF_ROOT", "{root}/pref"}},
         "{root}/bin",
         "Velmar",
         "{root}/pref/Ferrowind/Velmar"},
        {"SDL without a path",
         "bin/Velmar",
         {{"LD_LIBRARY_PATH", FAKE_SDL3_FOLDER}},
         "{root}/bin",
         "Velmar",
         "none"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto root = probe::make_temp_folder().string();
        std::map<std::string, std::string> env;
        for (auto const& [name, value] : c.env)
            env[name] = with_root(value, root);
        auto run = probe::run_probe(root + "/" + c.program, {"paths"}, env);
        ASSERT_EQ(run.exit_code, 0) << run.output;
        // For the first row with root /tmp/r the wanted text is "folder=/tmp/r/bin", "stem=Velmar"
        // and "pref=none", each ended by a line feed.
        EXPECT_EQ(
            run.output,
            with_root("folder=" + c.folder + "\nstem=" + c.stem + "\npref=" + c.pref + "\n", root));
        // A printed path isn't enough: the preference folder must also exist on disk after the
        // run.
        if (c.pref != "none") {
            EXPECT_TRUE(std::filesystem::is_directory(with_root(c.pref, root)));
        }
        std::filesystem::remove_all(root);
    }
}

} // namespace
