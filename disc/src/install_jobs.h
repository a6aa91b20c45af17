#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The two jobs that turn a disc image or a read-only folder into a writable game folder. Both
// build a temporary folder beside the destination and rename it into place only when complete.
namespace recomp::disc {

// Called with (bytes done, bytes in total) after each file.
using InstallProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Runs on the completed temporary folder before it is renamed; an error text fails the job.
using InstallFinish =
    std::function<std::optional<std::string>(const std::filesystem::path& folder)>;

InstallFinish finish_nothing();
// Unpacks the folder's VELMAR.PAC, when it has one.
InstallFinish finish_unpack_archive();

struct CopyItem {
    std::filesystem::path host_path;
    // The path below the source folder, which the copy keeps.
    std::filesystem::path relative;
    std::uint64_t size{0};
};

// The destination with the extension "unpacking" or "copying" in place of its own.
std::filesystem::path temporary_folder(const std::filesystem::path& destination,
                                       const char* extension);

// Whether the folder is a job's working folder, by its name: never a finished game folder, even
// when a killed job left it behind.
bool is_working_folder(const std::filesystem::path& folder);

// Both jobs answer nothing on success, else the error text.
std::optional<std::string> unpack_disc_image(const std::filesystem::path& image_path,
                                             const std::filesystem::path& destination,
                                             const InstallProgress& progress,
                                             const InstallFinish& finish);

std::optional<std::string> copy_game_folder(const std::filesystem::path& source,
                                            const std::filesystem::path& destination,
                                            const InstallProgress& progress,
                                            const InstallFinish& finish);

// Lists the files of a tree, passing over folder links and folders more than 16 levels down.
// The operating system's error text when a folder or an entry cannot be read.
std::optional<std::string> walk_copy_tree(const std::filesystem::path& folder, unsigned depth,
                                          std::vector<CopyItem>& list,
                                          const std::filesystem::path& relative = {});

} // namespace recomp::disc
