/*
 * Carries out the guest's file and folder operations with the wide-character Win32 calls and
 * reports failures as FileError. HostFile holds one open handle, made by HostFile::open, while the
 * free functions work on paths and close the handles they open. Failures travel through
 * GetLastError, which has to be read before a later call replaces it. Names cross between UTF-16
 * and UTF-8 in utf8_from_wide and host_name_from_utf8, and identity_of supplies the file
 * identities that copy_file compares before it copies.
 */
#include "sys/host_files.h"

#include <windows.h>

namespace recomp::sys {

namespace {

FileError error_from_win32(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
        return FileError::NotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
        return FileError::PathNotFound;
    case ERROR_ACCESS_DENIED:
    // A file that another program has opened without sharing counts as a denied access.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return FileError::AccessDenied;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return FileError::Exists;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return FileError::DiskFull;
    case ERROR_DIR_NOT_EMPTY:
        return FileError::NotEmpty;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
        return FileError::Invalid;
    default:
        return FileError::Other;
    }
}

FileError last_file_error() {
    return error_from_win32(GetLastError());
}

// The first call only measures and the second fills the buffer. The length is passed explicitly,
// so size counts no terminator: a lone "é" is one UTF-16 unit and gives 2 bytes.
std::string utf8_from_wide(const std::wstring& wide) {
    // The conversion call treats a length of zero as an error, so empty text is answered here.
    if (wide.empty())
        return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                   0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                        nullptr, nullptr);
    return text;
}

std::optional<FileIdentity> identity_of(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    // The volume serial number and the 64-bit file index together name the file. The index comes
    // in halves: high 1 and low 5 make 0x100000005.
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
                            info.nFileIndexLow};
}

} // namespace

bool HostFile::is_open() const {
    return m_file.is_open();
}

std::variant<HostFile, FileError> HostFile::open(const std::filesystem::path& path, Access access,
                                                 Creation creation) {
    DWORD disposition = OPEN_EXISTING;
    switch (creation) {
    case Creation::OpenExisting:
        disposition = OPEN_EXISTING;
        break;
    case Creation::CreateNew:
        disposition = CREATE_NEW;
        break;
    case Creation::CreateAlways:
        disposition = CREATE_ALWAYS;
        break;
    case Creation::OpenAlways:
        disposition = OPEN_ALWAYS;
        break;
    case Creation::TruncateExisting:
        disposition = TRUNCATE_EXISTING;
        break;
    }
    DWORD desired = GENERIC_READ | (access == Access::ReadWrite ? GENERIC_WRITE : 0);
    // Sharing everything lets the same file be opened again, renamed or deleted while this handle
    // is open. A folder can't be opened with these flags and fails as a denied access.
    HANDLE handle =
        CreateFileW(path.c_str(), desired, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Failure is INVALID_HANDLE_VALUE, not the null that OwnedHandle takes for "not open", so it
    // must be caught before the handle is wrapped.
    if (handle == INVALID_HANDLE_VALUE)
        return last_file_error();
    // Turns away devices such as the console or NUL, which CreateFileW opens by name like files.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return FileError::AccessDenied;
    }
    HostFile file;
    // From here the OwnedHandle closes the handle.
    file.m_file = OwnedHandle(handle);
    return file;
}

std::variant<std::size_t, FileError> HostFile::read(std::span<std::uint8_t> buffer) {
    // ReadFile counts in 32 bits, so one call asks for at most 0x40000000 bytes (1 GiB). A 3 GiB
    // buffer is filled only in part, and the returned count says how far.
    DWORD wanted = buffer.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(buffer.size());
    DWORD done = 0;
    if (!ReadFile(m_file.get(), buffer.data(), wanted, &done, nullptr))
        return last_file_error();
    // A count of 0 for a non-empty buffer means the end of the file.
    return static_cast<std::size_t>(done);
}

