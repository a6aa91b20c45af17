#pragma once

#include "sys/drives.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

// Reads the ISO 9660 file system of CD images and raw CD drives without mounting anything.
namespace recomp::disc {

// An open image, with the layout of its sectors: sector n's 2048 user bytes lie at
// n * sector_size + user_offset.
struct DiscImage {
    sys::ReadOnlyFile file;
    std::uint64_t sector_size{2048};
    std::uint64_t user_offset{0};
    // The size of the file or device when the system knows it; reads are checked against it
    // before anything is allocated.
    std::optional<std::uint64_t> file_size;
};

struct Extent {
    std::uint64_t first_sector;
    std::uint64_t size;

    bool operator==(const Extent&) const = default;
};

// One file of the image.
struct IsoEntry {
    std::string path; // components joined by "/"
    std::uint64_t lba{0};
    std::uint64_t size{0};
    // A file stored in several extents (its records before the last flagged 0x80): all of them
    // in order, the first at lba, their sizes adding up to size. Empty for a file of one extent.
    std::vector<Extent> extents{};

    bool operator==(const IsoEntry&) const = default;
};

// The extents of a file in order: its single one, or those of its joined records.
std::vector<Extent> file_extents(const IsoEntry& entry);

constexpr std::uint64_t iso_sector_size = 2048;

// The recursion of the walk; folders deeper than this are passed over.
constexpr unsigned iso_max_depth = 16;

// A hostile image can describe any number of records; the listing stops at this many.
constexpr std::size_t iso_max_entries = 1 << 20;

bool is_disc_image(const std::filesystem::path& path);
bool is_raw_drive_path(std::string_view path);

std::variant<DiscImage, std::string> open_disc_image(const std::filesystem::path& path);

// The image file a path names: the file of a cue sheet's first quoted FILE line, the .img beside
// a .ccd, the .bin beside a cue without one, else the path itself. None when the cue sheet names
// a file outside its own folder.
std::optional<std::filesystem::path> image_data_path(const std::filesystem::path& path);

// The data file that a cue sheet with this text names: a bare name or a relative path that stays
// in the cue sheet's folder, its parts between "/" or a backslash; the .bin beside the cue sheet
// when no FILE line names one; none for an absolute path, a ".." part or a name that can't be a
// file here.
std::optional<std::filesystem::path> cue_sheet_data_file(const std::filesystem::path& cue,
                                                         std::string_view text);

std::variant<std::vector<std::uint8_t>, std::string>
read_extent(const DiscImage& image, std::uint64_t first_sector, std::uint64_t size);

// The files of the image, or why its folders can't be trusted: folder extents that overlap,
// which only a crafted image has.
std::variant<std::vector<IsoEntry>, std::string> list_image_files_checked(const DiscImage& image);

// The same listing, empty for an image whose folders overlap.
std::vector<IsoEntry> list_image_files(const DiscImage& image);

// What one listing carries through its recursion.
struct IsoWalk {
    std::vector<IsoEntry>& list;
    // Sector ranges of folder data already read, first sector to one past the last. A folder
    // whose range is one of them exactly is a loop and is passed over; one that overlaps them
    // otherwise damages the image. So no folder sector is read twice, and the walk reads no more
    // than the image holds.
    std::map<std::uint64_t, std::uint64_t> walked_ranges{};
    // Paths already listed: older versions of a name (NAME;1 after NAME;2) map to the same path.
    std::unordered_set<std::string> seen_paths{};
    std::size_t records{0};
    std::optional<std::string> damage{};
};

void walk_iso_directory(const DiscImage& image, std::uint64_t first_sector, std::uint64_t size,
                        const std::string& prefix, unsigned depth, IsoWalk& walk);

// The record's first sector (plus its extended attribute length) and data length; the record
// must hold at least 14 bytes.
Extent parse_extent(std::span<const std::uint8_t> record);

std::variant<std::vector<std::uint8_t>, std::string> read_image_file(const DiscImage& image,
                                                                     const IsoEntry& entry);

// The size bytes of a file from offset on, across its extents; fewer at the file's end.
std::variant<std::vector<std::uint8_t>, std::string> read_image_file_range(const DiscImage& image,
                                                                           const IsoEntry& entry,
                                                                           std::uint64_t offset,
                                                                           std::uint64_t size);

enum class SeekFrom {
    Start,
    End,
    Current,
};

// A readable, seekable view of one file of an image.
class ImageFileStream {
public:
    ImageFileStream(const DiscImage& image, IsoEntry entry);

    // At most the rest of the current sector, the buffer and the file; 0 at or after the end.
    std::variant<std::size_t, std::string> read(std::span<std::uint8_t> buffer);

    // The new position, or an error for a negative or overflowing target.
    std::variant<std::uint64_t, std::string> seek(std::int64_t offset, SeekFrom from);

    std::uint64_t position() const { return m_position; }

private:
    const DiscImage& m_image;
    IsoEntry m_entry;
    std::uint64_t m_position{0};
};

ImageFileStream image_file_stream(const DiscImage& image, const IsoEntry& entry);

// Latin-1 bytes as UTF-8 text, one character per byte.
std::string decode_latin1_name(std::span<const std::uint8_t> bytes);

// Whether a file can be created in the folder, tried with the probe ".recomp-write-test".
bool folder_is_writable(const std::filesystem::path& folder);

// The drive letter of a drive root such as E:, E:\, E:/ or \\?\E:\; none for anything else.
std::optional<char> drive_root_letter(std::string_view path);

std::optional<std::string> cd_drive_device(const std::filesystem::path& path);
std::optional<std::string> read_only_folder_device(const std::filesystem::path& path);
std::optional<std::filesystem::path> find_image_in_folder(const std::filesystem::path& folder);

} // namespace recomp::disc
