#include "sys/file_sync.h"

#include "sys/windows_error.h"

#include <windows.h>

namespace recomp::sys {

namespace {

// FlushFileBuffers needs write access. A folder opens as a handle only with backup semantics.
std::optional<std::string> flush(const std::filesystem::path& path, DWORD flags, bool folder) {
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // File systems such as FAT give no writable handle on a folder; they need no flush.
        if (folder && (error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_PARAMETER))
            return std::nullopt;
        return windows_error_text(error);
    }
    BOOL flushed = FlushFileBuffers(handle);
    DWORD error = flushed ? 0 : GetLastError();
    CloseHandle(handle);
    if (flushed || (folder && (error == ERROR_INVALID_FUNCTION || error == ERROR_ACCESS_DENIED ||
                               error == ERROR_INVALID_PARAMETER)))
        return std::nullopt;
    return windows_error_text(error);
}

} // namespace

std::optional<std::string> sync_file(const std::filesystem::path& path) {
    return flush(path, FILE_ATTRIBUTE_NORMAL, false);
}

std::optional<std::string> sync_folder(const std::filesystem::path& folder) {
    return flush(folder.empty() ? std::filesystem::path(L".") : folder, FILE_FLAG_BACKUP_SEMANTICS,
                 true);
}

} // namespace recomp::sys
