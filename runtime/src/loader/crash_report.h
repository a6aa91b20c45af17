#pragma once

#include "sys/fatal.h"

#include <filesystem>
#include <string>
#include <string_view>

// What a fatal error leaves behind for the player: the text on standard error (and in a box
// outside scripted and headless runs), the text with a backtrace in the log, and
// "recomp-crash.log" in the current folder.
namespace recomp {

// Makes the crash report the process's fatal-error handler, with the game's title.
void install_crash_report(std::string_view title);

// The handler's body, on the failing thread.
void report_crash(std::string_view title, sys::FatalError const& error);

// "{title} stopped with an error:\n\n{description}".
std::string crash_text(std::string_view title, sys::FatalError const& error);

// Unicode white space only (the empty text too).
bool is_blank_text(std::string_view text);

// A path as UTF-8 text.
std::string path_text(std::filesystem::path const& path);

// UTF-8 text as a path.
std::filesystem::path path_from_text(std::string_view text);

// A scripted run (RECOMP_SCRIPT holds more than white space) or RECOMP_HEADLESS present.
bool is_headless();

} // namespace recomp
