/*
 * Turns guest path text into host paths. The two mappers change backslashes to '/', cut the text
 * into safe components, and then walk those down from a base folder, one directory listing per
 * component. The text is checked before the host's folders are looked at, so a refused path costs
 * no listing. For reads from the disc drive the same components may be tried a second time under
 * the game folder's parent. The state that outlives a call is the mutex-guarded list of case
 * warnings already printed.
 */
#include "host/kernel32/guest_paths.h"

#include "sys/host_files.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fmt/format.h>
#include <mutex>

namespace recomp {

namespace {

// Works on bytes and ignores the locale: 'A' (0x41) becomes 'a' (0x61), while the bytes of a
// multi-byte UTF-8 character lie outside A to Z and pass through unchanged.
char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
}

// The copy keeps the length of the text, so a position found in the lowered form is also valid in
// the original. The drive and folder prefixes are cut off on that basis.
std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = fold(c);
    return lower;
}

// CON, NUL, AUX, PRN, COM1-9, LPT1-9, CONIN$ and CONOUT$ open devices on Windows whatever their
// extension, so the guest never reaches them.
bool is_windows_device_name(std::string_view piece) {
    // The cut is at the first dot, so "nul.tar.gz" is tested as "nul".
    auto base = piece.substr(0, piece.find('.'));
    // "con .txt" leaves "con " after the cut, and Windows ignores that space too.
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    auto lower = ascii_lower(base);
    static constexpr std::array<std::string_view, 6> plain = {"con", "nul",    "aux",
                                                              "prn", "conin$", "conout$"};
    if (std::find(plain.begin(), plain.end(), lower) != plain.end())
        return true;
    // Exactly one digit from 1 to 9 counts: "com1" is a device, "com0" and "com10" are ordinary
    // names.
    if (lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")))
        return lower[3] >= '1' && lower[3] <= '9';
    return false;
}

bool is_drive_component(std::string_view piece) {
    return piece.size() == 2 && piece[1] == ':' &&
           ((piece[0] >= 'a' && piece[0] <= 'z') || (piece[0] >= 'A' && piece[0] <= 'Z'));
}

std::mutex case_warning_mutex;
std::vector<std::filesystem::path> case_warnings;

void warn_about_case(const std::filesystem::path& folder, const std::vector<std::string>& names) {
    // The key uses the lowered name, so a clash gives the same key whichever spelling comes first:
    // "Save.dat" and "SAVE.DAT" both give "save.dat". The names must not be empty.
    auto key = sys::join_name(folder, sys::host_name_from_utf8(ascii_lower(names.front())));
    // Held from the lookup to the push, so two threads that meet the same clash print one warning
    // between them.
    std::lock_guard lock(case_warning_mutex);
    if (std::find(case_warnings.begin(), case_warnings.end(), key) != case_warnings.end())
        return;
    std::string list;
    for (const auto& name : names) {
        if (!list.empty())
            list += ", ";
        list += name;
    }
    fmt::print(stderr, "warning: {} has files that differ only in case: {}; keep one of them\n",
               sys::path_text(folder), list);
    case_warnings.push_back(std::move(key));
}

} // namespace

bool equal_ascii_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

std::optional<std::vector<std::string>> safe_path_components(std::string_view relative,
                                                             bool windows_rules) {
    std::vector<std::string> kept;
    while (true) {
        auto slash = relative.find('/');
        auto piece = relative.substr(0, slash);
        if (piece == "..") {
            if (!kept.empty())
                kept.pop_back();
        } else if (!piece.empty() && piece != ".") {
            // One bad piece refuses the whole path, even when a later ".." would have removed it:
            // "a:b/../c" is refused, not shortened to "c".
            if (piece.find(':') != std::string_view::npos ||
                piece.find('\0') != std::string_view::npos)
                return std::nullopt;
            std::string name(piece);
            if (windows_rules) {
                // Trimming comes before the device test and can leave nothing: under the Windows
                // rules "..." becomes empty and is dropped, elsewhere it stays an ordinary name.
                while (!name.empty() && (name.back() == '.' || name.back() == ' '))
                    name.pop_back();
                if (is_windows_device_name(name))
                    return std::nullopt;
            }
            if (!name.empty())
                kept.push_back(std::move(name));
        }
        // Tested after the piece is handled, so the last one counts too. Empty text gives an empty
        // list, which resolves to the base folder itself.
        if (slash == std::string_view::npos)
            break;
        relative.remove_prefix(slash + 1);
    }
    return kept;
}

