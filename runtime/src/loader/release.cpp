/*
 * Decides which known release a game folder holds and verifies its files by SHA-256. The profile's
 * rows are cut into releases, the first file of each is searched for to pick one, and then each
 * row of that release is looked up, hashed and compared. check_game_folder gives no value when all
 * of them match, else a finished report for the player. Lookups ignore ASCII letter case on every
 * host, and the record of logged checks is shared between threads under a mutex.
 */
#include "loader/release.h"

#include "loader/log.h"
#include "loader/sha256.h"
#include "sys/fatal.h"
#include "sys/host_files.h"
#include "sys/platform.h"

#include <algorithm>
#include <fmt/format.h>
#include <mutex>
#include <vector>

namespace recomp {

namespace {

// Folds only A to Z; other bytes, such as those of accented letters in UTF-8, have to be
// identical.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Each distinct verification is logged once per process.
struct LoggedChecks {
    std::mutex mutex;
    std::vector<std::string> keys;
};

LoggedChecks& logged_checks()
{
    // Never freed, so that it stays usable while the process exits.
    static auto* checks = new LoggedChecks;
    return *checks;
}

std::string join(std::vector<std::string_view> const& items)
{
    std::string joined;
    for (auto item : items) {
        if (!joined.empty())
            joined += ", ";
        joined += item;
    }
    return joined;
}

// The canonical path as the report shows it: on Windows in its extended-length form.
std::string extended_length_text(std::filesystem::path const& canonical)
{
    auto text = sys::path_text(canonical);
#ifdef _WIN32
    if (text.starts_with("\\\\?\\"))
        return text;
    // Tested after the extended form, which also begins with two backslashes. A network path
    // \\server\share becomes \\?\UNC\server\share, and C:\Games below becomes \\?\C:\Games.
    if (text.starts_with("\\\\"))
        return "\\\\?\\UNC\\" + text.substr(2);
    return "\\\\?\\" + text;
#else
    return text;
#endif
}

} // namespace

std::vector<Release> group_releases(std::span<KnownRelease const> rows)
{
    std::vector<Release> releases;
    std::size_t start = 0;
    // Starts at 1 because row 0 opens a release whatever its flag says, and runs one past the end
    // to close the last one. Five rows with starts_release at row 3 give rows 0 to 2 and rows 3 to
    // 4. The results are views, so the rows must outlive them.
    for (std::size_t i = 1; i <= rows.size(); ++i) {
        if (i == rows.size() || rows[i].starts_release) {
            if (i > start)
                releases.push_back(Release { rows.subspan(start, i - start) });
            start = i;
        }
    }
    return releases;
}

Release pick_release(std::span<KnownRelease const> rows, std::filesystem::path const& folder)
{
    auto releases = group_releases(rows);
    if (releases.empty())
        sys::fatal_error("the game profile lists no known release");
    // Only the presence of the first file counts here, not its content; table order settles a
    // folder that holds several.
    for (auto const& release : releases) {
        if (find_game_file(folder, release.first().path))
            return release;
    }
    // With no match the first release is assumed, so the caller's report names that release's
    // files as missing.
    return releases.front();
}

// Walks down one component at a time: "CUTS/G_LOGO.JV" lists the folder for CUTS, then lists that
// for G_LOGO.JV.
std::optional<std::filesystem::path> find_game_file(std::filesystem::path const& folder,
                                                    std::string_view relative_path)
{
    std::filesystem::path current = folder;
    std::size_t at = 0;
    for (;;) {
        auto slash = relative_path.find('/', at);
        auto component = relative_path.substr(at, slash == std::string_view::npos ? slash : slash - at);
        // An empty path and a leading, doubled or trailing slash all end here.
        if (component.empty())
            return std::nullopt;
        auto entries = sys::list_folder(current);
        if (!entries)
            return std::nullopt;
        auto match = std::find_if(entries->begin(), entries->end(), [&](auto const& entry) {
            return equal_ignoring_ascii_case(entry.name, component);
        });
        if (match == entries->end())
            return std::nullopt;
        // Continues with the name as the disk spells it, which a case-sensitive file system needs.
        current = sys::join_name(current, match->raw_name);
        if (slash == std::string_view::npos)
            return current;
        at = slash + 1;
    }
}

// Two lower-case digits per byte, zero-padded (10 gives "0a"), so that the text compares directly
// with KnownRelease::sha256.
std::string digest_text(std::array<uint8_t, 32> const& digest)
{
    std::string text;
    text.reserve(64);
    for (auto byte : digest)
        fmt::format_to(std::back_inserter(text), "{:02x}", byte);
    return text;
}

void check_release_file(KnownRelease const& row, std::string_view shown_path, uint64_t size,
                        std::string_view digest)
{
    // The digest is part of the key, so a file whose content changes during the run is logged
    // again.
    auto key = fmt::format("{} {} {}", row.path, shown_path, digest);
    auto& checks = logged_checks();
    // Held through the logging and the push, so that two threads can't both log the same check.
    std::lock_guard lock(checks.mutex);
    if (std::find(checks.keys.begin(), checks.keys.end(), key) != checks.keys.end())
        return;
    auto verdict = digest == row.sha256 ? "supported" : "different version";
    log_line(fmt::format("checked {} ({}): {} bytes, sha256 {}, {}", row.path, shown_path, size,
                         digest, verdict));
    checks.keys.push_back(std::move(key));
}

std::optional<std::string> check_game_folder(ProgramDescriptor const& program,
                                             std::filesystem::path const& folder)
{
    auto release = pick_release(program.known_releases, folder);
    std::vector<std::string_view> missing;
    std::vector<std::string_view> different;
    for (auto const& row : release.rows) {
        auto found = find_game_file(folder, row.path);
        if (!found) {
            missing.push_back(row.path);
            continue;
        }
        // A file that can't be read is judged as empty content.
        std::vector<uint8_t> content;
        if (auto read = sys::read_whole_file(*found); auto* bytes = std::get_if<0>(&read))
            content = std::move(*bytes);
        // An unreadable file is therefore listed as different, not as missing.
        auto digest = digest_text(sha256_digest(content.data(), content.size()));
        check_release_file(row, sys::path_text(*found), content.size(), digest);
        if (digest != row.sha256)
            different.push_back(row.path);
    }
    if (missing.empty() && different.empty())
        return std::nullopt;

    auto shown_folder = sys::path_text(folder);
    // When the path can't be resolved, the report shows it as it was given.
    if (auto canonical = sys::canonical_path(folder))
        shown_folder = extended_length_text(*canonical);
    auto report = fmt::format("{} can't start, because of the files in this folder:\n{}\n",
                              program.title, shown_folder);
    if (!missing.empty())
        report += fmt::format("\nMissing: {}\n", join(missing));
    if (!different.empty())
        report += fmt::format("\nFrom a different version: {}\n", join(different));
    report += fmt::format("\n{} needs {}.\n\nPut this program in the game's folder, or put the "
                          "game's files in a folder named game beside it, or start it with the "
                          "folder as its argument.",
                          program.title, program.about);
    return report;
}

} // namespace recomp
