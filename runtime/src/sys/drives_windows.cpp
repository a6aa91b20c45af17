/*
 * Reads disc images and drive volumes, writes new files and does small file chores through Win32
 * calls; failures of opening, reading and writing come back as the system's error text. An opened
 * ReadOnlyFile remembers whether it stands for a drive-letter device, and read_at uses that to
 * choose between reading straight into the caller's buffer and going through a sector-aligned
 * bounce buffer. Both routes end in read_plain, which gives an explicit offset with each request,
 * so reads don't depend on an earlier file position. A NewFile is instead written front to back,
 * and its close reports its own failure.
 */
#include "sys/drives.h"

#include "sys/windows_error.h"
#include <vector>

#include <windows.h>

namespace recomp::sys {

namespace {

constexpr std::uint64_t raw_sector = 2048;

// Takes exactly six characters, such as \\.\D: or //./d:. A trailing backslash makes seven and is
// refused, because that form names the volume's root folder, not the volume.
bool is_drive_letter_device(std::string_view path) {
    if (path.size() != 6)
        return false;
    bool backslashes = path.substr(0, 4) == "\\\\.\\";
    bool slashes = path.substr(0, 4) == "//./";
    char letter = path[4];
    bool is_letter = (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z');
    return (backslashes || slashes) && is_letter && path[5] == ':';
}

// True with done below size means the end was reached. False leaves the system's code in error,
// while done still counts what arrived before the failure.
bool read_plain(HANDLE handle, std::uint64_t offset, std::uint8_t* data, std::size_t size,
                std::size_t& done, DWORD& error) {
    done = 0;
    while (done < size) {
        OVERLAPPED where{};
        // The position travels in two 32-bit halves: 0x100000800 becomes Offset 0x800 and
        // OffsetHigh 1.
        std::uint64_t at = offset + done;
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        // ReadFile counts in a DWORD, hence the cap of 1 GiB. That is a multiple of 2048, so after
        // a full chunk a volume read is still at a sector boundary.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(handle, data + done, chunk, &got, &where)) {
            error = GetLastError();
            // With an explicit offset, a read at or past the end fails with this code instead of
            // giving zero bytes, so it counts as a normal end.
            if (error == ERROR_HANDLE_EOF)
                return true;
            return false;
        }
        if (got == 0)
            return true;
        done += got;
    }
    return true;
}

} // namespace

std::variant<ReadOnlyFile, std::string> ReadOnlyFile::open(const std::filesystem::path& path) {
    std::wstring name = path.wstring();
    bool device = false;
    if (name.size() == 6) {
        std::string narrow(name.begin(), name.end());
        device = is_drive_letter_device(narrow);
        // Both accepted spellings open under the backslash form: //./D: keeps "D:" and becomes
        // \\.\D:.
        if (device)
            name = L"\\\\.\\" + name.substr(4);
    }
    // Sharing for writing lets the open succeed while another program already has the file or
    // volume open for writing.
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return windows_error_text(GetLastError());
    ReadOnlyFile file;
    file.m_file = OwnedHandle(handle);
    file.m_whole_sectors = device;
    return file;
}

std::variant<ReadOnlyFile, std::string>
ReadOnlyFile::open_regular(const std::filesystem::path& path) {
    static constexpr const char* not_regular = "it isn't a regular file";
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return windows_error_text(GetLastError());
    // Tested before the open so that a folder gets this message; CreateFileW without backup
    // semantics would only report denied access.
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
        return std::string(not_regular);
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return windows_error_text(GetLastError());
    // A pipe or a console is a handle too; only a file on a disk is an image.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        // No OwnedHandle holds the handle yet, so this path must close it by hand.
        CloseHandle(handle);
        return std::string(not_regular);
    }
    ReadOnlyFile file;
    file.m_file = OwnedHandle(handle);
    return file;
}