std::filesystem::path resolve_components(const std::filesystem::path& base,
                                         const std::vector<std::string>& components) {
    auto path = base;
    for (const auto& piece : components) {
        struct Match {
            std::string name;
            std::filesystem::path raw_name;
        };
        std::vector<Match> matches;
        // A folder that can't be listed counts as having no match, so paths below a missing folder
        // still resolve and can be used to create things.
        if (auto entries = sys::list_folder(path)) {
            for (auto& entry : *entries) {
                if (equal_ascii_folded(entry.name, piece))
                    matches.push_back({std::move(entry.name), std::move(entry.raw_name)});
            }
        }
        if (matches.empty()) {
            path = sys::join_name(path, sys::host_name_from_utf8(piece));
            continue;
        }
        const Match* chosen = &matches.front();
        if (matches.size() > 1) {
            // Sorting makes the choice independent of the listing order. With "save.dat" and
            // "SAVE.DAT" present, a guest asking for "Save.dat" gets "SAVE.DAT", as capitals sort
            // first; an exact spelling wins over that.
            std::sort(matches.begin(), matches.end(),
                      [](const Match& a, const Match& b) { return a.name < b.name; });
            std::vector<std::string> names;
            for (const auto& match : matches)
                names.push_back(match.name);
            warn_about_case(path, names);
            chosen = &matches.front();
            for (const auto& match : matches) {
                if (match.name == piece) {
                    chosen = &match;
                    break;
                }
            }
        }
        path = sys::join_name(path, chosen->raw_name);
    }
    return path;
}

std::optional<std::filesystem::path>
resolve_path_case_insensitive(const std::filesystem::path& base, std::string_view relative) {
    auto components = safe_path_components(relative, host_is_windows());
    if (!components)
        return std::nullopt;
    return resolve_components(base, *components);
}

std::optional<std::filesystem::path>
map_windows_guest_path(const GuestPathSetting& setting, std::string_view guest_path, PathUse use) {
    std::string text(guest_path);
    std::replace(text.begin(), text.end(), '\\', '/');
    auto lower = ascii_lower(text);
    std::string_view rest = text;
    constexpr std::string_view install_folder = "c:/game";
    // The prefix must end at a '/' or at the end of the text. "C:\GAME\data\x" becomes "data/x",
    // but "c:/gamedata/x" only loses its drive and becomes "gamedata/x".
    if (lower.starts_with(install_folder) &&
        (lower.size() == install_folder.size() || lower[install_folder.size()] == '/'))
        rest.remove_prefix(install_folder.size());
    else if (lower.starts_with("./"))
        rest.remove_prefix(2);
    else if (rest.size() >= 2 && is_drive_component(rest.substr(0, 2)))
        rest.remove_prefix(2);
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);

    auto components = safe_path_components(rest, setting.windows_rules);
    if (!components)
        return std::nullopt;
    auto result = resolve_components(setting.game_folder, *components);
    // The drive is read from the lowered full text, because rest has already lost its prefix.
    if (use != PathUse::Read || !lower.starts_with("d:") || !setting.disc_present)
        return result;
    if (sys::path_exists(result))
        return result;
    auto parent = sys::parent_folder(setting.game_folder);
    if (!parent)
        return result;
    // The components hold no ".." any more, so this search can't climb above the parent. If it
    // finds nothing, the path in the game folder is the answer.
    auto beside = resolve_components(*parent, *components);
    if (sys::path_exists(beside))
        return beside;
    return result;
}

std::optional<std::filesystem::path>
map_dos_guest_path(const std::filesystem::path& game_folder,
                   const std::optional<std::filesystem::path>& disc_folder,
                   std::string_view dos_path, bool on_cd_drive, PathUse use) {
    std::string text(dos_path);
    std::replace(text.begin(), text.end(), '\\', '/');
    auto components = safe_path_components(text, host_is_windows());
    if (!components)
        return std::nullopt;
    // With a disc folder the answer lies there for reads and changes alike, whether or not the
    // file exists.
    if (on_cd_drive && disc_folder)
        return resolve_components(*disc_folder, *components);
    auto result = resolve_components(game_folder, *components);
    if (!on_cd_drive || use != PathUse::Read || sys::path_exists(result))
        return result;
    auto parent = sys::parent_folder(game_folder);
    if (!parent)
        return result;
    auto beside = resolve_components(*parent, *components);
    return sys::path_exists(beside) ? beside : result;
}

bool match_wildcard(std::string_view pattern, std::string_view name) {
    // Greedy matching that backs up only to the last '*': a later '*' makes every earlier choice
    // final, so no choice is ever tried twice for the same star.
    std::size_t p = 0, n = 0;
    std::size_t star = std::string_view::npos, star_name = 0;
    while (n < name.size()) {
        // Tested before the literal comparison, so a '*' in the pattern is a wildcard even where
        // the name holds a '*' itself.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_name = n;
            continue;
        }
        if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(name[n]))) {
            ++p;
            ++n;
            continue;
        }
        if (star == std::string_view::npos)
            return false;
        // Gives the last star one more byte and retries what follows it. For "*.sav" on "a.b.sav",
        // the first dot matches, 's' fails against 'b', and the star grows until it covers "a.b".
        p = star + 1;
        n = ++star_name;
    }
    // Leftover stars can match nothing, so "a*" matches "a" while "a?" doesn't. A dot needs a real
    // dot: "*.*" doesn't match "readme".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace recomp
