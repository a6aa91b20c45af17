/*
 * Settles which folder the game runs from and, for an installed copy, which folder serves as its
 * disc. check_game_and_disc drives the sequence: it swaps in a drive or disc image where one is
 * found, unpacks it, moves to a writable folder, checks the result and then looks for the disc.
 * The helpers share check_disc_image, which recognises an image by the hashes of its files.
 * Throughout, check_game_folder gives a report on failure and nothing on success, so a true result
 * means a bad folder.
 */
#include "loader/folder_checks.h"

#include "disc/src/disc_image.h"
#include "disc/src/safe_path.h"
#include "host/launcher/program_paths.h"
#include "host/velmarpac/velmarpac.h"
#include "loader/log.h"
#include "loader/sha256.h"
#include "sys/ascii.h"

#include <algorithm>
#include <cstdio>
#include <fmt/format.h>

namespace recomp {

namespace {

constexpr std::string_view disc_archive_name = "VELMAR.PAC";
constexpr std::string_view main_archive_path = "Velmar/MAIN.PAC";
constexpr int last_numbered_folder = 99;

using sys::equals_ignoring_ascii_case;
using sys::lower_ascii;

// The link itself is looked at, not its target, so a dangling link still counts as something in
// the way.
bool exists_at(std::filesystem::path const& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

bool is_folder(std::filesystem::path const& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

std::filesystem::path beside_program(std::string_view name) {
    // Without a known program folder the path stays relative, which means the current folder.
    auto base = program_folder().value_or(std::filesystem::path());
    return base / disc::path_from_text(name);
}

// Progress callback for the calls that show no progress.
void do_nothing(std::uint64_t, std::uint64_t) {}

// The disc's VELMAR.PAC, read from the image at most once per check.
struct DiscArchive {
    bool read{false};
    std::optional<std::vector<std::uint8_t>> bytes;
};

} // namespace

// Returns the first release whose rows all match by SHA-256, or a text saying why none did. A
// row's file is looked for in the image itself and then inside VELMAR.PAC. A read failure ends the
// whole check, while a missing or different file rules out just the current release.
std::variant<Release, std::string> check_disc_image(std::span<KnownRelease const> rows,
                                                    std::filesystem::path const& image_path) {
    auto opened = disc::open_disc_image(image_path);
    if (!std::holds_alternative<disc::DiscImage>(opened))
        return std::string("Not a disc image this can read");
    auto const& image = std::get<disc::DiscImage>(opened);
    auto listing = disc::list_image_files_checked(image);
    if (!std::holds_alternative<std::vector<disc::IsoEntry>>(listing))
        return std::string("The disc image is damaged");
    auto const& listed = std::get<std::vector<disc::IsoEntry>>(listing);
    // This message stands until some file is found with the wrong hash. After that the "different
    // version" text stays, even if later releases fail for another reason.
    std::string error = fmt::format("Not this game's disc ({} files)", listed.size());
    std::string shown_image = disc::path_text(image_path);
    std::optional<std::vector<std::uint8_t>> archive;

    for (auto const& release : group_releases(rows)) {
        bool passed = true;
        for (auto const& row : release.rows) {
            std::vector<std::uint8_t> content;
            std::string wanted = lower_ascii(row.path);
            auto file = std::find_if(listed.begin(), listed.end(), [&](auto const& entry) {
                // Comparing sizes first avoids lowering the case of paths that can't match.
                return entry.path.size() == wanted.size() && lower_ascii(entry.path) == wanted;
            });
            if (file != listed.end()) {
                auto read = disc::read_image_file(image, *file);
                if (!std::holds_alternative<std::vector<std::uint8_t>>(read))
                    return std::string("The disc image is damaged");
                content = std::move(std::get<std::vector<std::uint8_t>>(read));
            } else {
                // The archive is read when a row first needs it and kept for later rows and
                // releases, since reading it again from the image would repeat the work.
                if (!archive) {
                    auto entry = std::find_if(listed.begin(), listed.end(), [](auto const& e) {
                        return equals_ignoring_ascii_case(e.path, disc_archive_name);
                    });
                    if (entry == listed.end()) {
                        passed = false;
                        break;
                    }
                    auto read = disc::read_image_file(image, *entry);
                    if (!std::holds_alternative<std::vector<std::uint8_t>>(read))
                        return std::string("The disc image is damaged");
                    archive = std::move(std::get<std::vector<std::uint8_t>>(read));
                }
                auto directory = read_pac_directory(*archive);
                if (!directory) {
                    passed = false;
                    break;
                }
                auto entry = std::find_if(directory->begin(), directory->end(), [&](auto const& e) {
                    return equals_ignoring_ascii_case(e.name, row.path);
                });
                if (entry == directory->end()) {
                    passed = false;
                    break;
                }
                auto unpacked = extract_pac_entry(*archive, *entry);
                // An entry that can't be unpacked counts as a mismatch, not as a damaged disc.
                if (!std::holds_alternative<std::vector<std::uint8_t>>(unpacked)) {
                    passed = false;
                    break;
                }
                content = std::move(std::get<std::vector<std::uint8_t>>(unpacked));
            }
            auto digest = digest_text(sha256_digest(content.data(), content.size()));
            check_release_file(row, shown_image, content.size(), digest);
            if (digest != row.sha256) {
                error = "This disc is a different version";
                passed = false;
                break;
            }
        }
        if (passed)
            return release;
    }
    return error;
}

// Gives the description of the release that was picked, or nothing. An image has to pass the hash
// check, while a folder goes through pick_release. An empty description counts as no answer.
std::optional<std::string> check_disc_choice(ProgramDescriptor const& program,
                                             std::filesystem::path const& path) {
    std::optional<Release> release;
    if (disc::is_disc_image(path)) {
        auto checked = check_disc_image(program.known_releases, path);
        if (auto* found = std::get_if<Release>(&checked))
            release = *found;
    } else {
        release = pick_release(program.known_releases, path);
    }
    if (!release || release->first().description.empty())
        return std::nullopt;
    return std::string(release->first().description);
}

// Picks where an image is to be unpacked, beside the program. The result may still be occupied, so
// callers test it again.
std::filesystem::path disc_unpack_folder(ProgramDescriptor const& program,
                                         std::filesystem::path const& image) {
    std::string name = "game";
    auto checked = check_disc_image(program.known_releases, image);
    if (auto* release = std::get_if<Release>(&checked)) {
        std::string_view first_path = release->first().path;
        // The release that heads the table keeps the plain name "game". Another one is named after
        // its first file, without folder or extension: "MAV.EXE" gives "game-mav".
        if (first_path != program.known_releases.front().path) {
            auto slash = first_path.rfind('/');
            auto file = slash == std::string_view::npos ? first_path : first_path.substr(slash + 1);
            name = "game-" + lower_ascii(file.substr(0, file.find('.')));
        }
    }
    // A name will do if nothing is there yet, or if the folder already holds this disc, which lets
    // an earlier unpacking be reused.
    auto usable = [&](std::filesystem::path const& folder) {
        return !exists_at(folder) || folder_matches_disc(program, folder, image);
    };
    auto candidate = beside_program(name);
    if (usable(candidate))
        return candidate;
    // After "game" come "game-2", "game-3" and so on up to "game-99".
    for (int i = 2; i <= last_numbered_folder; ++i) {
        auto numbered = beside_program(fmt::format("{}-{}", name, i));
        if (usable(numbered))
            return numbered;
    }
    // With all names taken, the first one is returned although it is occupied.
    return candidate;
}

// True when the folder is a good game folder of the same release as the image and has a file for
// each one the image lists. The last loop looks for names and doesn't compare contents.
bool folder_matches_disc(ProgramDescriptor const& program, std::filesystem::path const& folder,
                         std::filesystem::path const& image_path) {
    if (check_game_folder(program, folder))
        return false;
    auto checked = check_disc_image(program.known_releases, image_path);
    auto* disc_release = std::get_if<Release>(&checked);
    if (!disc_release)
        return false;
    // Releases are told apart by the path of their first row.
    if (pick_release(program.known_releases, folder).first().path != disc_release->first().path)
        return false;
    auto opened = disc::open_disc_image(image_path);
    auto* image = std::get_if<disc::DiscImage>(&opened);
    if (!image)
        return false;
    for (auto const& entry : disc::list_image_files(*image)) {
        if (!find_game_file(folder, entry.path))
            return false;
    }
    return true;
}

// Returns the folder itself when it can be written to, else the "game" folder beside the program,
// copying into it when nothing is there. A failed copy returns the destination together with the
// error, so callers must test the error before using the folder.
FolderOrError writable_game_folder(ProgramDescriptor const& program,
                                   std::filesystem::path const& folder,
                                   disc::InstallProgress const& progress) {
    // A path that isn't a folder is passed back unchanged, without an error.
    if (!is_folder(folder) || disc::folder_is_writable(folder))
        return {folder, std::nullopt};
    auto destination = beside_program("game");
    // A copy that already passes the check is used again instead of being made anew.
    if (!check_game_folder(program, destination))
        return {destination, std::nullopt};
    if (!exists_at(destination)) {
        auto error =
            disc::copy_game_folder(folder, destination, progress, disc::finish_unpack_archive());
        return {destination, error};
    }
    return {folder,
            fmt::format("{} can't be written to, and {} is in the way of a copy: it holds other "
                        "files. Move or delete it.",
                        disc::path_text(folder), disc::path_text(destination))};
}

bool has_main_archive(std::filesystem::path const& folder) {
    if (!is_folder(folder))
        return false;
    if (find_game_file(folder, main_archive_path))
        return true;
    // The parent is tried too, so choosing the Velmar folder itself also works. At a root,
    // parent_path can return the same path, and the comparison saves a second look there.
    auto parent = folder.parent_path();
    return !parent.empty() && parent != folder &&
           find_game_file(parent, main_archive_path).has_value();
}

// An installed copy passes the folder check and its release starts with MAV.EXE, but the main
// archive is absent, both in the folder and in its parent.
bool is_installed_copy(ProgramDescriptor const& program, std::filesystem::path const& folder) {
    if (!is_folder(folder) || disc::is_disc_image(folder))
        return false;
    if (check_game_folder(program, folder))
        return false;
    if (!equals_ignoring_ascii_case(pick_release(program.known_releases, folder).first().path,
                                    "MAV.EXE"))
        return false;
    return !has_main_archive(folder);
}

// Finds the disc for an installed copy. With no choice made, it searches the folders beside the
// program; otherwise it tries the choice as an image, a mounted drive, a folder of files and a
// folder holding an image, in that order.
FolderOrError find_installed_copy_disc(ProgramDescriptor const& program, std::string_view chosen) {
    if (chosen.empty()) {
        std::vector<std::filesystem::path> found;
        if (auto base = program_folder()) {
            std::error_code error;
            // The error-code forms keep an unreadable folder from throwing; the loop just ends and
            // the folders found so far are used.
            for (std::filesystem::directory_iterator it(*base, error), end; !error && it != end;
                 it.increment(error)) {
                auto name = disc::path_text(it->path().filename());
                // A job killed half-way leaves its working folder, which may already hold the
                // main archive, cut short.
                if (name.size() >= 4 && name.compare(0, 4, "game") == 0 &&
                    !disc::is_working_folder(it->path()) && has_main_archive(it->path()))
                    found.push_back(it->path());
            }
        }
        if (found.empty())
            return {{}, std::string("No disc chosen for this installed copy")};
        // Directory order isn't fixed, so sorting makes the pick repeatable: "game" comes before
        // "game-2".
        std::sort(found.begin(), found.end());
        return {found.front(), std::nullopt};
    }

    auto choice = disc::path_from_text(chosen);
    if (disc::is_disc_image(choice)) {
        auto checked = check_disc_image(program.known_releases, choice);
        if (auto* error = std::get_if<std::string>(&checked))
            return {choice, fmt::format("{}: {}", *error, chosen)};
        return {choice, std::nullopt};
    }
    // A chosen file stands for the folder it lies in, so picking one of the disc's files works as
    // well.
    std::filesystem::path folder;
    if (is_folder(choice))
        folder = choice;
    else if (choice.has_parent_path())
        folder = choice.parent_path();
    // A folder that can't be written to may be a mounted disc. If it has a drive device, the
    // device is returned in its place.
    if (is_folder(folder) && !disc::folder_is_writable(folder)) {
        if (auto device = disc::cd_drive_device(folder))
            return {disc::path_from_text(*device), std::nullopt};
    }
    if (has_main_archive(folder))
        return {folder, std::nullopt};
    if (auto image = disc::find_image_in_folder(folder)) {
        // An image that isn't recognised isn't used, and the choice ends in the error below.
        if (std::holds_alternative<Release>(check_disc_image(program.known_releases, *image)))
            return {*image, std::nullopt};
    }
    return {choice, fmt::format("Not Velmar's DOS disc: {}", chosen)};
}

// Passes a folder through unchanged and turns an image into its unpacked folder, unpacking just
// when no matching folder exists. On failure the error is set beside the folder.
FolderOrError unpack_disc_if_needed(ProgramDescriptor const& program,
                                    std::filesystem::path const& disc_path,
                                    disc::InstallProgress const& progress) {
    if (!disc::is_disc_image(disc_path))
        return {disc_path, std::nullopt};
    auto folder = disc_unpack_folder(program, disc_path);
    if (folder_matches_disc(program, folder, disc_path))
        return {folder, std::nullopt};
    // Reached when disc_unpack_folder ran out of free names. Unpacking here would mix the disc
    // with other files.
    if (exists_at(folder))
        return {folder, fmt::format("{} is in the way: it holds other files. Move or delete it.",
                                    disc::path_text(folder))};
    auto error =
        disc::unpack_disc_image(disc_path, folder, progress, disc::finish_unpack_archive());
    return {folder, error};
}

// Returns the folders to run with, or the text to show the player. The disc folder is set just for
// an installed copy.
std::variant<GameFolders, std::string> check_game_and_disc(ProgramDescriptor const& program,
                                                           std::filesystem::path game_folder,
                                                           std::string_view chosen_disc) {
    // This comes first so that the image tests below see the device instead of the mounted folder.
    if (auto device = disc::read_only_folder_device(game_folder))
        game_folder = disc::path_from_text(*device);

    // Only a folder that fails the check is searched for an image, so a good game folder with an
    // image in it is used as it is.
    if (is_folder(game_folder) && check_game_folder(program, game_folder)) {
        if (auto image = disc::find_image_in_folder(game_folder))
            game_folder = *image;
    }

    if (disc::is_disc_image(game_folder)) {
        auto checked = check_disc_image(program.known_releases, game_folder);
        if (auto* error = std::get_if<std::string>(&checked))
            return fmt::format("{} can't use this disc image:\n{}\n\n{}.\n\n{} needs {}.",
                               program.title, disc::path_text(game_folder), *error, program.title,
                               program.about);
        auto folder = disc_unpack_folder(program, game_folder);
        if (!folder_matches_disc(program, folder, game_folder)) {
            fmt::print("unpacking {} into {}\n", disc::path_text(game_folder),
                       disc::path_text(folder));
            // Flushing makes the message appear before the long unpacking starts.
            std::fflush(stdout);
            if (auto error = disc::unpack_disc_image(game_folder, folder, do_nothing,
                                                     disc::finish_unpack_archive()))
                return *error;
        }
        game_folder = folder;
    }

    // A folder that fails the check isn't copied; it goes on to the check below, which reports
    // what is wrong.
    if (!check_game_folder(program, game_folder)) {
        auto writable = writable_game_folder(program, game_folder, do_nothing);
        if (writable.error)
            return *writable.error;
        game_folder = writable.folder;
    }

    log_line(fmt::format("game folder: {}", disc::path_text(game_folder)));

    // The folder may have just been unpacked or copied, so it is checked again in its final place.
    if (auto report = check_game_folder(program, game_folder)) {
        log_line(*report);
        return *report;
    }

    GameFolders result{game_folder, std::nullopt};
    // A game folder that isn't an installed copy needs no disc, and the chosen disc isn't looked
    // at.
    if (!is_installed_copy(program, game_folder))
        return result;

    // Wraps a reason in advice on choosing a disc and logs it, so both failures below read alike.
    auto installed_copy_failure = [&](std::string const& why) {
        auto text = fmt::format(
            "{} is a copy of {} installed to a hard disk, and the game reads the rest from its "
            "disc.\n\n{}.\n\nChoose the disc in the launcher's CD row: a disc image, the mounted "
            "disc, or a folder of its files.",
            disc::path_text(game_folder), program.title, why);
        log_line(text);
        return text;
    };
    auto found_disc = find_installed_copy_disc(program, chosen_disc);
    if (found_disc.error)
        return installed_copy_failure(*found_disc.error);
    if (disc::is_disc_image(found_disc.folder)) {
        fmt::print("unpacking {}, the disc of the installed copy\n",
                   disc::path_text(found_disc.folder));
        std::fflush(stdout);
    }
    // A drive device or image becomes a folder here, while a plain disc folder comes back
    // unchanged.
    auto unpacked = unpack_disc_if_needed(program, found_disc.folder, do_nothing);
    if (unpacked.error)
        return installed_copy_failure(*unpacked.error);
    log_line(fmt::format("disc folder: {}", disc::path_text(unpacked.folder)));
    result.disc_folder = unpacked.folder;
    return result;
}

} // namespace recomp
