/*
 * Opens a CD image or drive, finds its sector layout, lists the files of its ISO 9660 tree and
 * reads their bytes. open_disc_image picks the data file and probes the layouts; the DiscImage it
 * returns carries the file, sector size and user offset that later reads depend on. The listing
 * starts at the root record in the volume descriptor and recurses through walk_iso_directory,
 * whose calls share one IsoWalk. The resulting entries go to the range reader or to
 * ImageFileStream, which turn file positions into sectors. Further functions recognise drives and
 * folders that hold an image.
 */
#include "disc/src/disc_image.h"

#include "disc/src/safe_path.h"
#include "sys/ascii.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fmt/format.h>
#include <limits>

namespace recomp::disc {

namespace {

// sector_size is the distance between sectors in the file, and user_offset is where the 2048 user
// bytes begin within one. In raw Mode 1 the user bytes of sector 16 start at 16 * 2352 + 16 =
// 37,648.
struct SectorLayout {
    std::uint64_t sector_size;
    std::uint64_t user_offset;
};

// open_disc_image tries these in order and keeps the first that fits. In each, user_offset + 2048
// stays within sector_size, which the copying of user bytes relies on.
constexpr std::array<SectorLayout, 4> sector_layouts{{
    {2048, 0},  // plain ISO, raw drive
    {2352, 16}, // raw Mode 1
    {2352, 24}, // raw Mode 2 Form 1
    {2336, 8},  // Mode 2 without sync and header
}};

// Sectors gathered per read, so that large files take few system calls.
constexpr std::uint64_t sectors_per_run = 256;

// ISO 9660 leaves sectors 0 to 15 to the system and starts its volume descriptors at 16. The root
// folder's record lies inside the descriptor.
constexpr std::uint64_t volume_descriptor_sector = 16;
constexpr std::size_t root_record_offset = 156;
// A directory record has 33 fixed bytes and a name of at least one.
constexpr std::size_t min_record_length = 34;

// The bytes are widened to unsigned before the shifts, since a byte promoted to int could be
// shifted into the sign bit. The caller must supply four readable bytes.
std::uint32_t le32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

using sys::equals_ignoring_ascii_case;
using sys::lower_ascii;

// The extension without its dot, lower-cased; empty when there is none.
std::string lower_extension(const std::filesystem::path& path) {
    // "Disc.ISO" gives "iso". A name such as ".iso" has no extension for std::filesystem and gives
    // an empty string.
    std::string extension = path_text(path.extension());
    if (!extension.empty() && extension.front() == '.')
        extension.erase(0, 1);
    return lower_ascii(extension);
}

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD.
std::string valid_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        // The top bits of the lead byte give the length of the sequence. A stray trail byte (0x80
        // to 0xBF) or a byte from 0xF8 up gets 0 and counts as invalid.
        std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
        // A sequence cut off by the end of the text is invalid too; this test also keeps the trail
        // loop within bounds.
        bool valid = length > 0 && i + length <= bytes.size();
        std::uint32_t code = 0;
        if (valid && length > 1) {
            // Strips the length marker from the lead: the mask is 0x1F for two bytes, 0x0F for
            // three and 0x07 for four.
            code = lead & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k) {
                auto trail = static_cast<unsigned char>(bytes[i + k]);
                if ((trail & 0xC0) != 0x80) {
                    valid = false;
                    break;
                }
                code = code << 6 | (trail & 0x3F);
            }
            // Indexed by length, the least code point that needs that many bytes. C0 AF decodes to
            // 0x2F, below 0x80, so this overlong form is refused, as are surrogates and values
            // above 0x10FFFF.
            static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
            if (valid &&
                (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
                valid = false;
        }
        if (!valid) {
            text += "\xEF\xBF\xBD";
            // Moves on by one byte only, so that good text after a broken lead is kept: E2 41
            // becomes U+FFFD followed by "A".
            ++i;
            continue;
        }
        text.append(bytes.substr(i, length));
        i += length;
    }
    return text;
}

// On systems whose file names have case, a name from a cue sheet or the .bin and .img fallbacks
// may be written in another case than the file's own.
std::filesystem::path match_file_case(const std::filesystem::path& path) {
    std::error_code error;
    // An exact match wins without a look at the folder.
    if (std::filesystem::exists(path, error))
        return path;
    auto parent = path.parent_path();
    auto wanted = path_text(path.filename());
    std::vector<std::filesystem::path> matches;
    // An empty parent means the current folder, but matches are built on the original parent so
    // that a relative path stays in the form it was given. An error ends the search with what was
    // found so far.
    for (std::filesystem::directory_iterator it(parent.empty() ? "." : parent, error), end;
         !error && it != end; it.increment(error)) {
        if (equals_ignoring_ascii_case(path_text(it->path().filename()), wanted))
            matches.push_back(parent / it->path().filename());
    }
    // The unchanged path goes back, so that opening it later reports the name that was asked for.
    if (matches.empty())
        return path;
    // Folder order is not specified; sorting makes the choice the same each time when several
    // names differ only in case.
    std::sort(matches.begin(), matches.end());
    return matches.front();
}

std::string read_text_file(const std::filesystem::path& path) {
    auto opened = sys::ReadOnlyFile::open_regular(path);
    auto* file = std::get_if<sys::ReadOnlyFile>(&opened);
    // A file that can't be opened reads as empty text. For a cue sheet that leads to the .bin
    // fallback in cue_sheet_data_file.
    if (!file)
        return {};
    std::string text;
    std::array<std::uint8_t, 8192> chunk{};
    while (true) {
        // The text's size serves as the read offset, which works only while the bytes are stored
        // unchanged. The UTF-8 repair, which can lengthen the text, therefore waits until the end.
        auto got = file->read_at(text.size(), chunk);
        auto* count = std::get_if<std::size_t>(&got);
        if (!count || *count == 0)
            break;
        text.append(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*count));
    }
    return valid_utf8(text);
}