std::variant<std::size_t, FileError> HostFile::write(std::span<const std::uint8_t> bytes) {
    // Capped as in read, so the caller has to compare the returned count with what it passed and
    // write the rest.
    DWORD wanted = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD done = 0;
    if (!WriteFile(m_file.get(), bytes.data(), wanted, &done, nullptr))
        return last_file_error();
    return static_cast<std::size_t>(done);
}

std::variant<std::uint64_t, FileError> HostFile::seek(SeekOrigin origin, std::int64_t offset) {
    DWORD method = origin == SeekOrigin::Start     ? FILE_BEGIN
                   : origin == SeekOrigin::Current ? FILE_CURRENT
                                                   : FILE_END;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER position;
    // A position before the start fails with ERROR_NEGATIVE_SEEK and becomes Invalid; one past the
    // end is accepted without growing the file.
    if (!SetFilePointerEx(m_file.get(), distance, &position, method))
        return last_file_error();
    return static_cast<std::uint64_t>(position.QuadPart);
}

std::optional<std::uint64_t> HostFile::length() const {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(m_file.get(), &size))
        return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

// SetEndOfFile cuts or extends the file at the current position, so the position is moved there
// and then put back. With the position at 100 and a length of 4096, it goes to 4096, the end is
// set, and it returns to 100.
std::optional<FileError> HostFile::set_length(std::uint64_t length) {
    // QuadPart is signed; a larger length would become a negative position.
    if (length > static_cast<std::uint64_t>(INT64_MAX))
        return FileError::Invalid;
    LARGE_INTEGER current{};
    LARGE_INTEGER zero{};
    // Moving by zero from the current position changes nothing and reports where it is.
    if (!SetFilePointerEx(m_file.get(), zero, &current, FILE_CURRENT))
        return last_file_error();
    LARGE_INTEGER target;
    target.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFilePointerEx(m_file.get(), target, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(m_file.get())) {
        // Read before the position is restored, since that call may replace the last error.
        FileError error = last_file_error();
        SetFilePointerEx(m_file.get(), current, nullptr, FILE_BEGIN);
        return error;
    }
    SetFilePointerEx(m_file.get(), current, nullptr, FILE_BEGIN);
    return std::nullopt;
}

std::optional<FileIdentity> HostFile::identity() const {
    return identity_of(m_file.get());
}

