/*
 * Both jobs take the same route: list the files for a total, clear an old working folder, write
 * the files one by one with progress reports, run the caller's finish step, then flush and rename.
 * The order matters, because finish must see the complete tree and whatever it writes must be
 * flushed before the rename. A write that fails midway leaves the partial working folder behind;
 * is_working_folder knows it by its name, and the next run for that destination starts by clearing
 * it.
 */
#include "disc/src/install_jobs.h"

#include "disc/src/disc_image.h"
#include "disc/src/safe_path.h"
#include "host/velmarpac/velmarpac.h"
#include "sys/drives.h"
#include "sys/file_sync.h"

#include <algorithm>
#include <fmt/format.h>

namespace recomp::disc {

namespace {

// Files are carried over in runs of this size, so that a large file never sits whole in memory.
constexpr std::uint64_t unpack_chunk = 8 << 20;

// Compared with the depth of the folder being listed, where the source itself is 0. A subfolder
// found at depth 15 is still entered, as depth 16; one found at depth 16 is passed over without an
// error.
constexpr unsigned copy_max_depth = 15;

std::string unpack_failure(const std::filesystem::path& destination, std::string_view why) {
    return fmt::format("The disc couldn't be unpacked into {}: {}", path_text(destination), why);
}

std::string copy_failure(const std::filesystem::path& destination, std::string_view why) {
    return fmt::format("The game couldn't be copied into {}: {}", path_text(destination), why);
}

// Writes one listed file of the image to the target, a run at a time. The read error and the
// write error are told apart, as the job names them differently.
struct FileCopyError {
    bool reading;
    std::string text;
};

// An entry of size 0 skips the loop but still leaves an empty file. A 20 MiB entry is written as
// runs of 8, 8 and 4 MiB.
std::optional<FileCopyError> unpack_file(const DiscImage& image, const IsoEntry& entry,
                                         const std::filesystem::path& target) {
    auto created = sys::NewFile::create(target);
    if (auto* error = std::get_if<std::string>(&created))
        return FileCopyError{false, *error};
    auto& file = std::get<sys::NewFile>(created);
    std::uint64_t done = 0;
    while (done < entry.size) {
        std::uint64_t count = std::min(entry.size - done, unpack_chunk);
        auto bytes = read_image_file_range(image, entry, done, count);
        if (auto* error = std::get_if<std::string>(&bytes))
            return FileCopyError{true, *error};
        if (auto error = file.write(std::get<std::vector<std::uint8_t>>(bytes)))
            return FileCopyError{false, *error};
        // Advances by the count asked for, not by the length of what came back, so the reader has
        // to report a short run as an error.
        done += count;
    }
    // Closing can still report a failed write, so the file counts as written only after this.
    if (auto error = file.close())
        return FileCopyError{false, *error};
    return std::nullopt;
}

// Flushes every file and folder of the tree to the disk; links are not followed.
std::optional<std::string> sync_tree(const std::filesystem::path& folder) {
    std::error_code error;
    // A failed open or increment turns the iterator into the end iterator, which ends the loop
    // with the error still set; the check after the loop is what reports it.
    for (std::filesystem::directory_iterator it(folder, error), end; it != end;
         it.increment(error)) {
        if (error)
            break;
        // symlink_status looks at the entry itself, so a link is neither a folder nor a regular
        // file here and gets no flush.
        auto status = it->symlink_status(error);
        if (error)
            return error.message();
        std::optional<std::string> failure;
        if (std::filesystem::is_directory(status))
            failure = sync_tree(it->path());
        else if (std::filesystem::is_regular_file(status))
            failure = sys::sync_file(it->path());
        if (failure)
            return failure;
    }
    if (error)
        return error.message();
    // The folder comes after its contents, so the flush works from the deepest level upwards.
    return sys::sync_folder(folder);
}

// Puts the completed working folder in place. Its contents reach the disk before the rename,
// and the rename itself after it, so that a power loss never leaves a destination of empty or
// missing files.
std::optional<std::string> commit_folder(const std::filesystem::path& temporary,
                                         const std::filesystem::path& destination) {
    if (auto failure = sync_tree(temporary))
        return failure;
    std::error_code error;
    // Nothing removes the destination beforehand. Where rename follows POSIX, a destination folder
    // that already has contents makes it fail, and the working folder stays.
    std::filesystem::rename(temporary, destination, error);
    if (error)
        return error.message();
    // The new name is an entry of the parent folder, so it is the parent that needs the flush.
    return sys::sync_folder(destination.parent_path());
}

} // namespace

// The comparison is exact and includes the dot. These two names must stay in step with the
// extensions the jobs hand to temporary_folder.
bool is_working_folder(const std::filesystem::path& folder) {
    auto extension = folder.extension();
    return extension == ".unpacking" || extension == ".copying";
}

// The jobs call finish without testing it. An empty std::function would throw there, so a caller
// with nothing to do passes this one.
InstallFinish finish_nothing() {
    return [](const std::filesystem::path&) -> std::optional<std::string> { return std::nullopt; };
}

InstallFinish finish_unpack_archive() {
    return [](const std::filesystem::path& folder) -> std::optional<std::string> {
        auto failure = unpack_folder_archive(folder);
        // Other failures keep the working folder and only hand their text on.
        if (!failure)
            return std::nullopt;
        // An archive entry that names a place outside the game folder fails the job like such
        // an entry of the image does: nothing of the working folder is kept.
        if (failure->unsafe_name) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
        return std::move(failure->text);
    };
}

// "Games/Velmar" and "Games/Velmar.old" both give "Games/Velmar.unpacking", so destinations that
// differ only in extension share one working folder. It is a sibling of the destination, which
// lets the rename move it without copying.
std::filesystem::path temporary_folder(const std::filesystem::path& destination,
                                       const char* extension) {
    return std::filesystem::path(destination).replace_extension(extension);
}

std::optional<std::string> unpack_disc_image(const std::filesystem::path& image_path,
                                             const std::filesystem::path& destination,
                                             const InstallProgress& progress,
                                             const InstallFinish& finish) {
    auto opened = open_disc_image(image_path);
    if (auto* error = std::get_if<std::string>(&opened))
        return *error;
    const auto& image = std::get<DiscImage>(opened);
    // The listing is checked before the old working folder is touched, so a damaged image changes
    // nothing on the disk.
    auto listed = list_image_files_checked(image);
    if (auto* damage = std::get_if<std::string>(&listed))
        return unpack_failure(destination, fmt::format("the disc image is damaged: {}", *damage));
    const auto& files = std::get<std::vector<IsoEntry>>(listed);
    std::uint64_t total = 0;
    for (const auto& file : files)
        total += file.size;

    auto temporary = temporary_folder(destination, "unpacking");
    std::error_code ignored;
    std::filesystem::remove_all(temporary, ignored);

    std::uint64_t done = 0;
    for (const auto& file : files) {
        // The path comes from the image, so every part is checked before a folder or file is made
        // for it. One refused name gives up the whole job and removes what was already written.
        auto target = join_inside(temporary, file.path);
        if (!target) {
            std::filesystem::remove_all(temporary, ignored);
            return unpack_failure(
                destination,
                fmt::format("the image names a file {:?}, which can't be written safely",
                            file.path));
        }
        std::error_code error;
        // Folders come into being only as parents of listed files; the first file also creates the
        // working folder itself.
        std::filesystem::create_directories(target->parent_path(), error);
        if (error)
            return unpack_failure(destination, error.message());
        if (auto failure = unpack_file(image, file, *target)) {
            if (failure->reading)
                return fmt::format("The image ends early or can't be read at {}: {}", file.path,
                                   failure->text);
            return unpack_failure(destination, failure->text);
        }
        done += file.size;
        // Files of 10 and 30 bytes report (10, 40) and (40, 40). The full count arrives before
        // finish, the flush and the rename, so it does not yet mean success.
        progress(done, total);
    }

    // The text goes out as finish worded it, without the prefix that unpack_failure adds.
    if (auto error = finish(temporary))
        return *error;
    if (auto error = commit_folder(temporary, destination))
        return unpack_failure(destination, *error);
    return std::nullopt;
}

// Appends to the list, so after an error it may hold the files found up to then. The relative path
// grows with each level: "Save" below the source, then "Save/game1.sav".
std::optional<std::string> walk_copy_tree(const std::filesystem::path& folder, unsigned depth,
                                          std::vector<CopyItem>& list,
                                          const std::filesystem::path& relative) {
    std::error_code error;
    std::vector<std::filesystem::directory_entry> entries;
    for (std::filesystem::directory_iterator it(folder, error), end; it != end;
         it.increment(error)) {
        if (error)
            break;
        entries.push_back(*it);
    }
    if (error)
        return error.message();
    // Directory order depends on the file system; sorting by path gives the same list, and so the
    // same copying order, each time.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        auto name = entry.path().filename();
        // status follows links, so a link to a regular file is listed and copied as the file it
        // leads to.
        auto status = std::filesystem::status(entry.path(), error);
        if (error)
            return error.message();
        // Asked separately, because the status above describes the link's target and no longer
        // shows that there was a link.
        bool link = entry.is_symlink(error);
        if (error)
            return error.message();
        if (std::filesystem::is_directory(status)) {
            // A folder link leads out of the tree or back into it, so it is not followed.
            if (link || depth > copy_max_depth)
                continue;
            if (auto failure = walk_copy_tree(entry.path(), depth + 1, list, relative / name))
                return failure;
            continue;
        }
        // Only regular files are game files; a pipe or a device would block or never end.
        if (!std::filesystem::is_regular_file(status))
            continue;
        auto size = std::filesystem::file_size(entry.path(), error);
        if (error)
            return error.message();
        list.push_back({entry.path(), relative / name, size});
    }
    return std::nullopt;
}