std::string_view trim(std::string_view text) {
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Takes the name from the first FILE line that has an opening quote: FILE "GAME.BIN" BINARY gives
// GAME.BIN. The keyword must be in capitals, and a FILE line without quotes is passed over.
std::optional<std::string> cue_file_name(std::string_view cue) {
    std::size_t at = 0;
    while (at < cue.size()) {
        std::size_t end = cue.find('\n', at);
        if (end == std::string_view::npos)
            end = cue.size();
        std::string_view line = cue.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = trim(line);
        if (line.substr(0, 4) != "FILE")
            continue;
        std::size_t quote = line.find('"', 4);
        if (quote == std::string_view::npos)
            continue;
        std::size_t closing = line.find('"', quote + 1);
        // With no closing quote, the rest of the line is the name.
        if (closing == std::string_view::npos)
            closing = line.size();
        return std::string(line.substr(quote + 1, closing - quote - 1));
    }
    return std::nullopt;
}

// "README.TXT;1" becomes "README.TXT" and "SETUP.;1" becomes "SETUP". The version must go first,
// or it would hide the trailing dot. A name of nothing but dots ends up empty, and the directory
// walk skips it.
std::string iso_name(std::span<const std::uint8_t> bytes) {
    std::string name = decode_latin1_name(bytes);
    auto version = name.find(';');
    if (version != std::string::npos)
        name.erase(version);
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    return name;
}

// The number of sectors whose user bytes the image holds, when its size is known. The last
// sector counts once its user bytes are there, trailer or not.
std::optional<std::uint64_t> sectors_in_image(const DiscImage& image) {
    if (!image.file_size)
        return std::nullopt;
    // The last sector needs only its bytes up to the end of the user data. In raw Mode 1 that is
    // 2064, so a file of 10 * 2352 + 2064 bytes holds 11 sectors. Testing for a smaller file first
    // keeps the unsigned subtraction from wrapping.
    std::uint64_t tail = image.user_offset + iso_sector_size;
    return *image.file_size < tail ? 0 : (*image.file_size - tail) / image.sector_size + 1;
}

// Reads whole user-data runs of sectors, calling take(bytes) with the user bytes of each run.
template <typename Take>
std::optional<std::string> read_user_data(const DiscImage& image, std::uint64_t first_sector,
                                          std::uint64_t size, Take take) {
    // An empty result means success and a string is the error, so reading nothing succeeds without
    // calling take.
    if (size == 0)
        return std::nullopt;
    std::uint64_t sectors = (size + iso_sector_size - 1) / iso_sector_size;
    if (auto available = sectors_in_image(image)) {
        // Compares by subtraction, after making sure it can't wrap, because first_sector + sectors
        // could overflow. When the size is known, a request that is too long fails here before
        // take has seen a byte.
        if (first_sector > *available || sectors > *available - first_sector)
            return fmt::format("the image ends before sector {}",
                               std::min(*available, first_sector + sectors));
    }
    // The buffers are sized for the first run, and later runs are no longer than that. They are
    // reused, so take must not keep the span it is given.
    std::uint64_t run_sectors = std::min(sectors, sectors_per_run);
    std::vector<std::uint8_t> raw(run_sectors * image.sector_size);
    std::vector<std::uint8_t> user;
    bool plain = image.sector_size == iso_sector_size;
    if (!plain)
        user.resize(run_sectors * iso_sector_size);
    std::uint64_t remaining = size;
    std::uint64_t sector = first_sector;
    while (remaining > 0) {
        std::uint64_t count =
            std::min((remaining + iso_sector_size - 1) / iso_sector_size, run_sectors);
        std::uint64_t wanted = count * image.sector_size;
        // The last sector of a raw layout need not hold its trailer bytes beyond the user data.
        std::uint64_t needed =
            (count - 1) * image.sector_size + image.user_offset + iso_sector_size;
        // Asks for whole sectors but accepts fewer bytes at the end. For one raw Mode 1 sector,
        // 2352 are wanted and 2064 are enough.
        auto got = image.file.read_at(sector * image.sector_size,
                                      std::span(raw.data(), static_cast<std::size_t>(wanted)));
        if (auto* error = std::get_if<std::string>(&got))
            return *error;
        std::uint64_t bytes = std::get<std::size_t>(got);
        if (bytes < needed)
            return fmt::format("the image ends inside sector {}",
                               sector + bytes / image.sector_size);
        // The last run is cut to the size asked for: 3000 bytes need two sectors, and take gets
        // 3000 of their 4096 user bytes.
        std::uint64_t keep = std::min(remaining, count * iso_sector_size);
        if (plain) {
            take(std::span<const std::uint8_t>(raw.data(), static_cast<std::size_t>(keep)));
        } else {
            // Closes the gaps between sectors, so that take sees the user bytes in one piece. A
            // plain image has no gaps and skips this copy.
            for (std::uint64_t i = 0; i < count; ++i)
                std::memcpy(user.data() + i * iso_sector_size,
                            raw.data() + i * image.sector_size + image.user_offset,
                            iso_sector_size);
            take(std::span<const std::uint8_t>(user.data(), static_cast<std::size_t>(keep)));
        }
        remaining -= keep;
        sector += count;
    }
    return std::nullopt;
}

} // namespace

