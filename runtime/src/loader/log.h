#pragma once

#include "loader/profile.h"
#include "sys/host_files.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

// The run's log: one plain-text file beside the program (or in the preference folder), one line
// per message, written at once so that it is complete however the process ends.
namespace recomp {

// Creates the log and writes its header "{title} {version}, on {os} {arch}". Called once by
// start-up; when no folder can hold a log, the run has none and log_line does nothing.
void open_log(std::string_view title, std::string_view version, ProgramDescriptor const& program);

// Moves an existing "{stem}.log" in the folder over "{stem}-previous.log" and creates a new, empty
// log there; none when it can't be created. When the move fails, both files stay as they are and
// the new lines are appended to the existing log.
std::optional<std::pair<std::filesystem::path, sys::HostFile>>
rotate_log(std::filesystem::path const& folder);

// Appends the text and a line feed in one write. Never waits: when another thread is writing,
// the line is dropped. Does nothing before open_log or without a log.
void log_line(std::string_view text);

// The log's path once it exists.
std::optional<std::filesystem::path> log_path();

} // namespace recomp
