/*
 * Checks kernel32 handlers for time, clocks and system information by placing input in guest
 * memory, calling a handler through k32 and reading the guest structures back. FILETIME conversion
 * is held against two calendars that share no code with the handler: a Python script up to the end
 * of the year 9999 and a day count written here for the years after it. The structure test takes
 * its offsets from a file of probe values, so an agreed mistake between handler and test is less
 * likely. It fills the larger buffers with 0x5A first, which makes bytes a handler skipped, or
 * wrote past the end, visible.
 */
#include "handler_fixture.h"

#include "host/kernel32/kernel32.h"

#include <cstdio>
#include <fmt/format.h>
#include <fstream>
#include <map>
#include <random>
#include <unistd.h>

namespace recomp {
namespace {

// Fixed guest addresses, 0x100 apart. The info buffer comes last because it takes the large
// structures: its longest fill, 400 bytes, ends at 0x00100390 and so leaves the two time buffers
// alone.
constexpr uint32_t filetime = 0x00100000;
constexpr uint32_t systemtime = 0x00100100;
constexpr uint32_t info = 0x00100200;

// The structure offsets of the mingw-w64 headers, in the order layout_probe.c lists them.
std::map<std::string, uint32_t> layouts() {
    // A name without a dot stands for the size of the whole structure, one with a dot for the
    // offset of that field. The values file holds bare numbers, so a name added here must go in at
    // the same position in the probe, or each later value lands under the wrong name.
    const char* names[] = {
        "WIN32_FIND_DATAA",
        "WIN32_FIND_DATAA.dwFileAttributes",
        "WIN32_FIND_DATAA.ftCreationTime",
        "WIN32_FIND_DATAA.nFileSizeHigh",
        "WIN32_FIND_DATAA.nFileSizeLow",
        "WIN32_FIND_DATAA.cFileName",
        "WIN32_FIND_DATAA.cAlternateFileName",
        "BY_HANDLE_FILE_INFORMATION",
        "BY_HANDLE_FILE_INFORMATION.dwFileAttributes",
        "BY_HANDLE_FILE_INFORMATION.nFileSizeHigh",
        "BY_HANDLE_FILE_INFORMATION.nFileSizeLow",
        "SYSTEMTIME",
        "SYSTEMTIME.wYear",
        "SYSTEMTIME.wMonth",
        "SYSTEMTIME.wDayOfWeek",
        "SYSTEMTIME.wDay",
        "SYSTEMTIME.wHour",
        "SYSTEMTIME.wMinute",
        "SYSTEMTIME.wSecond",
        "SYSTEMTIME.wMilliseconds",
        "OSVERSIONINFOA",
        "OSVERSIONINFOA.dwOSVersionInfoSize",
        "OSVERSIONINFOA.dwMajorVersion",
        "OSVERSIONINFOA.dwMinorVersion",
        "OSVERSIONINFOA.dwBuildNumber",
        "OSVERSIONINFOA.dwPlatformId",
        "OSVERSIONINFOA.szCSDVersion",
        "SYSTEM_INFO",
        "SYSTEM_INFO.wProcessorArchitecture",
        "SYSTEM_INFO.dwPageSize",
        "SYSTEM_INFO.lpMinimumApplicationAddress",
        "SYSTEM_INFO.lpMaximumApplicationAddress",
        "SYSTEM_INFO.dwActiveProcessorMask",
        "SYSTEM_INFO.dwNumberOfProcessors",
        "SYSTEM_INFO.dwProcessorType",
        "SYSTEM_INFO.dwAllocationGranularity",
        "SYSTEM_INFO.wProcessorLevel",
        "SYSTEM_INFO.wProcessorRevision",
        "MEMORYSTATUS",
        "MEMORYSTATUS.dwLength",
        "MEMORYSTATUS.dwMemoryLoad",
        "MEMORYSTATUS.dwTotalPhys",
        "MEMORYSTATUS.dwAvailVirtual",
        "TIME_ZONE_INFORMATION",
        "STARTUPINFOA",
        "STARTUPINFOA.cb",
        "CPINFO",
        "CPINFO.MaxCharSize",
        "CPINFO.DefaultChar",
        "CPINFO.LeadByte",
    };
    // Callers look values up with operator[], which inserts 0 for an unknown key. A misspelled
    // name in a test therefore reads offset 0 instead of failing at the lookup.
    std::map<std::string, uint32_t> values;
    std::ifstream in(LAYOUT_VALUES_FILE);
    for (const char* name : names) {
        uint32_t value = 0;
        // A missing file fails on the first read and a short one at its end. Both leave the map
        // smaller than the list, which the size check below reports.
        if (!(in >> value))
            break;
        values[name] = value;
    }
    EXPECT_EQ(values.size(), std::size(names)) << "the probe gave fewer values than it lists";
    return values;
}

class Time : public testing::HandlerTest {
protected:
    // Runs one FILETIME through the handler and collects the eight consecutive 16-bit words of the
    // SYSTEMTIME. The words go into CivilTime in guest order, where the day of the week comes
    // third, before the day of the month.
    kernel32::CivilTime system_time_of(uint64_t value) {
        write_u64(context, filetime, value);
        EXPECT_EQ(k32("FileTimeToSystemTime", {filetime, systemtime}), 1u);
        auto field = [&](uint32_t i) { return read_u16(context, systemtime + 2 * i); };
        return {field(0), field(1), field(2), field(3), field(4), field(5), field(6), field(7)};
    }
};

// Turns a time into text so that a failed comparison shows both dates in readable form.
std::string describe(const kernel32::CivilTime& t) {
    return fmt::format("{}-{}-{} ({}) {}:{}:{}.{}", t.year, t.month, t.day, t.day_of_week, t.hour,
                       t.minute, t.second, t.milliseconds);
}

// Sends the same values to the handler and to the Python oracle and compares the results field by
// field as text. The seed is fixed, so a failing value comes up again on the next run.
TEST_F(Time, FileTimesAgreeWithPythonsCalendar) {
    std::mt19937_64 random(99);
    // 9999-12-31 23:59:59.999 is the last instant python's datetime holds.
    constexpr uint64_t last = 2650467743999990000ull;
    // Edge cases: zero, the start of 1970 and the interval just before it, the start of 2000, the
    // last millisecond of 2000-02-29, a leap day in 2024, the last instant for Python, and day 365
    // of the FILETIME calendar.
    std::vector<uint64_t> values = {0,
                                    116444736000000000ull,
                                    116444736000000000ull - 1,
                                    125911584000000000ull,
                                    125963423999990000ull,
                                    133536836967890000ull,
                                    last,
                                    864000000000ull * 365};
    // The remainder by last + 1 keeps each random value within 0 to last, both ends included.
    for (int i = 0; i < 3000; ++i)
        values.push_back(random() % (last + 1));
    auto input =
        std::filesystem::temp_directory_path() / ("filetimes-" + std::to_string(getpid()) + ".txt");
    {
        // The inner scope closes the stream, so the whole input is on disk before the oracle
        // starts reading it.
        std::ofstream out(input);
        for (uint64_t value : values)
            out << value << '\n';
    }
    std::string command = "python3 " DATE_ORACLE " < " + input.string();
    FILE* oracle = popen(command.c_str(), "r");
    ASSERT_NE(oracle, nullptr);
    for (uint64_t value : values) {
        unsigned f[8] = {};
        // The oracle answers in input order with eight numbers for each value. One line too few
        // would pair later values with the wrong answers, so a short read ends the test at once.
        ASSERT_EQ(fscanf(oracle, "%u %u %u %u %u %u %u %u", &f[0], &f[1], &f[2], &f[3], &f[4],
                         &f[5], &f[6], &f[7]),
                  8);
        auto got = system_time_of(value);
        kernel32::CivilTime expected{uint16_t(f[0]), uint16_t(f[1]), uint16_t(f[2]),
                                     uint16_t(f[3]), uint16_t(f[4]), uint16_t(f[5]),
                                     uint16_t(f[6]), uint16_t(f[7])};
        // The handler is expected to give the start of 1970, a Thursday (4), for anything earlier.
        // The value 116444736000000000 - 1 thus becomes 1970-01-01 00:00 and not the last moment
        // of 1969. The oracle's numbers are still read first, to stay in step.
        if (value < 116444736000000000ull)
            expected = {1970, 1, 4, 1, 0, 0, 0, 0};
        EXPECT_EQ(describe(got), describe(expected)) << value;
    }
    // A script that printed its answers but ended with an error still fails here.
    EXPECT_EQ(pclose(oracle), 0);
    std::filesystem::remove(input);
}

// Days since 1970-01-01 of a civil date, by counting whole years and months: an independent
// inverse for the years python can't hold.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
    auto leap = [](int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    int64_t days = 0;
    // Any 400 years in a row hold 97 leap years, so 400 * 365 + 97 = 146097 days, and a cycle may
    // start at 1970. For the year 60056 this skips 145 cycles to 59970 and leaves 86 years to
    // count singly.
    int64_t whole_cycles = (year - 1970) / 400;
    days += whole_cycles * 146097;
    for (int64_t y = 1970 + whole_cycles * 400; y < year; ++y)
        days += leap(y) ? 366 : 365;
    static constexpr int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February's extra day is added only when the date lies in a later month, because the loop
    // stops before the month itself.
    for (int64_t m = 1; m < month; ++m)
        days += month_days[m - 1] + (m == 2 && leap(year) ? 1 : 0);
    return days + day - 1;
}

// Converts values from the year 10000 up to the largest 64-bit one, then turns the resulting date
// back into a day number and the time of day into milliseconds. The listed values include the
// largest signed and unsigned numbers, which catches arithmetic done in signed 64 bits.
TEST_F(Time, FileTimesBeyondYear9999RoundTrip) {
    std::mt19937_64 random(7);
    std::vector<uint64_t> values = {0xFFFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull,
                                    2650467744000000000ull};
    for (int i = 0; i < 500; ++i)
        values.push_back(2650467744000000000ull +
                         random() % (0xFFFFFFFFFFFFFFFFull - 2650467744000000000ull));
    for (uint64_t value : values) {
        auto t = system_time_of(value);
        // Cannot wrap below zero, since each value here lies far after 1970.
        uint64_t unix_intervals = value - 116444736000000000ull;
        int64_t days = days_from_civil(t.year, t.month, t.day);
        EXPECT_EQ(static_cast<uint64_t>(days), unix_intervals / 864000000000ull) << value;
        // Day 0, 1970-01-01, was a Thursday, and Sunday counts as 0, hence the offset of 4.
        EXPECT_EQ((days + 4) % 7, t.day_of_week);
        uint64_t milliseconds =
            ((t.hour * 60 + t.minute) * 60 + t.second) * 1000ull + t.milliseconds;
        // A millisecond holds 10000 intervals of 100 ns. The division drops the rest, so the
        // handler must cut off and not round up.
        EXPECT_EQ(milliseconds, (unix_intervals % 864000000000ull) / 10000) << value;
    }
    EXPECT_EQ(system_time_of(0xFFFFFFFFFFFFFFFFull).year, 60056u);
}

TEST_F(Time, StructuresMatchTheSystemLayouts) {
    auto layout = layouts();
    ASSERT_FALSE(layout.empty());
    // The sizes are also written out as numbers, which would expose a values file that has slipped
    // by an entry.
    EXPECT_EQ(layout["WIN32_FIND_DATAA"], 320u);
    EXPECT_EQ(layout["BY_HANDLE_FILE_INFORMATION"], 52u);
    EXPECT_EQ(layout["TIME_ZONE_INFORMATION"], 172u);
    EXPECT_EQ(layout["CPINFO"], 20u);

    // The value is 2024-02-29 12:34:56.789, chosen so that the fields differ from one another and
    // a swapped pair shows.
    write_u64(context, filetime, 133536836967890000ull);
    k32("FileTimeToSystemTime", {filetime, systemtime});
    EXPECT_EQ(read_u16(context, systemtime + layout["SYSTEMTIME.wYear"]), 2024u);
    EXPECT_EQ(read_u16(context, systemtime + layout["SYSTEMTIME.wMonth"]), 2u);
    EXPECT_EQ(read_u16(context, systemtime + layout["SYSTEMTIME.wDayOfWeek"]), 4u);
    EXPECT_EQ(read_u16(context, systemtime + layout["SYSTEMTIME.wDay"]), 29u);
    EXPECT_EQ(read_u16(context, systemtime + layout["SYSTEMTIME.wHour"]), 12u);
    EXPECT_EQ(read_u16(context, systemtime + layout["SYSTEMTIME.wMinute"]), 34u);
    EXPECT_EQ(read_u16(context, systemtime + layout["SYSTEMTIME.wSecond"]), 56u);
    EXPECT_EQ(read_u16(context, systemtime + layout["SYSTEMTIME.wMilliseconds"]), 789u);

    fill_guest(context, info, 0x5A, 200);
    EXPECT_EQ(k32("GetVersionExA", {info}), 1u);
    // The filler must survive here: the handler neither demands a size from the caller nor writes
    // one.
    EXPECT_EQ(read_u32(context, info + layout["OSVERSIONINFOA.dwOSVersionInfoSize"]), 0x5A5A5A5Au);
    EXPECT_EQ(read_u32(context, info + layout["OSVERSIONINFOA.dwMajorVersion"]), 4u);
    EXPECT_EQ(read_u32(context, info + layout["OSVERSIONINFOA.dwMinorVersion"]), 10u);
    EXPECT_EQ(read_u32(context, info + layout["OSVERSIONINFOA.dwBuildNumber"]), 1998u);
    EXPECT_EQ(read_u32(context, info + layout["OSVERSIONINFOA.dwPlatformId"]), 1u);
    EXPECT_EQ(read_u8(context, info + layout["OSVERSIONINFOA.szCSDVersion"]), 0u);
    // The version text is empty, and just its terminator is written; the byte after it keeps the
    // filler.
    EXPECT_EQ(read_u8(context, info + layout["OSVERSIONINFOA.szCSDVersion"] + 1), 0x5Au);
    // The low byte 0x04 and the next byte 0x0A repeat the version 4.10 given by GetVersionExA.
    EXPECT_EQ(k32("GetVersion", {}), 0xC0000A04u);

    fill_guest(context, info, 0x5A, 200);
    EXPECT_EQ(k32("GetSystemInfo", {info}), 0u);
    EXPECT_EQ(read_u16(context, info + layout["SYSTEM_INFO.wProcessorArchitecture"]), 0u);
    EXPECT_EQ(read_u32(context, info + layout["SYSTEM_INFO.dwPageSize"]), 4096u);
    EXPECT_EQ(read_u32(context, info + layout["SYSTEM_INFO.lpMinimumApplicationAddress"]),
              0x10000u);
    EXPECT_EQ(read_u32(context, info + layout["SYSTEM_INFO.lpMaximumApplicationAddress"]),
              0x7FFF0000u);
    EXPECT_EQ(read_u32(context, info + layout["SYSTEM_INFO.dwActiveProcessorMask"]), 1u);
    EXPECT_EQ(read_u32(context, info + layout["SYSTEM_INFO.dwNumberOfProcessors"]), 1u);
    EXPECT_EQ(read_u32(context, info + layout["SYSTEM_INFO.dwProcessorType"]), 586u);
    EXPECT_EQ(read_u32(context, info + layout["SYSTEM_INFO.dwAllocationGranularity"]), 0x10000u);
    EXPECT_EQ(read_u16(context, info + layout["SYSTEM_INFO.wProcessorLevel"]), 0u);
    EXPECT_EQ(read_u16(context, info + layout["SYSTEM_INFO.wProcessorRevision"]), 0u);
    // The entry without a field name is the size, so this looks at the first byte after the
    // structure.
    EXPECT_EQ(read_u8(context, info + layout["SYSTEM_INFO"]), 0x5Au);

    fill_guest(context, info, 0x5A, 200);
    EXPECT_EQ(k32("GlobalMemoryStatus", {info}), 0u);
    // Here the handler does write the length itself, although the buffer held filler before the
    // call.
    EXPECT_EQ(read_u32(context, info + layout["MEMORYSTATUS.dwLength"]), layout["MEMORYSTATUS"]);
    EXPECT_EQ(read_u32(context, info + layout["MEMORYSTATUS.dwMemoryLoad"]), 50u);
    EXPECT_EQ(read_u32(context, info + layout["MEMORYSTATUS.dwTotalPhys"]), 0x04000000u);
    EXPECT_EQ(read_u32(context, info + layout["MEMORYSTATUS.dwAvailVirtual"]), 0x04000000u);

    fill_guest(context, info, 0x5A, 200);
    EXPECT_EQ(k32("GetTimeZoneInformation", {info}), 0u);
    // The fill of 200 bytes is longer than the 172 of the structure, so the zeros must come from
    // the handler, and the next check sees where they stop.
    EXPECT_EQ(bytes_at(info, layout["TIME_ZONE_INFORMATION"]), std::string(172, '\0'));
    EXPECT_EQ(read_u8(context, info + 172), 0x5Au);

    fill_guest(context, info, 0x5A, 200);
    k32("GetStartupInfoA", {info});
    EXPECT_EQ(read_u32(context, info + layout["STARTUPINFOA.cb"]), layout["STARTUPINFOA"]);
    EXPECT_EQ(read_u8(context, info + layout["STARTUPINFOA"]), 0x5Au);

    fill_guest(context, info, 0x5A, 200);
    EXPECT_EQ(k32("GetCPInfo", {65001, info}), 1u);
    EXPECT_EQ(read_u32(context, info + layout["CPINFO.MaxCharSize"]), 1u);
    EXPECT_EQ(bytes_at(info + layout["CPINFO.DefaultChar"], 2), std::string("?\0", 2));
    EXPECT_EQ(bytes_at(info + layout["CPINFO.LeadByte"], 12), std::string(12, '\0'));
    // The fields take 4 + 2 + 12 = 18 bytes, while the structure size is 20. The two bytes of
    // padding must stay as they were.
    EXPECT_EQ(read_u16(context, info + 18), 0x5A5Au) << "only the 18 bytes of fields";

    // The find and handle structures, through the file functions.
    write_file(game / "seven.txt", "1234567");
    constexpr uint32_t pattern = 0x00101000;
    // A longer fill than before, because the find structure takes 320 bytes and the byte behind it
    // is checked too.
    fill_guest(context, info, 0x5A, 400);
    uint32_t search = k32("FindFirstFileA", {text(pattern, "*.txt"), info});
    ASSERT_NE(search, 0xFFFFFFFFu);
    EXPECT_EQ(read_u32(context, info + layout["WIN32_FIND_DATAA.dwFileAttributes"]), 32u);
    EXPECT_EQ(read_u32(context, info + layout["WIN32_FIND_DATAA.nFileSizeHigh"]), 0u);
    EXPECT_EQ(read_u32(context, info + layout["WIN32_FIND_DATAA.nFileSizeLow"]), 7u);
    EXPECT_EQ(string_at(info + layout["WIN32_FIND_DATAA.cFileName"]), "seven.txt");
    EXPECT_EQ(read_u8(context, info + layout["WIN32_FIND_DATAA.cAlternateFileName"]), 0u);
    EXPECT_EQ(read_u8(context, info + 320), 0x5Au);
    // Opens the file for reading under another letter case than it was written with, so the lookup
    // has to ignore case.
    uint32_t handle = k32("CreateFileA", {text(pattern, "SEVEN.TXT"), 0x80000000, 0, 0, 3, 0, 0});
    fill_guest(context, info, 0x5A, 100);
    EXPECT_EQ(k32("GetFileInformationByHandle", {handle, info}), 1u);
    EXPECT_EQ(read_u32(context, info + layout["BY_HANDLE_FILE_INFORMATION.dwFileAttributes"]), 32u);
    EXPECT_EQ(read_u32(context, info + layout["BY_HANDLE_FILE_INFORMATION.nFileSizeHigh"]), 0u);
    EXPECT_EQ(read_u32(context, info + layout["BY_HANDLE_FILE_INFORMATION.nFileSizeLow"]), 7u);
    EXPECT_EQ(read_u8(context, info + 52), 0x5Au);
}

TEST_F(Time, ClocksAndSleeps) {
    constexpr uint32_t other = 0x00100300;
    write_u64(context, filetime, 0x0123456789ABCDEFull);
    // Local time equals the given time, in line with the zeroed time zone. The first call uses one
    // buffer for input and output, the second uses two.
    EXPECT_EQ(k32("FileTimeToLocalFileTime", {filetime, filetime}), 1u);
    EXPECT_EQ(read_u64(context, filetime), 0x0123456789ABCDEFull);
    EXPECT_EQ(k32("FileTimeToLocalFileTime", {filetime, other}), 1u);
    EXPECT_EQ(read_u64(context, other), 0x0123456789ABCDEFull);

    EXPECT_EQ(k32("GetSystemTime", {systemtime}), 0u);
    EXPECT_GE(read_u16(context, systemtime), 2024u);
    double before = host.slept_seconds;
    EXPECT_EQ(k32("Sleep", {20}), 0u);
    // Measures the sleep the host recorded and allows one millisecond less than the 20 asked for.
    EXPECT_GE(host.slept_seconds - before, 0.019);
    uint32_t first = k32("GetTickCount", {});
    EXPECT_GE(k32("GetTickCount", {}), first);
    // GetTickCount takes no arguments, so under stdcall the four bytes of the return address are
    // all that leaves the stack.
    EXPECT_EQ(esp_rise, 4u);
}

} // namespace
} // namespace recomp
