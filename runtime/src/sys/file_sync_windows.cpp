#include "sys/file_sync.h"

#include <windows.h>

namespace recomp::sys {

namespace {

std::string error_text(DWORD error) {
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || !text)
        return "error " + std::to_string(error);
    while (length > 0 &&
           (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' '))
        --length;
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr,
                                    nullptr);
    std::string utf8(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), bytes, nullptr,
                            nullptr);
    LocalFree(text);
    return utf8;
}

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
        return error_text(error);
    }
    BOOL flushed = FlushFileBuffers(handle);
    DWORD error = flushed ? 0 : GetLastError();
    CloseHandle(handle);
    if (flushed || (folder && (error == ERROR_INVALID_FUNCTION || error == ERROR_ACCESS_DENIED ||
                               error == ERROR_INVALID_PARAMETER)))
        return std::nullopt;
    return error_text(error);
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
