/*
 * Reports a fatal error in the log, in a crash file and to the user, in that order. The handler is
 * passed just the error, so the title waits in a shared variable set at install time. The text
 * helpers convert between paths and UTF-8 and decide whether a script setting counts as blank.
 */
#include "loader/crash_report.h"

#include "host/video/error_box.h"
#include "loader/log.h"
#include "sys/platform.h"

#include <algorithm>
#include <cstdio>
#include <fmt/format.h>
#include <fstream>

namespace recomp {

namespace {

// Set once on the first thread before any other thread exists; profile texts live for the
// process.
std::string_view installed_title;

void crash_handler(sys::FatalError const& error) {
    report_crash(installed_title, error);
}

} // namespace

std::string path_text(std::filesystem::path const& path) {
    auto text = path.u8string();
    std::string raw(text.begin(), text.end());
    // Valid text is returned unchanged; other text goes through UTF-16 and back.
    if (!sys::is_valid_utf8(raw))
        raw = sys::utf16_to_utf8(sys::utf8_to_utf16(raw));
    return raw;
}

std::filesystem::path path_from_text(std::string_view text) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<char8_t const*>(text.data()), text.size()));
}

bool is_blank_text(std::string_view text) {
    std::u16string wide = sys::utf8_to_utf16(text);
    return std::all_of(wide.begin(), wide.end(), [](char16_t c) { return sys::is_white_space(c); });
}

void install_crash_report(std::string_view title) {
    // The title is stored before the handler is registered, so a crash right afterwards already
    // finds it.
    installed_title = title;
    sys::set_fatal_handler(crash_handler);
}

std::string crash_text(std::string_view title, sys::FatalError const& error) {
    return fmt::format("{} stopped with an error:\n\n{}", title, error.description());
}

bool is_headless() {
    // Presence alone counts, so even a value of "0" makes the run headless.
    if (sys::get_environment("RECOMP_HEADLESS"))
        return true;
    auto script = sys::get_environment("RECOMP_SCRIPT");
    return script && sys::is_valid_utf8(*script) && !is_blank_text(*script);
}

void report_crash(std::string_view title, sys::FatalError const& error) {
    std::string text = crash_text(title, error);
    std::string backtrace = sys::backtrace_text();
    log_line(fmt::format("\n{}\n\nbacktrace:\n{}", text, backtrace));

    {
        // Truncating replaces the report of an earlier crash.
        std::ofstream file("recomp-crash.log", std::ios::binary | std::ios::trunc);
        if (file)
            file.write(text.data(), std::streamsize(text.size()));
    }

    std::string shown = text;
    // The log's path is added to the shown text alone, after the log and the file are written.
    if (auto path = log_path())
        shown = fmt::format("{}\n\nPlease send this file with your report:\n{}", text,
                            path_text(*path));

    if (is_headless()) {
        std::string line = fmt::format("{}\n", shown);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        // Returning here keeps an unattended run from waiting on a box.
        return;
    }
    show_error_box(title, shown);
}

} // namespace recomp