// Returns nullopt when the folder can't be searched and an empty list when the search finds
// nothing.
std::optional<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder) {
    auto pattern = join_name(folder, L"*");
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(pattern.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
        // No match at all is an empty folder, not a failure. The root of an empty drive answers
        // this way, as it has no "." or ".." entries.
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            return std::vector<FolderEntry>{};
        return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    do {
        std::wstring raw = data.cFileName;
        // In a do-while loop, continue goes to the condition, so FindNextFileW still moves on to
        // the next entry.
        if (raw == L"." || raw == L"..")
            continue;
        FolderEntry row;
        row.raw_name = std::filesystem::path(raw);
        row.name = utf8_from_wide(raw);
        // The search delivers the details together with the name, so no second lookup can fail.
        row.details_read = true;
        row.is_folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // dwReserved0 holds the reparse tag only when the attribute is set, so the attribute is
        // tested first. Name surrogates are tags that stand for another place, such as symbolic
        // links and junctions; files with other reparse tags aren't marked as links.
        row.is_link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                      IsReparseTagNameSurrogate(data.dwReserved0);
        // The high half counts units of 4 GiB: high 1 and low 0 make 4294967296 bytes.
        row.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        entries.push_back(std::move(row));
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return entries;
}

std::variant<PathInfo, FileError> path_info(const std::filesystem::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return last_file_error();
    PathInfo info;
    info.is_folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Windows gives the size fields no meaning for a folder, so 0 is reported.
    info.size = info.is_folder
                    ? 0
                    : (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return info;
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    // No access asked for: the details can be had even of a file another program holds.
    HANDLE handle =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    auto identity = identity_of(handle);
    CloseHandle(handle);
    return identity;
}

std::optional<FileError> delete_file(const std::filesystem::path& path) {
    // Windows refuses a folder here with ERROR_ACCESS_DENIED, which becomes AccessDenied.
    if (!DeleteFileW(path.c_str()))
        return last_file_error();
    return std::nullopt;
}

std::optional<FileError> create_folder(const std::filesystem::path& path) {
    if (!CreateDirectoryW(path.c_str(), nullptr))
        return last_file_error();
    return std::nullopt;
}

std::optional<FileError> remove_folder(const std::filesystem::path& path) {
    if (!RemoveDirectoryW(path.c_str()))
        return last_file_error();
    return std::nullopt;
}

std::optional<FileError> rename_no_replace(const std::filesystem::path& from,
                                           const std::filesystem::path& to) {
    // Without flags an existing target makes the move fail, and that becomes Exists. A file isn't
    // moved to another volume either, as that would need a copy.
    if (!MoveFileExW(from.c_str(), to.c_str(), 0))
        return last_file_error();
    return std::nullopt;
}

std::optional<FileError> rename_replacing(const std::filesystem::path& from,
                                          const std::filesystem::path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return last_file_error();
    return std::nullopt;
}

std::optional<FileError> copy_file(const std::filesystem::path& from,
                                   const std::filesystem::path& to, bool fail_if_exists) {
    // CopyFileW onto its own source empties it.
    auto source_identity = file_identity(from);
    // If the source can't be opened, there is no identity to compare and CopyFileW below reports
    // the error.
    if (source_identity && source_identity == file_identity(to))
        return FileError::SameFile;
    if (!CopyFileW(from.c_str(), to.c_str(), fail_if_exists ? TRUE : FALSE))
        return last_file_error();
    return std::nullopt;
}

// Writes a temporary file beside the target and moves it over the target only once it is complete,
// so a failed write leaves the old contents in place.
std::optional<FileError> replace_file_contents(const std::filesystem::path& path,
                                               std::span<const std::uint8_t> bytes) {
    auto temporary = path;
    temporary += L".tmp";
    // A share mode of 0 keeps others from opening the temporary file while it is being written.
    HANDLE handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return last_file_error();
    // The handle has to be closed before the deletion, because it shares nothing. The error passed
    // in was read before either call.
    auto fail = [&](FileError error) {
        CloseHandle(handle);
        DeleteFileW(temporary.c_str());
        return error;
    };
    std::span<const std::uint8_t> rest = bytes;
    while (!rest.empty()) {
        // WriteFile takes a 32-bit count, so larger contents go out in pieces of at most 1 GiB.
        DWORD wanted = rest.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(rest.size());
        DWORD done = 0;
        if (!WriteFile(handle, rest.data(), wanted, &done, nullptr))
            return fail(last_file_error());
        // Without progress the loop would never end.
        if (done == 0)
            return fail(FileError::DiskFull);
        rest = rest.subspan(done);
    }
    // The data has to be on the disk before the file takes over the target's name.
    if (!FlushFileBuffers(handle))
        return fail(last_file_error());
    // The move would fail with a sharing violation while this handle is open.
    CloseHandle(handle);
    // MOVEFILE_WRITE_THROUGH makes the call return only after the move has reached the disk.
    if (!MoveFileExW(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        FileError error = last_file_error();
        DeleteFileW(temporary.c_str());
        return error;
    }
    return std::nullopt;
}

std::string path_text(const std::filesystem::path& path) {
    return utf8_from_wide(path.native());
}

std::filesystem::path host_name_from_utf8(std::string_view name) {
    // As in utf8_from_wide, a length of zero would be an error for the conversion call.
    if (name.empty())
        return {};
    int size =
        MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(), size);
    return std::filesystem::path(wide);
}

} // namespace recomp::sys

namespace recomp::sys {

// Takes the wide path, so names outside the ANSI code page open too. Binary mode keeps line ends
// as they are. Null means failure.
std::FILE* open_c_stream_for_reading(const std::filesystem::path& path) {
    return _wfopen(path.c_str(), L"rb");
}

} // namespace recomp::sys
