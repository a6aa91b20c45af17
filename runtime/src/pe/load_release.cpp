/*
 * Turns the rows of a release into modules placed at their load addresses. Each row's file is
 * found, read whole, parsed into an image, checked against the guest heap and moved to its load
 * base, in that order. Any failure ends in sys::fatal_error, and the lines after each check use
 * the result at once, so they rely on that call not returning.
 */
#include "pe/load_release.h"

#include "loader/release.h"
#include "pe/pe.h"
#include "sys/fatal.h"
#include "sys/host_files.h"

#include <fmt/format.h>

#include <variant>

namespace recomp {

namespace {

// Gives the clause that completes the message about an unreadable file; errors without a text of
// their own get the general one at the end.
char const* describe(sys::FileError error)
{
    switch (error) {
    case sys::FileError::NotFound:
        return "the file isn't there";
    case sys::FileError::PathNotFound:
        return "its folder isn't there";
    case sys::FileError::AccessDenied:
        return "access is denied";
    case sys::FileError::IsFolder:
        return "it is a folder";
    case sys::FileError::DiskFull:
        return "the disk is full";
    case sys::FileError::Exists:
        return "it already exists";
    case sys::FileError::NotEmpty:
        return "the folder isn't empty";
    case sys::FileError::Invalid:
        return "the request is invalid";
    case sys::FileError::SameFile:
    case sys::FileError::Other:
        break;
    }
    return "the system refused to read it";
}

} // namespace

std::string module_name_of(std::string_view row_path)
{
    // Without a slash the whole path is the name; "data/Game.EXE" becomes "game.exe".
    auto slash = row_path.rfind('/');
    std::string name(slash == std::string_view::npos ? row_path : row_path.substr(slash + 1));
    for (auto& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return name;
}

std::vector<LoadedModule> load_release_modules(std::filesystem::path const& game_folder,
    std::span<KnownRelease const> rows)
{
    std::vector<LoadedModule> modules;
    for (auto const& row : rows) {
        auto found = find_game_file(game_folder, row.path);
        if (!found)
            sys::fatal_error(fmt::format("{} is missing from {}", row.path, sys::path_text(game_folder)));

        auto read = sys::read_whole_file(*found);
        if (auto* error = std::get_if<sys::FileError>(&read))
            sys::fatal_error(fmt::format("a game file can't be read: {}", describe(*error)));
        auto const& bytes = std::get<std::vector<uint8_t>>(read);

        auto image = parse_image(bytes);
        if (!image)
            sys::fatal_error("a game file isn't a 32-bit Windows or DOS-extender program");
        // Copied to its load base, the image must end at or below the guest heap.
        if (uint64_t(row.load_base) + image->bytes.size() > guest_heap_start) {
            // An image of 0x10000 bytes at 0x1FFF0000 ends exactly at the heap start and passes;
            // one byte more lands here. The 64-bit sum can't wrap.
            sys::fatal_error(fmt::format("a game file doesn't fit between {:#x} and the game's heap at {:#x}",
                row.load_base, guest_heap_start));
        }
        rebase_image(*image, row.load_base);
        modules.push_back({ module_name_of(row.path), std::move(*image) });
    }
    return modules;
}

} // namespace recomp
