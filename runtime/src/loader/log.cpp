#include "loader/log.h"

#include "host/launcher/program_paths.h"

#include <fmt/format.h>
#include <mutex>
#include <span>

namespace recomp {

namespace {

#ifdef _WIN32
constexpr char const* operating_system = "windows";
#else
constexpr char const* operating_system = "linux";
#endif
constexpr char const* architecture = "x86_64";

struct LogState {
    std::mutex mutex;
    std::optional<sys::HostFile> file;
};

LogState& log_state() {
    // Never destroyed: threads may still log while the process exits.
    static auto* state = new LogState;
    return *state;
}

// Kept apart from the log state so that reading it never waits for a write.
struct LogPath {
    std::mutex mutex;
    std::optional<std::filesystem::path> path;
};

LogPath& recorded_path() {
    static auto* path = new LogPath;
    return *path;
}

} // namespace

std::optional<std::pair<std::filesystem::path, sys::HostFile>>
rotate_log(std::filesystem::path const& folder) {
    auto stem = program_stem();
    auto path = sys::join_name(folder, sys::host_name_from_utf8(stem + ".log"));
    auto info = sys::path_info(path);
    auto creation = sys::Creation::CreateAlways;
    if (auto* found = std::get_if<sys::PathInfo>(&info); found && !found->is_folder) {
        auto previous = sys::join_name(folder, sys::host_name_from_utf8(stem + "-previous.log"));
        // The rename replaces the previous log in one step, so that a failed one loses neither
        // log; this run's lines then follow the last run's in the same file.
        if (sys::rename_replacing(path, previous))
            creation = sys::Creation::OpenAlways;
    }
    auto opened = sys::HostFile::open(path, sys::Access::ReadWrite, creation);
    auto* file = std::get_if<sys::HostFile>(&opened);
    if (!file)
        return std::nullopt;
    if (creation == sys::Creation::OpenAlways &&
        std::holds_alternative<sys::FileError>(file->seek(sys::SeekOrigin::End, 0)))
        return std::nullopt;
    return std::pair{std::move(path), std::move(*file)};
}

void open_log(std::string_view title, std::string_view version, ProgramDescriptor const& program) {
    std::optional<std::pair<std::filesystem::path, sys::HostFile>> log;
    if (auto folder = program_folder())
        log = rotate_log(*folder);
    if (!log) {
        if (auto folder = xdg_settings_folder(program.title))
            log = rotate_log(*folder);
    }
    if (log) {
        auto& recorded = recorded_path();
        {
            std::lock_guard lock(recorded.mutex);
            if (!recorded.path)
                recorded.path = log->first;
        }
        auto& state = log_state();
        std::lock_guard lock(state.mutex);
        state.file = std::move(log->second);
    }
    log_line(fmt::format("{} {}, on {} {}", title, version, operating_system, architecture));
}

void log_line(std::string_view text) {
    auto& state = log_state();
    std::unique_lock lock(state.mutex, std::try_to_lock);
    if (!lock.owns_lock() || !state.file)
        return;
    auto line = fmt::format("{}\n", text);
    std::span<uint8_t const> rest(reinterpret_cast<uint8_t const*>(line.data()), line.size());
    while (!rest.empty()) {
        auto written = state.file->write(rest);
        auto* count = std::get_if<std::size_t>(&written);
        // A failed write drops the rest of this line; the next line is tried again.
        if (!count || *count == 0)
            return;
        rest = rest.subspan(*count);
    }
}

std::optional<std::filesystem::path> log_path() {
    auto& recorded = recorded_path();
    std::lock_guard lock(recorded.mutex);
    return recorded.path;
}

} // namespace recomp