bool is_raw_drive_path(std::string_view path) {
    return sys::is_cd_device_path(path);
}

bool is_disc_image(const std::filesystem::path& path) {
    // Drives are tested first, because a device is not a regular file and would fail the next
    // test.
    if (is_raw_drive_path(path_text(path)))
        return true;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    static constexpr std::array extensions{"iso", "bin", "img", "mdf", "cue", "ccd"};
    std::string extension = lower_extension(path);
    // Only the extension is judged here; whether the contents can be read is settled by
    // open_disc_image.
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

std::optional<std::filesystem::path> cue_sheet_data_file(const std::filesystem::path& cue,
                                                         std::string_view text) {
    // A sheet without a usable FILE line is taken to belong to the .bin file of the same name
    // beside it.
    auto name = cue_file_name(text);
    if (!name)
        return match_file_case(std::filesystem::path(cue).replace_extension("bin"));
    // Cue sheets are mostly written on Windows, with its separator.
    std::replace(name->begin(), name->end(), '\\', '/');
    auto folder = cue.parent_path();
    // The name must stay inside the cue sheet's folder. When it does not, the empty result makes
    // open_disc_image refuse the image.
    auto inside = join_inside(folder, *name);
    if (!inside)
        return std::nullopt;
    return match_file_case(*inside);
}

std::optional<std::filesystem::path> image_data_path(const std::filesystem::path& path) {
    std::string extension = lower_extension(path);
    if (extension == "cue")
        return cue_sheet_data_file(path, read_text_file(path));
    // A .ccd file is not read at all: its data is expected in the .img file of the same name.
    if (extension == "ccd")
        return match_file_case(std::filesystem::path(path).replace_extension("img"));
    return path;
}

std::variant<DiscImage, std::string> open_disc_image(const std::filesystem::path& path) {
    auto data_path = image_data_path(path);
    if (!data_path)
        return fmt::format("{} can't be opened: it names a data file outside its folder",
                           path_text(path));
    // A companion file names its data file; that one must be a plain file, or opening it could
    // wait on a pipe or act on a device.
    std::string extension = lower_extension(path);
    bool companion = extension == "cue" || extension == "ccd";
    auto opened = companion ? sys::ReadOnlyFile::open_regular(*data_path)
                            : sys::ReadOnlyFile::open(*data_path);
    if (auto* error = std::get_if<std::string>(&opened))
        return fmt::format("{} can't be opened: {}", path_text(*data_path), *error);
    DiscImage image;
    image.file = std::move(std::get<sys::ReadOnlyFile>(opened));
    image.file_size = sys::file_size(image.file);
    // A size of zero is treated as unknown. Otherwise sectors_in_image would count no sectors and
    // every read of user data would be refused.
    if (image.file_size == 0)
        image.file_size.reset();
    std::vector<std::uint8_t> sector;
    for (auto layout : sector_layouts) {
        sector.assign(layout.sector_size, 0);
        // Each layout puts sector 16 somewhere else: at byte 32,768 for 2048-byte sectors and at
        // 37,632 for 2352.
        auto got = image.file.read_at(volume_descriptor_sector * layout.sector_size, sector);
        auto* count = std::get_if<std::size_t>(&got);
        // A failed or short read only rules out this layout, so the remaining ones are still
        // tried.
        if (!count || *count < layout.sector_size)
            continue;
        // The mark follows the descriptor's type byte, hence the extra 1.
        if (std::memcmp(sector.data() + layout.user_offset + 1, "CD001", 5) != 0)
            continue;
        image.sector_size = layout.sector_size;
        image.user_offset = layout.user_offset;
        return image;
    }
    return fmt::format("{} isn't a CD image this can read", path_text(*data_path));
}

// Gives the whole extent or an error; bytes gathered before a failure are dropped.
std::variant<std::vector<std::uint8_t>, std::string>
read_extent(const DiscImage& image, std::uint64_t first_sector, std::uint64_t size) {
    std::vector<std::uint8_t> bytes;
    // Reserve no more than the image can hold: a lying length fails on the size check.
    bytes.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(size, image.file_size.value_or(1 << 20))));
    auto error = read_user_data(image, first_sector, size, [&](std::span<const std::uint8_t> run) {
        bytes.insert(bytes.end(), run.begin(), run.end());
    });
    if (error)
        return *error;
    return bytes;
}

