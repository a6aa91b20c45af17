#pragma once

// Runs the "Velmar" probe (copied where a test wants the program to be) with a chosen
// environment, and reads what it leaves behind.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace probe {

inline std::filesystem::path make_temp_folder()
{
    auto pattern = (std::filesystem::temp_directory_path() / "recomp-probe-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    return std::filesystem::path(pattern);
}

inline std::string read_file(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(std::filesystem::path const& path, std::string const& content)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string shell_quoted(std::string const& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

struct Run {
    int exit_code;
    std::string output;
};

#ifdef PROBE_PATH
// Copies the probe to program_path and runs it there with the arguments; environment values of
// "" are removed from the environment, others set. APPIMAGE and the SDL search path are cleared
// unless the test sets them. The prefix words (setpriv and its options, say) run the probe.
inline Run run_probe(std::filesystem::path const& program_path, std::vector<std::string> const& args,
                     std::map<std::string, std::string> environment = {},
                     std::vector<std::string> const& prefix = {})
{
    std::filesystem::create_directories(program_path.parent_path());
    std::filesystem::copy_file(PROBE_PATH, program_path,
                               std::filesystem::copy_options::overwrite_existing);
    environment.try_emplace("APPIMAGE", "");
    environment.try_emplace("LD_LIBRARY_PATH", "");
    std::string command;
    for (auto const& [name, value] : environment) {
        if (value.empty())
            command += "unset " + name + "; ";
        else
            command += "export " + name + "=" + shell_quoted(value) + "; ";
    }
    auto output = program_path.parent_path() / ".probe-output";
    for (auto const& word : prefix)
        command += shell_quoted(word) + " ";
    command += shell_quoted(program_path.string());
    for (auto const& arg : args)
        command += " " + shell_quoted(arg);
    command += " > " + shell_quoted(output.string()) + " 2>&1";
    int status = std::system(("sh -c " + shell_quoted(command)).c_str());
    Run run { WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(output) };
    std::filesystem::remove(output);
    return run;
}
#endif

} // namespace probe
