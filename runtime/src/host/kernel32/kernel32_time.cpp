// kernel32's clocks and its fixed machine: Windows 4.10 build 1998 of the Windows 95 family, one
// 586 processor and 64 MiB of memory. Local time is UTC.
#include "host/kernel32/kernel32.h"

#include "cpu/memory.h"
#include "host/mod/host_state.h"
#include "sys/wall_clock.h"

#include <chrono>

namespace recomp::kernel32 {

namespace {

// The 134774 days from 1601-01-01, where file times begin, to 1970-01-01, in units of 100
// nanoseconds.
constexpr uint64_t filetime_of_1970 = 116444736000000000ull;

} // namespace

// Takes 100-nanosecond intervals since 1970. The count is unsigned, so callers must clamp earlier
// times themselves.
CivilTime civil_time_from_unix_intervals(uint64_t t) {
    uint64_t days = t / 864000000000ull;
    // The civil-from-days algorithm for the proleptic Gregorian calendar, day 0 = 1970-01-01.
    uint64_t n = days + 719468;
    // Splits the days into 400-year eras of 146097 days. Years here begin on 1 March, which puts
    // the leap day last. Day 0 gives era 4 and day 135080 of it, then year 369 of the era, so
    // 1969, and day 306 of that year.
    uint64_t era = n / 146097;
    uint64_t doe = n - era * 146097;
    uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    uint64_t year = yoe + era * 400;
    uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. Day 306 gives month 10, which is January, and day 306 - 306 +
    // 1 = 1.
    uint64_t mp = (5 * doy + 2) / 153;
    uint64_t day = doy - (153 * mp + 2) / 5 + 1;
    uint64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year but belong to the next calendar year, so
    // 1969 becomes 1970 in the example.
    if (month <= 2)
        ++year;
    CivilTime time;
    time.year = static_cast<uint16_t>(year);
    time.month = static_cast<uint16_t>(month);
    // Sunday is 0, and 1970-01-01 was a Thursday, hence the 4.
    time.day_of_week = static_cast<uint16_t>((days + 4) % 7);
    time.day = static_cast<uint16_t>(day);
    time.hour = static_cast<uint16_t>((t / 36000000000ull) % 24);
    time.minute = static_cast<uint16_t>((t / 600000000ull) % 60);
    time.second = static_cast<uint16_t>((t / 10000000ull) % 60);
    time.milliseconds = static_cast<uint16_t>((t / 10000ull) % 1000);
    return time;
}

void filetime_to_systemtime(CpuContext& context, uint32_t systemtime, uint64_t t) {
    auto time = civil_time_from_unix_intervals(t);
    // The guest structure's order, with the weekday between month and day.
    const uint16_t fields[] = {time.year, time.month,  time.day_of_week, time.day,
                               time.hour, time.minute, time.second,      time.milliseconds};
    for (uint32_t i = 0; i < 8; ++i)
        write_u16(context, systemtime + 2 * i, fields[i]);
}

uint32_t get_version(CpuContext&) {
    // The low byte is the major version 4 and the next, 0x0A, the minor version 10. The top bit
    // marks the Windows 95 family.
    return 0xC0000A04;
}

uint32_t get_version_ex_a(CpuContext& context, uint32_t info) {
    // The first field, the structure's size, belongs to the caller and is left as it is.
    write_u32(context, info + 4, 4);
    write_u32(context, info + 8, 10);
    write_u32(context, info + 12, 1998);
    write_u32(context, info + 16, 1);
    write_u8(context, info + 20, 0);
    return 1;
}

uint32_t get_system_info(CpuContext& context, uint32_t info) {
    fill_guest(context, info, 0, 36);
    write_u32(context, info + 4, 4096);
    write_u32(context, info + 8, 0x10000);
    write_u32(context, info + 12, 0x7FFF0000);
    write_u32(context, info + 16, 1);
    write_u32(context, info + 20, 1);
    write_u32(context, info + 24, 586);
    write_u32(context, info + 28, 0x10000);
    return 0;
}

uint32_t global_memory_status(CpuContext& context, uint32_t status) {
    write_u32(context, status, 32);
    write_u32(context, status + 4, 50);
    // The six remaining fields, totals and free amounts alike, all report 64 MiB.
    for (uint32_t offset = 8; offset < 32; offset += 4)
        write_u32(context, status + offset, 0x04000000);
    return 0;
}

uint32_t sleep(CpuContext& context, uint32_t milliseconds) {
    sleep_ms(context, std::chrono::milliseconds(milliseconds));
    return 0;
}

uint32_t get_tick_count(CpuContext& context) {
    return tick_count_ms(context);
}

uint32_t get_system_time(CpuContext& context, uint32_t systemtime) {
    int64_t now = sys::wall_clock_ns();
    // Nanoseconds become 100-nanosecond intervals. A clock set before 1970 reads as 1970-01-01,
    // since a negative value would turn into a huge unsigned one.
    uint64_t intervals = now < 0 ? 0 : static_cast<uint64_t>(now) / 100;
    filetime_to_systemtime(context, systemtime, intervals);
    return 0;
}

uint32_t get_time_zone_information(CpuContext& context, uint32_t info) {
    // A zero bias makes local time equal UTC, which is why file_time_to_local_file_time copies its
    // value unchanged.
    fill_guest(context, info, 0, 172);
    return 0;
}

uint32_t file_time_to_local_file_time(CpuContext& context, uint32_t source, uint32_t destination) {
    write_u64(context, destination, read_u64(context, source));
    return 1;
}

uint32_t file_time_to_system_time(CpuContext& context, uint32_t filetime, uint32_t systemtime) {
    uint64_t value = read_u64(context, filetime);
    filetime_to_systemtime(context, systemtime,
                           value < filetime_of_1970 ? 0 : value - filetime_of_1970);
    return 1;
}

} // namespace recomp::kernel32