// The start sector is the little-endian value at byte 2 plus the length of the extended attributes
// in byte 1, which come before the data: 200 with a length of 1 gives 201. The sum is made in 64
// bits so that it can't wrap. The record needs at least 14 bytes.
Extent parse_extent(std::span<const std::uint8_t> record) {
    return {static_cast<std::uint64_t>(le32(record.data() + 2)) + record[1],
            le32(record.data() + 10)};
}

namespace {

// A file whose records so far were flagged as continued by another record of the same name.
struct ContinuedFile {
    // The raw name with its version, compared byte for byte with the next record's name.
    std::vector<std::uint8_t> identifier;
    IsoEntry entry;
};

// Lists the file with the extents gathered so far, even when the announced next record never came.
// Does nothing when no file is pending.
void finish_continued(std::optional<ContinuedFile>& file, IsoWalk& walk) {
    if (!file)
        return;
    walk.list.push_back(std::move(file->entry));
    file.reset();
}

// Claims the folder's sectors for the walk. False for a folder to pass over: one outside the
// image, a loop back to a folder already walked, or one that damages the image.
bool claim_folder_range(const DiscImage& image, std::uint64_t first_sector, std::uint64_t size,
                        IsoWalk& walk) {
    std::uint64_t sectors = (size + iso_sector_size - 1) / iso_sector_size;
    std::uint64_t end = first_sector + sectors;
    // Reading a folder past the image's end would fail at once, and the listing passes over
    // folders it can't read; claiming their sectors would make the image look damaged.
    if (auto available = sectors_in_image(image); available && end > *available)
        return false;
    // walked_ranges maps a first sector to the sector after the last. Its ranges never overlap
    // each other, so only the neighbours on either side need a look.
    auto next = walk.walked_ranges.lower_bound(first_sector);
    if (next != walk.walked_ranges.end() && next->first == first_sector && next->second == end)
        return false;
    bool overlaps = next != walk.walked_ranges.end() && next->first < end;
    // With sectors 20 to 21 walked, stored as 20 and 22, a folder starting at 21 is caught here
    // because 22 is greater than 21.
    if (next != walk.walked_ranges.begin() && std::prev(next)->second > first_sector)
        overlaps = true;
    if (overlaps) {
        // Setting damage ends the whole walk, not just this folder: the callers up the recursion
        // test it before their next record.
        walk.damage = fmt::format("its folders overlap at sector {}", first_sector);
        return false;
    }
    walk.walked_ranges.emplace(first_sector, end);
    return true;
}

} // namespace