std::optional<std::string> copy_game_folder(const std::filesystem::path& source,
                                            const std::filesystem::path& destination,
                                            const InstallProgress& progress,
                                            const InstallFinish& finish) {
    std::vector<CopyItem> items;
    // The walk finishes before anything is removed or written, so an unreadable source leaves an
    // earlier working folder as it was.
    if (auto error = walk_copy_tree(source, 0, items))
        return fmt::format("{} can't be read: {}", path_text(source), *error);
    std::uint64_t total = 0;
    for (const auto& item : items)
        total += item.size;

    auto temporary = temporary_folder(destination, "copying");
    std::error_code ignored;
    std::filesystem::remove_all(temporary, ignored);

    std::uint64_t done = 0;
    for (const auto& item : items) {
        // A plain join is enough here: the relative path is built from names the host's own file
        // system returned, not from text inside an image.
        auto target = temporary / item.relative;
        std::error_code error;
        std::filesystem::create_directories(target.parent_path(), error);
        if (error)
            return copy_failure(destination, error.message());
        if (auto failure = sys::copy_file_contents(item.host_path, target))
            return fmt::format("{} can't be read: {}", path_text(item.host_path), *failure);
        // A copy from a CD keeps the read-only attribute, which the game's writes would trip on.
        auto permissions = std::filesystem::status(target, error).permissions();
        // Only the owner's write bit is added, so r--r--r-- becomes rw-r--r--. This is a best
        // effort, and a failure does not fail the job.
        if (!error)
            std::filesystem::permissions(target, permissions | std::filesystem::perms::owner_write,
                                         ignored);
        // Counts the size found by the walk, so the last report equals the total even if a file
        // changed its length in between.
        done += item.size;
        progress(done, total);
    }

    if (auto error = finish(temporary))
        return *error;
    if (auto error = commit_folder(temporary, destination))
        return copy_failure(destination, *error);
    return std::nullopt;
}

} // namespace recomp::disc
