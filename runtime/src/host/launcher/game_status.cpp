/*
 * Works out which release of a game a folder or disc image holds and whether it can start, and
 * puts the answer in one line of text with a good or bad flag. detect_release makes a file probe
 * over the folder or the image's list, has release_name match the profile's rows against it, and
 * then runs the checks, whose problems override a recognised name. game_status adds the test for
 * an installed copy and its CD; both answers are kept in mutex-guarded statics for the last path
 * asked, so repeated calls skip the search. Separate helpers look for names that clash by case and
 * log the launch choices.
 */
#include "host/launcher/game_status.h"

#include "disc/src/disc_image.h"
#include "loader/folder_checks.h"
#include "loader/log.h"
#include "loader/release.h"
#include "sys/ascii.h"
#include "sys/host_files.h"

#include <algorithm>
#include <cstdio>
#include <fmt/format.h>
#include <mutex>

namespace recomp {

namespace {

using sys::equals_ignoring_ascii_case;

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The report's line that says what is wrong, shortened when it names many files.
std::string problem_line(std::string_view report) {
    // Stays the answer when no line of the report starts with a known prefix. Having no colon, it
    // is returned whole below.
    std::string line = "Game files not found";
    while (!report.empty()) {
        auto end = report.find('\n');
        std::string_view candidate = report.substr(0, end);
        // Drops the line and its newline; a last line without a newline empties the report, which
        // ends the loop.
        report.remove_prefix(end == std::string_view::npos ? report.size() : end + 1);
        if (starts_with(candidate, "Missing") || starts_with(candidate, "From a different")) {
            line = candidate;
            break;
        }
    }
    auto colon = line.find(": ");
    if (colon == std::string::npos)
        return line;
    std::string_view names = std::string_view(line).substr(colon + 2);
    // The number of names is the number of separators plus one. Up to two names are shown as they
    // are, so "Missing: a, b" stays, while "Missing: a, b, c" becomes "Game files are missing".
    std::size_t pieces = 1;
    for (auto at = names.find(", "); at != std::string_view::npos; at = names.find(", ", at + 2))
        ++pieces;
    if (pieces < 3)
        return line;
    // Only a line with one of the two prefixes can get here, so failing the first test means the
    // files are from a different version.
    return starts_with(line, "Missing") ? "Game files are missing"
                                        : "Game files are from a different version";
}

std::string with_name(std::optional<std::string> const& name, std::string const& text) {
    return name ? fmt::format("{}: {}", *name, text) : text;
}

} // namespace

FileProbe folder_probe(std::filesystem::path folder) {
    return [folder = std::move(folder)](std::string_view name) {
        return find_game_file(folder, name).has_value();
    };
}

FileProbe image_probe(std::vector<std::string> paths) {
    // The probe owns its list, so it stays usable after the caller's vector is gone.
    return [paths = std::move(paths)](std::string_view name) {
        return std::any_of(paths.begin(), paths.end(), [&](std::string const& path) {
            std::string_view listed = path;
            if (equals_ignoring_ascii_case(listed, name))
                return true;
            // An image lists files, so a folder is recognised by a file beneath it. The slash must
            // follow the name directly: "data" matches "DATA/a.bin" but not "DATABASE/a.bin".
            return listed.size() > name.size() && listed[name.size()] == '/' &&
                   equals_ignoring_ascii_case(listed.substr(0, name.size()), name);
        });
    };
}

// Builds a name from rows in order. The first group 0 row whose file is present gives the base
// text, and later rows of other groups add to it. With "Game" in group 0, then " 1.1" and " 1.0"
// both in group 1, and all files present, the result is "Game 1.1".
std::optional<std::string> release_name(ProgramDescriptor const& program, FileProbe const& probe) {
    auto rows = program.release_names;
    std::size_t base = 0;
    while (base < rows.size() && !(rows[base].group == 0 && probe(rows[base].path)))
        ++base;
    if (base == rows.size())
        return std::nullopt;
    std::string name(rows[base].text);
    std::vector<uint32_t> named_groups;
    for (std::size_t i = base + 1; i < rows.size(); ++i) {
        auto const& row = rows[i];
        if (row.group == 0) {
            // Group 0 rows with the same text are other ways to recognise the same base and are
            // passed over. A different text starts another release, whose additions must not be
            // mixed into this name.
            if (row.text != rows[base].text)
                break;
            continue;
        }
        // Each group adds at most one text, from its first row with a file present, so row order
        // within a group sets the priority.
        if (std::find(named_groups.begin(), named_groups.end(), row.group) != named_groups.end())
            continue;
        if (probe(row.path)) {
            name += row.text;
            named_groups.push_back(row.group);
        }
    }
    return name;
}

GameStatus detect_release(ProgramDescriptor const& program, std::string_view path_text) {
    auto path = sys::host_name_from_utf8(path_text);
    if (disc::is_disc_image(path)) {
        std::optional<std::string> name;
        auto opened = disc::open_disc_image(path);
        // An image that fails to open just leaves the name empty; check_disc_image below still
        // decides whether it is usable.
        if (auto* image = std::get_if<disc::DiscImage>(&opened)) {
            std::vector<std::string> paths;
            for (auto& entry : disc::list_image_files(*image))
                paths.push_back(std::move(entry.path));
            name = release_name(program, image_probe(std::move(paths)));
        }
        // The name is looked up before this check so that a problem can be reported together with
        // the release it concerns.
        auto checked = check_disc_image(program.known_releases, path);
        if (auto* problem = std::get_if<std::string>(&checked))
            return {with_name(name, *problem), false};
        // The description from the disc choice is preferred to the name built from the rows, here
        // and in the folder case.
        auto description = check_disc_choice(program, path);
        if (description)
            return {fmt::format("Found: {}, disc image", *description), true};
        if (name)
            return {fmt::format("Found: {}, disc image", *name), true};
        return {"Disc image found, unpacked at start", true};
    }
    auto name = release_name(program, folder_probe(path));
    auto report = check_game_folder(program, path);
    if (report)
        return {with_name(name, problem_line(*report)), false};
    // A folder that cannot be written to is taken to be on a disc, which changes only the wording,
    // not whether it is good.
    bool writable = disc::folder_is_writable(path);
    std::string on_disc = writable ? "" : ", on disc";
    if (auto description = check_disc_choice(program, path))
        return {fmt::format("Found: {}{}", *description, on_disc), true};
    if (name)
        return {fmt::format("Found: {}{}", *name, on_disc), true};
    return {writable ? "Game files found" : "Game found on disc, copied at start", true};
}

bool is_installed_copy_cached(ProgramDescriptor const& program, std::string_view folder) {
    static std::mutex mutex;
    static std::optional<std::pair<std::string, bool>> last;
    std::lock_guard lock(mutex);
    // The folder text alone is the key, and one answer is kept until another folder is asked
    // about. The lock is held during the check, so a second caller waits for the answer instead of
    // repeating the work.
    if (!last || last->first != folder)
        last = {std::string(folder), is_installed_copy(program, sys::host_name_from_utf8(folder))};
    return last->second;
}

std::variant<std::filesystem::path, std::string>
find_installed_disc_cached(ProgramDescriptor const& program, std::string_view disc) {
    static std::mutex mutex;
    static std::optional<std::pair<std::string, std::variant<std::filesystem::path, std::string>>>
        last;
    std::lock_guard lock(mutex);
    if (!last || last->first != disc) {
        auto found = find_installed_copy_disc(program, disc);
        std::variant<std::filesystem::path, std::string> answer = found.folder;
        // An error replaces the folder, so callers tell success from failure by which alternative
        // the variant holds.
        if (found.error)
            answer = *found.error;
        last = {std::string(disc), std::move(answer)};
    }
    return last->second;
}

GameStatus game_status(ProgramDescriptor const& program, LaunchChoices const& choices) {
    auto status = detect_release(program, choices.folder);
    // The installed-copy check runs only for a good status; a bad one is returned with its own
    // message.
    if (!status.good || !is_installed_copy_cached(program, choices.folder))
        return status;
    auto disc = find_installed_disc_cached(program, choices.disc);
    if (auto* error = std::get_if<std::string>(&disc))
        return {choices.disc.empty() ? "Installed copy: choose its CD" : *error, false};
    return {fmt::format("{}, installed", status.text), true};
}

std::optional<std::string> check_duplicate_names(std::filesystem::path const& folder) {
    std::size_t total = 0;
    std::vector<std::filesystem::path> pending{folder};
    while (!pending.empty()) {
        auto current = std::move(pending.back());
        pending.pop_back();
        auto entries = sys::list_folder(current);
        // A folder that cannot be listed is skipped, so the result covers only what could be read.
        if (!entries)
            continue;
        std::vector<std::string> names;
        std::vector<std::filesystem::path> folders;
        for (auto const& entry : *entries) {
            names.push_back(sys::lower_ascii(entry.name));
            // Links are compared by name but not entered, so a link to a parent folder cannot make
            // the walk endless.
            if (entry.is_folder && !entry.is_link)
                folders.push_back(sys::join_name(current, entry.raw_name));
        }
        std::sort(names.begin(), names.end());
        std::size_t count = 0;
        // Sorted lower-case names put clashes side by side, and each repeat counts once: "A.txt",
        // "a.txt" and "b.txt" give 1.
        for (std::size_t i = 1; i < names.size(); ++i)
            count += names[i] == names[i - 1];
        if (count > 0) {
            std::printf("launcher: %s has names that differ only in case\n",
                        sys::path_text(current).c_str());
            total += count;
        }
        // Depth first, in the folder's own order.
        pending.insert(pending.end(), folders.rbegin(), folders.rend());
    }
    std::fflush(stdout);
    if (total == 0)
        return std::nullopt;
    if (total == 1)
        return "Warning: 1 file is there twice\nPatch not copied over the old one?";
    return fmt::format("Warning: {} files are there twice\nPatch not copied over the old ones?",
                       total);
}

bool renderer_is_software(ProgramDescriptor const& program, uint64_t renderer) {
    // The range test comes first because the index may lie past the end, as in a profile without
    // renderers.
    return renderer < program.renderers.size() &&
           equals_ignoring_ascii_case(program.renderers[renderer].name, "software");
}

void log_launcher_summary(ProgramDescriptor const& program, LaunchChoices const& choices) {
    std::string renderer = choices.renderer < program.renderers.size()
                               ? std::string(program.renderers[choices.renderer].name)
                               : "the game's only one";
    log_line(fmt::format("launcher: game {}, renderer {}, scale {}, fullscreen {}, 3D on the "
                         "processor {}",
                         choices.folder, renderer, choices.scale, choices.fullscreen,
                         choices.processor_3d));
    if (!choices.disc.empty())
        log_line(fmt::format("launcher: disc {}", choices.disc));
}

} // namespace recomp