// Adds the files of this folder and, depth first, of those below it to walk.list. The IsoWalk is
// shared by the whole recursion, so the record limit, the seen paths and the claimed sectors hold
// for the image and not for one folder.
void walk_iso_directory(const DiscImage& image, std::uint64_t first_sector, std::uint64_t size,
                        const std::string& prefix, unsigned depth, IsoWalk& walk) {
    // The claim stands last because it changes walk; a folder that is empty or comes after damage
    // must claim nothing.
    if (walk.damage || size == 0 || !claim_folder_range(image, first_sector, size, walk))
        return;
    // The folder is read a run of sectors at a time; bytes holds what is not parsed yet, from
    // the extent offset held_from on, and offset is where the next record starts.
    std::vector<std::uint8_t> bytes;
    std::uint64_t held_from = 0;
    std::uint64_t offset = 0;
    bool done = false;
    std::optional<ContinuedFile> continued;

    auto take_record = [&](std::span<const std::uint8_t> record) {
        // A record too short to hold a name also breaks a chain of continued records, so the
        // pending file is listed.
        if (record.size() < min_record_length)
            return finish_continued(continued, walk);
        // Byte 32 holds the length of the name, which starts at byte 33. The next test keeps the
        // name within the record.
        std::size_t name_length = record[32];
        if (33 + name_length > record.size())
            return finish_continued(continued, walk);
        auto name_bytes = record.subspan(33, name_length);
        auto [sector, data_length] = parse_extent(record);
        std::uint8_t flags = record[25];
        bool folder = (flags & 0x02) != 0;
        bool more_follow = (flags & 0x80) != 0;
        // A record continues the pending file only if it is no folder and has the same raw name.
        // The sizes add up, and the first part without the flag completes the file.
        if (continued && !folder &&
            std::equal(name_bytes.begin(), name_bytes.end(), continued->identifier.begin(),
                       continued->identifier.end())) {
            continued->entry.extents.push_back({sector, data_length});
            continued->entry.size += data_length;
            if (!more_follow)
                finish_continued(continued, walk);
            return;
        }
        // Any other record ends the chain, so the pending file goes into the list before this one
        // is handled.
        finish_continued(continued, walk);
        // The one-byte names 0 and 1 stand for the folder itself and its parent; following them
        // would lead back up the tree.
        if (name_length == 1 && (name_bytes[0] == 0 || name_bytes[0] == 1))
            return;
        std::string name = iso_name(name_bytes);
        // A separator or colon inside a name would change the shape of the path built from it
        // below.
        if (name.empty() || name == ".." || name.find_first_of("/:\\") != std::string::npos)
            return;
        std::string path = prefix.empty() ? name : fmt::format("{}/{}", prefix, name);
        // ISO 9660 lists the highest version of a name first; older ones never replace it.
        if (!walk.seen_paths.insert(path).second)
            return;
        if (folder) {
            // The root has depth 0. Folders below the limit are not entered, which bounds the
            // recursion.
            if (depth < iso_max_depth)
                walk_iso_directory(image, sector, data_length, path, depth + 1, walk);
            return;
        }
        // A file with a single record keeps its extents empty; file_extents then derives the one
        // extent from the entry's sector and size.
        IsoEntry entry{std::move(path), sector, data_length};
        if (!more_follow) {
            walk.list.push_back(std::move(entry));
            return;
        }
        // Once a file has several records, its first extent must be in the list too, because the
        // readers then go by the extents alone.
        entry.extents.push_back({sector, data_length});
        continued = ContinuedFile{{name_bytes.begin(), name_bytes.end()}, std::move(entry)};
    };

    // Handles the complete records held in bytes and leaves an incomplete one for the next run.
    auto parse = [&] {
        std::uint64_t held_to = held_from + bytes.size();
        while (!done) {
            // Damage found in a subfolder, the record limit or fewer than 34 bytes left in the
            // folder each end it.
            if (walk.damage || walk.records >= iso_max_entries ||
                !(size > 33 && offset + min_record_length <= size)) {
                done = true;
                break;
            }
            // Skipping padding can carry offset up to or past the held bytes; parsing then goes on
            // with the next run.
            if (offset >= held_to)
                break;
            std::uint8_t record_length = bytes[offset - held_from];
            if (record_length == 0) {
                // Records never cross a sector; the rest of this one is padding.
                offset = (offset / iso_sector_size + 1) * iso_sector_size;
                continue;
            }
            // A record that claims to go beyond the folder is cut at its end, and take_record
            // decides whether enough is left.
            std::uint64_t end = std::min(offset + record_length, size);
            if (end > held_to)
                break; // the rest of the record comes with the next run
            ++walk.records;
            // The span points into bytes, which must not change while take_record uses it.
            // Subfolders have their own buffer, and the erase below waits for the end of the loop.
            std::span<const std::uint8_t> record(bytes.data() + (offset - held_from),
                                                 static_cast<std::size_t>(end - offset));
            offset = end;
            take_record(record);
        }
        // Limited to held_to because offset may lie past it. Dropping the parsed bytes and moving
        // held_from by the same amount keeps offset - held_from a valid index.
        auto parsed = static_cast<std::size_t>(std::min(offset, held_to) - held_from);
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(parsed));
        held_from += parsed;
    };

    // A read error ends the folder where it stands.
    (void)read_user_data(image, first_sector, size, [&](std::span<const std::uint8_t> run) {
        // read_user_data has no early stop, so after the end of parsing the remaining runs are
        // read and ignored.
        if (done)
            return;
        bytes.insert(bytes.end(), run.begin(), run.end());
        parse();
    });
    // A file still waiting for a further record at the folder's end is listed with what it has.
    finish_continued(continued, walk);
}

