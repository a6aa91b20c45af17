#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace disc_test {

// A fresh folder per test; APPIMAGE points into it so that nothing lands beside the test binary.
class TempFolder {
public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "disc-test-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        if (!made)
            throw std::runtime_error("mkdtemp failed");
        m_path = made;
        if (const char* previous = std::getenv("APPIMAGE"))
            m_previous_appimage = previous;
        ::setenv("APPIMAGE", (m_path / "program" / "recomp.AppImage").c_str(), 1);
        std::filesystem::create_directories(m_path / "program");
    }
    ~TempFolder() {
        if (m_previous_appimage)
            ::setenv("APPIMAGE", m_previous_appimage->c_str(), 1);
        else
            ::unsetenv("APPIMAGE");
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::all, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
    std::optional<std::string> m_previous_appimage;
};

struct RunResult {
    int status;
    std::string output;
};

inline RunResult run(const std::string& command) {
    std::string full = command + " 2>&1";
    FILE* pipe = ::popen(full.c_str(), "r");
    if (!pipe)
        return {-1, ""};
    std::string output;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, got);
    int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

inline std::string quote(const std::filesystem::path& path) {
    std::string text = "'";
    for (char c : path.string()) {
        if (c == '\'')
            text += "'\\''";
        else
            text += c;
    }
    return text + "'";
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << bytes;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

inline std::string tool(const std::string& arguments) {
    return std::string("/usr/bin/python3 ") + DISC_TOOL + " " + arguments;
}

// Makes an ISO image of a folder with genisoimage (default) or xorriso's mkisofs emulation,
// both without Rock Ridge so that the plain ISO 9660 names are what is read.
inline void make_iso(const std::filesystem::path& source, const std::filesystem::path& image,
                     const std::string& maker = "genisoimage", const std::string& extra = "") {
    std::string command;
    if (maker == "genisoimage")
        command = "genisoimage -quiet " + extra + " -o " + quote(image) + " " + quote(source);
    else
        command =
            "xorriso -as mkisofs --norock " + extra + " -o " + quote(image) + " " + quote(source);
    auto result = run(command);
    ASSERT_EQ(result.status, 0) << command << "\n" << result.output;
}

// Where this process may mount: a private mount namespace of its own, made once. Nothing
// mounted here is seen outside the test, and it all goes when the test process ends.
inline bool private_mounts() {
    static int state = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return errno;
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return errno;
        return 0;
    }();
    return state == 0;
}

// A read-only view of the folder at view; false when mounting is refused.
inline bool mount_read_only(const std::filesystem::path& folder,
                            const std::filesystem::path& view) {
    if (!private_mounts())
        return false;
    std::filesystem::create_directories(view);
    if (::mount(folder.c_str(), view.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return false;
    if (::mount(nullptr, view.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        ::umount(view.c_str());
        return false;
    }
    return true;
}

// The bytes this process has read through read calls so far, as the kernel counts them.
inline std::uint64_t bytes_read_so_far() {
    std::ifstream io("/proc/self/io");
    for (std::string key; io >> key;) {
        std::uint64_t value = 0;
        io >> value;
        if (key == "rchar:")
            return value;
    }
    ADD_FAILURE() << "/proc/self/io has no rchar";
    return 0;
}

inline std::string bytes_text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

} // namespace disc_test
