#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// Names that come from a disc image or an archive decide where files are written, so each part
// is checked before it becomes part of a host path.
namespace recomp::disc {

enum class NameRules {
    Posix,
    Windows,
#ifdef _WIN32
    Host = Windows,
#else
    Host = Posix,
#endif
};

// A single name that stays where it is put: not empty, not "." or "..", no byte below 0x20, none
// of : * ? " < > | / \, and under Windows rules no device name (CON, NUL, COM1, ...) with or
// without an extension.
bool is_safe_name_component(std::string_view name, NameRules rules = NameRules::Host);

// The folder joined with a relative "/"-separated UTF-8 path, one checked part at a time; none
// when a part is refused or the result would not lie under the folder.
std::optional<std::filesystem::path> join_inside(const std::filesystem::path& folder,
                                                 std::string_view relative,
                                                 NameRules rules = NameRules::Host);

// Paths as UTF-8 text and back, the same on every system.
std::filesystem::path path_from_text(std::string_view text);
std::string path_text(const std::filesystem::path& path);

} // namespace recomp::disc