std::variant<std::vector<IsoEntry>, std::string> list_image_files_checked(const DiscImage& image) {
    std::vector<IsoEntry> list;
    auto read = read_extent(image, volume_descriptor_sector, iso_sector_size);
    auto* descriptor = std::get_if<std::vector<std::uint8_t>>(&read);
    // An unreadable descriptor gives an empty list; only damage found by the walk is reported as
    // an error.
    if (!descriptor)
        return list;
    auto root =
        std::span<const std::uint8_t>(*descriptor).subspan(root_record_offset, min_record_length);
    auto [sector, size] = parse_extent(root);
    // The walk fills this list through the IsoWalk. When damage is found, the part already listed
    // is not returned.
    IsoWalk walk{list};
    walk_iso_directory(image, sector, size, "", 0, walk);
    if (walk.damage)
        return std::move(*walk.damage);
    return list;
}

// For callers that need no reason: a damaged image and one without files both give an empty list.
std::vector<IsoEntry> list_image_files(const DiscImage& image) {
    auto listed = list_image_files_checked(image);
    if (auto* files = std::get_if<std::vector<IsoEntry>>(&listed))
        return std::move(*files);
    return {};
}

std::vector<Extent> file_extents(const IsoEntry& entry) {
    if (entry.extents.empty())
        return {{entry.lba, entry.size}};
    return entry.extents;
}