// Answers how many bytes reached the buffer: fewer than asked when the end comes first, 0 at or
// past it. If a later chunk fails, the caller gets the error text and not the partial count.
std::variant<std::size_t, std::string> ReadOnlyFile::read_at(std::uint64_t offset,
                                                             std::span<std::uint8_t> buffer) const {
    std::size_t done = 0;
    DWORD error = 0;
    if (!m_whole_sectors) {
        if (!read_plain(m_file.get(), offset, buffer.data(), buffer.size(), done, error))
            return windows_error_text(error);
        return done;
    }
    // A volume handle reads whole sectors at sector offsets into sector-aligned memory.
    std::uint64_t first = offset / raw_sector * raw_sector;
    std::uint64_t end = offset + buffer.size();
    // The range grows outwards to whole sectors: offset 2000 with 100 bytes gives first 0, end
    // 2100, last 4096, so 4096 bytes are read and the first 2000 skipped.
    std::uint64_t last = (end + raw_sector - 1) / raw_sector * raw_sector;
    std::size_t span = static_cast<std::size_t>(last - first);
    // VirtualAlloc returns page-aligned memory but refuses a size of zero, which an empty buffer
    // at a sector boundary would ask for; one sector is allocated then.
    auto* bounce = static_cast<std::uint8_t*>(
        VirtualAlloc(nullptr, span ? span : raw_sector, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!bounce)
        return windows_error_text(GetLastError());
    bool ok = read_plain(m_file.get(), first, bounce, span, done, error);
    std::size_t skip = static_cast<std::size_t>(offset - first);
    // done counts from first, not from offset. If the read above stopped after 2048 bytes, 48
    // would be useful; if it stopped before skip, none, and the test keeps the unsigned
    // subtraction from wrapping.
    std::size_t useful = done > skip ? std::min(done - skip, buffer.size()) : 0;
    if (ok && useful > 0)
        std::copy(bounce + skip, bounce + skip + useful, buffer.data());
    // Freed before either return; the read's error code is already saved, so this call can't
    // overwrite it.
    VirtualFree(bounce, 0, MEM_RELEASE);
    if (!ok)
        return windows_error_text(error);
    return useful;
}

bool ReadOnlyFile::is_open() const {
    return m_file.is_open();
}

std::optional<std::uint64_t> file_size(const ReadOnlyFile& file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.m_file.get(), &size))
        return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::variant<NewFile, std::string> NewFile::create(const std::filesystem::path& path) {
    // Share mode 0 keeps others from opening the file while this handle is open.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return windows_error_text(GetLastError());
    NewFile file;
    file.m_file = OwnedHandle(handle);
    return file;
}

// Continues at the handle's current position, so successive calls lay their bytes end to end.
// After a failure, part of the bytes may already be in the file.
std::optional<std::string> NewFile::write(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD put = 0;
        if (!WriteFile(m_file.get(), bytes.data() + done, chunk, &put, nullptr))
            return windows_error_text(GetLastError());
        done += put;
    }
    return std::nullopt;
}

std::optional<std::string> NewFile::close() {
    if (!m_file.close())
        return windows_error_text(GetLastError());
    return std::nullopt;
}

bool is_cd_device_path(std::string_view path) {
    return is_drive_letter_device(path);
}

// The drive letter alone decides here; the path is ignored.
std::optional<std::string> cd_root_device(const std::filesystem::path&,
                                          std::optional<char> drive_letter) {
    if (!drive_letter)
        return std::nullopt;
    // GetDriveTypeW wants the root folder with its backslash, as in D:\, while the device name
    // returned below must end at the colon to pass is_cd_device_path.
    wchar_t root[] = {static_cast<wchar_t>(*drive_letter), L':', L'\\', 0};
    if (GetDriveTypeW(root) != DRIVE_CDROM)
        return std::nullopt;
    return std::string("\\\\.\\") + *drive_letter + ":";
}

// Leaves an empty file behind on success. If the old file can't be removed, CREATE_NEW fails on it
// and the answer is false, so the removal needs no result of its own.
bool create_probe_file(const std::filesystem::path& path) {
    remove_file_no_follow(path);
    // CREATE_NEW never opens what is already there, link or not.
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(handle);
    return true;
}

void remove_file_no_follow(const std::filesystem::path& path) {
    // DeleteFileW removes a symbolic link itself, never its target.
    DeleteFileW(path.c_str());
}

std::optional<std::string> copy_file_contents(const std::filesystem::path& from,
                                              const std::filesystem::path& to) {
    // FALSE lets the copy overwrite an existing target.
    if (!CopyFileW(from.c_str(), to.c_str(), FALSE))
        return windows_error_text(GetLastError());
    return std::nullopt;
}

} // namespace recomp::sys
