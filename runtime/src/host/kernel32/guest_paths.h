#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Guest file names onto host paths. Every guest name lands inside the game folder: ".." is
// resolved lexically and stops at the top, and each component is matched against the real folder
// contents without regard to ASCII case. The one way out is the disc fallback, which only serves
// reads of files that exist in the game folder's parent.
namespace recomp {

// What the caller is about to do with the path. Only reads may use the disc fallback.
enum class PathUse {
    Read,
    Modify,
};

// The components of a relative guest path ('/' separators), made safe: empty and "." pieces are
// dropped, ".." removes the last kept piece (and is ignored at the top), and a piece holding ':'
// or NUL (or, on a Windows host, naming a device) makes the whole path not found.
std::optional<std::vector<std::string>> safe_path_components(std::string_view relative,
                                                             bool windows_rules);

// Follows the components down from the base folder, taking the host's spelling of every entry
// that equals a component under ASCII case folding and the guest's spelling where none does.
std::filesystem::path resolve_components(const std::filesystem::path& base,
                                         const std::vector<std::string>& components);

// The relative text resolved under the base folder, or none when it isn't a safe path.
std::optional<std::filesystem::path>
resolve_path_case_insensitive(const std::filesystem::path& base, std::string_view relative);

struct GuestPathSetting {
    std::filesystem::path game_folder;
    // The disc is drive D: only while the release has a CD volume label.
    bool disc_present = false;
    // Reserved device names and trailing dots and spaces follow the Windows rules.
    bool windows_rules = false;
};

// A guest path of the Windows release (UTF-8 text) as a host path; none when it names something
// that can't exist, which the callers report as not found.
std::optional<std::filesystem::path>
map_windows_guest_path(const GuestPathSetting& setting, std::string_view guest_path, PathUse use);

// A path of the DOS release, already made absolute on its drive and normalised by the DOS
// services ("\" separators, no drive), as a host path. A path on the CD drive resolves under the
// disc folder when there is one, else under the game folder with the same read-only fallback to
// its parent as drive D: of the Windows release.
std::optional<std::filesystem::path>
map_dos_guest_path(const std::filesystem::path& game_folder,
                   const std::optional<std::filesystem::path>& disc_folder,
                   std::string_view dos_path, bool on_cd_drive, PathUse use);

// Whether the name matches the pattern: '?' takes one byte, '*' any run of bytes, every other
// byte itself under ASCII case folding. Time grows with pattern length times name length at
// worst, never exponentially.
bool match_wildcard(std::string_view pattern, std::string_view name);

// Byte equality with the ASCII capitals taken as small letters on both sides.
bool equal_ascii_folded(std::string_view a, std::string_view b);

// Whether the host is Windows, for GuestPathSetting::windows_rules.
constexpr bool host_is_windows() {
#ifdef _WIN32
    return true;
#else
    return false;
#endif
}

} // namespace recomp