std::variant<std::vector<std::uint8_t>, std::string> read_image_file_range(const DiscImage& image,
                                                                           const IsoEntry& entry,
                                                                           std::uint64_t offset,
                                                                           std::uint64_t size) {
    std::vector<std::uint8_t> bytes;
    // Cuts the range to the file. An offset at or past the end gives an empty result and no error.
    size = offset < entry.size ? std::min(size, entry.size - offset) : 0;
    // Reserve no more than the image can hold: a lying length fails on the size check.
    bytes.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(size, image.file_size.value_or(1 << 20))));
    std::uint64_t extent_start = 0;
    for (const auto& extent : file_extents(entry)) {
        if (size == 0)
            break;
        std::uint64_t extent_end = extent_start + extent.size;
        if (offset < extent_end) {
            // offset can't lie before extent_start, since each extent read moves it to that
            // extent's end. With extents of 4096 and 1000 bytes, 200 bytes from 4000 take 96 from
            // the first, then 104 from the start of the second.
            std::uint64_t within = offset - extent_start;
            std::uint64_t count = std::min(extent.size - within, size);
            // The bytes before offset in its first sector are read and dropped.
            std::uint64_t skip = within % iso_sector_size;
            // Reading starts at a sector boundary, so the skipped bytes are added to the length.
            // For position 4000 that is sector 1 of the extent with 1952 bytes to drop.
            auto error =
                read_user_data(image, extent.first_sector + within / iso_sector_size, skip + count,
                               [&](std::span<const std::uint8_t> run) {
                                   auto dropped = static_cast<std::size_t>(
                                       std::min<std::uint64_t>(skip, run.size()));
                                   // skip is used up by the first run, so later runs are appended
                                   // whole.
                                   skip -= dropped;
                                   bytes.insert(bytes.end(), run.begin() + dropped, run.end());
                               });
            if (error)
                return *error;
            offset += count;
            size -= count;
        }
        extent_start = extent_end;
    }
    return bytes;
}

std::variant<std::vector<std::uint8_t>, std::string> read_image_file(const DiscImage& image,
                                                                     const IsoEntry& entry) {
    return read_image_file_range(image, entry, 0, entry.size);
}

ImageFileStream::ImageFileStream(const DiscImage& image, IsoEntry entry)
    : m_image(image), m_entry(std::move(entry)) {}

// Delivers at most the rest of one sector per call, so callers must repeat until it returns zero,
// which means the end of the file or an empty buffer.
std::variant<std::size_t, std::string> ImageFileStream::read(std::span<std::uint8_t> buffer) {
    if (m_position >= m_entry.size || buffer.empty())
        return std::size_t{0};
    // Stands for a file without listed extents; otherwise the loop replaces it with the extent
    // that holds the position.
    Extent extent{m_entry.lba, m_entry.size};
    std::uint64_t extent_start = 0;
    for (const auto& candidate : m_entry.extents) {
        if (m_position < extent_start + candidate.size) {
            extent = candidate;
            break;
        }
        extent_start += candidate.size;
    }
    std::uint64_t in_extent = m_position - extent_start;
    std::uint64_t sector = extent.first_sector + in_extent / iso_sector_size;
    std::uint64_t within = in_extent % iso_sector_size;
    // The smallest of the sector's rest, the buffer and the extent's rest. At position 5000 of a
    // large extent, 904 bytes into its third sector, at most 1144 bytes are copied.
    std::uint64_t count =
        std::min<std::uint64_t>({iso_sector_size - within, buffer.size(), extent.size - in_extent});
    std::array<std::uint8_t, iso_sector_size> user{};
    // Reads just the user bytes, so the last sector of a raw image may lack its trailer here too.
    auto got = m_image.file.read_at(sector * m_image.sector_size + m_image.user_offset, user);
    if (auto* error = std::get_if<std::string>(&got))
        return *error;
    if (std::get<std::size_t>(got) < iso_sector_size)
        return fmt::format("the image ends inside sector {}", sector);
    std::memcpy(buffer.data(), user.data() + within, static_cast<std::size_t>(count));
    // The position moves only after success, so a failed read can be repeated from the same place.
    m_position += count;
    return static_cast<std::size_t>(count);
}

// Positions past the end are accepted, and read then returns zero. A failed seek leaves the
// position as it was.
std::variant<std::uint64_t, std::string> ImageFileStream::seek(std::int64_t offset, SeekFrom from) {
    std::int64_t base = 0;
    if (from == SeekFrom::End)
        base = static_cast<std::int64_t>(m_entry.size);
    else if (from == SeekFrom::Current)
        base = static_cast<std::int64_t>(m_position);
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        return std::string("invalid seek to a negative or overflowing position");
    m_position = static_cast<std::uint64_t>(target);
    return m_position;
}

ImageFileStream image_file_stream(const DiscImage& image, const IsoEntry& entry) {
    return ImageFileStream(image, entry);
}

std::string decode_latin1_name(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::uint8_t byte : bytes) {
        if (byte < 0x80) {
            text.push_back(static_cast<char>(byte));
            continue;
        }
        // Latin-1 values equal their Unicode code points, so those from 0x80 up need exactly two
        // UTF-8 bytes: 0xE9 becomes C3 A9.
        text.push_back(static_cast<char>(0xC0 | byte >> 6));
        text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
    return text;
}

// Finds out by creating a file and removing it again, since permissions alone don't show that a
// medium is read-only.
bool folder_is_writable(const std::filesystem::path& folder) {
    auto probe = folder / ".recomp-write-test";
    if (!sys::create_probe_file(probe))
        return false;
    sys::remove_file_no_follow(probe);
    return true;
}

std::optional<char> drive_root_letter(std::string_view path) {
    if (path.substr(0, 4) == "\\\\?\\")
        path.remove_prefix(4);
    if (path.size() < 2 || path[1] != ':')
        return std::nullopt;
    char letter = path[0];
    if (!((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z')))
        return std::nullopt;
    for (char c : path.substr(2)) {
        if (c != '\\' && c != '/')
            return std::nullopt;
    }
    return letter;
}

std::optional<std::string> cd_drive_device(const std::filesystem::path& path) {
    auto device = sys::cd_root_device(path, drive_root_letter(path_text(path)));
    if (!device)
        return std::nullopt;
    // The device counts only if it holds a readable image, which is tried by opening it.
    if (!std::holds_alternative<DiscImage>(open_disc_image(path_from_text(*device))))
        return std::nullopt;
    return device;
}

std::optional<std::string> read_only_folder_device(const std::filesystem::path& path) {
    std::error_code error;
    // The write test runs only on an existing folder. A folder that can be written to is not taken
    // for a mounted disc.
    if (!std::filesystem::is_directory(path, error) || folder_is_writable(path))
        return std::nullopt;
    return cd_drive_device(path);
}

std::optional<std::filesystem::path> find_image_in_folder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> candidates;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const auto& path = it->path();
        // Opening each candidate drops files that merely have a fitting extension, such as a .bin
        // of some other kind.
        if (is_disc_image(path) && std::holds_alternative<DiscImage>(open_disc_image(path)))
            candidates.push_back(path);
    }
    std::sort(candidates.begin(), candidates.end());
    // A sheet and its data file are both candidates, so game.cue beside game.bin makes two.
    // Looking for sheets first settles that case, with .cue ahead of .ccd.
    for (std::string_view wanted : {"cue", "ccd"}) {
        for (const auto& candidate : candidates) {
            if (lower_extension(candidate) == wanted)
                return candidate;
        }
    }
    // Without a sheet, several images leave no ground for a choice, so only a single one is taken.
    if (candidates.size() == 1)
        return candidates.front();
    return std::nullopt;
}

} // namespace recomp::disc
