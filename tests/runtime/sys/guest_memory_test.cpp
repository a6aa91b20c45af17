/*
 * Exercises the reservation of the guest address space and the guard behind it, in both modes,
 * through reads and writes as well as through the kernel's own view of the mappings. The checks
 * run in forked children, because mode and reservation are process-wide and some checks end in a
 * signal or an exit. Inside a child the order matters: signal handlers, resource limits or a
 * replaced map function come first, then the mode, then the reservation, then the accesses. Exit
 * status and captured output carry the verdict back to the parent, which makes the gtest
 * expectations.
 */
#include "sys/guest_memory.h"

#include "runtime/sys/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using recomp::sys::guest_guard_size;
using recomp::sys::guest_space_size;
using recomp::sys::GuestMemoryMode;

// Space and guard form one contiguous range: the guard's first byte directly follows guest address
// 0xFFFFFFFF.
constexpr std::uint64_t reservation_size = guest_space_size + guest_guard_size;
constexpr std::uint64_t guard_start = guest_space_size;

using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// An empty list gives an empty text, so callers put words in front of it: run_in_child takes an
// empty answer as success.
std::string ranges_text(const Ranges& ranges) {
    std::string text;
    for (auto [start, end] : ranges)
        text += fmt::format("[{:#x}, {:#x}) ", start, end);
    return text;
}

// The parts of the reservation that are readable, as offsets from the base, adjacent parts
// merged, as the kernel reports them in /proc/self/maps.
Ranges readable_ranges(const std::uint8_t* base) {
    auto first = reinterpret_cast<std::uintptr_t>(base);
    auto last = first + reservation_size;
    Ranges ranges;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::uintptr_t start;
        std::uintptr_t end;
        // Room for the four permission characters, such as "rw-p", and the terminator that %4s
        // adds.
        char permissions[5]{};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, permissions) != 3)
            continue;
        // Partial overlap counts too, since the kernel may merge a neighbouring anonymous mapping
        // of equal permissions with the edge of the reservation.
        if (end <= first || start >= last || permissions[0] != 'r')
            continue;
        // Clamping before the subtraction keeps the unsigned offset from wrapping when a mapping
        // starts below the base.
        std::uint64_t offset_start = std::max(start, first) - first;
        std::uint64_t offset_end = std::min(end, last) - first;
        // The kernel lists mappings in ascending order, so looking at the last range is enough.
        // Touching mappings can still have separate lines, for instance with different
        // permissions: [0xFFFF0000, 0x100000000) followed by the guard becomes one range here.
        if (!ranges.empty() && ranges.back().second == offset_start)
            ranges.back().second = offset_end;
        else
            ranges.emplace_back(offset_start, offset_end);
    }
    return ranges;
}

// The volatile access forces a real load, so that the read itself can raise the fault that commits
// a block. The 64-bit address also reaches the guard, which a 32-bit one couldn't.
std::uint8_t read_byte(const std::uint8_t* base, std::uint64_t address) {
    return *static_cast<const volatile std::uint8_t*>(base + address);
}

std::string mode_name(GuestMemoryMode mode) {
    return mode == GuestMemoryMode::ReadWrite ? "read-write" : "commit-on-fault";
}

constexpr GuestMemoryMode all_modes[] = {GuestMemoryMode::ReadWrite,
                                         GuestMemoryMode::CommitOnFault};

TEST(GuestMemory, UntouchedMemoryReadsZeroInEveryMode) {
    // Spread from the bottom to the top of the space, plus the first and last byte of the guard,
    // which must read zero like the space itself.
    const std::uint64_t addresses[] = {
        0,          0x400000,   0x20000000, 0x6FFFFF00,  0x7FFD0000,
        0xE0000000, 0xF0000000, 0xFFFFFFFF, guard_start, guard_start + guest_guard_size - 1};
    for (auto mode : all_modes) {
        auto result = run_in_child([&]() -> std::string {
            recomp::sys::set_guest_memory_mode(mode);
            auto* base = recomp::sys::reserve_guest_memory();
            // A repeated reservation must answer the existing base, since pointers derived from
            // the first one would otherwise refer to other memory.
            if (recomp::sys::reserve_guest_memory() != base ||
                recomp::sys::guest_memory_base() != base)
                return "a second reservation answered another base";
            // With such a base, guest offsets and host addresses share the same 64 KiB block
            // boundaries.
            if (reinterpret_cast<std::uintptr_t>(base) % 0x10000 != 0)
                return "the base is not 64 KiB aligned";
            for (auto address : addresses) {
                if (auto value = read_byte(base, address); value != 0)
                    return fmt::format("{:#x} reads {:#x}", address, value);
            }
            return "";
        });
        EXPECT_TRUE(result.exited_with(0)) << mode_name(mode) << ": " << result.output;
    }
}

// A touched address is rounded down to its 64 KiB block: 0x12345 makes [0x10000, 0x20000)
// accessible. The guard appears in each expectation because it is readable from the start.
TEST(GuestMemory, CommitOnFaultMakesExactlyTheTouchedBlocksReadWrite) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> touched;
        Ranges expected;
    };
    // Expected ranges are in merged form. 0x50000 and 0x60000 lie in neighbouring blocks and give
    // the single range [0x50000, 0x70000); the block of 0xFFFFFFFF runs straight into the guard.
    const Case cases[] = {
        {"one byte", {0x12345}, {{0x10000, 0x20000}, {guard_start, reservation_size}}},
        {"address zero", {0}, {{0, 0x10000}, {guard_start, reservation_size}}},
        {"two addresses in one block",
         {0x20000, 0x2FFFF},
         {{0x20000, 0x30000}, {guard_start, reservation_size}}},
        {"two addresses 64 KiB apart",
         {0x50000, 0x60000},
         {{0x50000, 0x70000}, {guard_start, reservation_size}}},
        {"blocks far apart",
         {0x400000, 0x7FFD0010},
         {{0x400000, 0x410000}, {0x7FFD0000, 0x7FFE0000}, {guard_start, reservation_size}}},
        {"the last byte of the space", {0xFFFFFFFF}, {{0xFFFF0000, reservation_size}}},
    };
    for (const auto& test : cases) {
        auto result = run_in_child([&]() -> std::string {
            recomp::sys::set_guest_memory_mode(GuestMemoryMode::CommitOnFault);
            auto* base = recomp::sys::reserve_guest_memory();
            auto before = readable_ranges(base);
            // The space must start without read access, or the touches below would not fault and
            // the test would prove nothing about committing.
            if (before != Ranges{{guard_start, reservation_size}})
                return "before any touch: " + ranges_text(before);
            for (auto address : test.touched) {
                // The read goes first, so that it is the access that faults on a fresh block and
                // shows that the block arrives zeroed. The write after it proves that the block is
                // writable too, which readable_ranges doesn't look at.
                if (read_byte(base, address) != 0)
                    return fmt::format("{:#x} doesn't read zero", address);
                base[address] = 0x5A;
            }
            auto after = readable_ranges(base);
            if (after != test.expected)
                return "read-write: " + ranges_text(after);
            return "";
        });
        EXPECT_TRUE(result.exited_with(0)) << test.name << ": " << result.output;
    }
}

TEST(GuestMemory, ReadWriteModeMakesOnlyTheWrittenPagesResident) {
    auto result = run_in_child([]() -> std::string {
        recomp::sys::set_guest_memory_mode(GuestMemoryMode::ReadWrite);
        auto* base = recomp::sys::reserve_guest_memory();
        // Window and expectations both derive from the real page size. With 4 KiB pages the window
        // has 1024 pages, and the writes below land in pages 1, 16 and 1023.
        const std::uint64_t page = sysconf(_SC_PAGESIZE);
        const std::uint64_t window = 0x20000000;
        const std::uint64_t pages = 0x400000 / page;
        std::vector<unsigned char> resident(pages);
        if (mincore(base + window, pages * page, resident.data()) != 0)
            return fmt::format("mincore: {}", std::strerror(errno));
        for (std::uint64_t i = 0; i < pages; ++i) {
            // Only the lowest bit of a mincore entry is defined, hence the mask.
            if (resident[i] & 1)
                return fmt::format("page {} is resident before any touch", i);
        }
        const std::uint64_t written[] = {0x1234, 0x10000, 0x3FFFFF};
        for (auto offset : written)
            base[window + offset] = 1;
        if (mincore(base + window, pages * page, resident.data()) != 0)
            return fmt::format("mincore: {}", std::strerror(errno));
        // This checks both directions: written pages must be resident and their neighbours must
        // not. A write backed by a huge page would make neighbours resident and fail here.
        for (std::uint64_t i = 0; i < pages; ++i) {
            bool expected = false;
            for (auto offset : written)
                expected = expected || offset / page == i;
            if ((resident[i] & 1) != expected)
                return fmt::format("page {} resident: {}, expected {}", i, resident[i] & 1,
                                   expected);
        }
        return "";
    });
    EXPECT_TRUE(result.exited_with(0)) << result.output;
}

TEST(GuestMemory, CommitRangeLetsHostReadsFillUntouchedMemory) {
    // The range crosses a block boundary, so both blocks must be committed.
    constexpr std::uint32_t address = 0x2FFF0;
    // With its terminator the text has 37 bytes: from 0x2FFF0 the first 16 fall into the block at
    // 0x20000 and the other 21 into the block at 0x30000.
    const char data[] = "host I/O into untouched guest memory";
    for (auto mode : all_modes) {
        auto result = run_in_child([&]() -> std::string {
            recomp::sys::set_guest_memory_mode(mode);
            auto* base = recomp::sys::reserve_guest_memory();
            int ends[2];
            if (pipe(ends) != 0)
                return "pipe failed";
            if (write(ends[1], data, sizeof data) != sizeof data)
                return "write failed";
            if (mode == GuestMemoryMode::CommitOnFault) {
                // Without the commit the kernel refuses the copy; no fault handler runs.
                errno = 0;
                // The refused read must leave the text in the pipe, because the read after the
                // commit expects all of it. Clearing errno beforehand keeps an older value from
                // passing as EFAULT.
                if (read(ends[0], base + address, sizeof data) != -1 || errno != EFAULT)
                    return "read(2) into an uncommitted block didn't fail with EFAULT";
            }
            if (!recomp::sys::commit_guest_range(address, sizeof data))
                return "commit failed";
            if (read(ends[0], base + address, sizeof data) != sizeof data)
                return fmt::format("read(2) failed: {}", std::strerror(errno));
            if (std::memcmp(base + address, data, sizeof data) != 0)
                return "the data didn't arrive";
            // Only this mode starts with the space inaccessible, so only here do the readable
            // ranges show what the commit changed.
            if (mode == GuestMemoryMode::CommitOnFault) {
                auto ranges = readable_ranges(base);
                if (ranges != Ranges{{0x20000, 0x40000}, {guard_start, reservation_size}})
                    return "read-write: " + ranges_text(ranges);
            }
            return "";
        });
        EXPECT_TRUE(result.exited_with(0)) << mode_name(mode) << ": " << result.output;
    }
}

TEST(GuestMemory, CommitRangeStaysInsideTheReservation) {
    struct Case {
        const char* name;
        std::uint32_t address;
        std::uint64_t length;
        Ranges expected;
    };
    // A length of zero commits nothing. 0xFFFFFFF0 plus 0x1000000 ends beyond the 4 GiB space, so
    // the one block added is the last. The largest 64-bit length would wrap if it were added to
    // the base or rounded up to a block without being cut off first.
    const Case cases[] = {
        {"nothing", 0x50000, 0, {{guard_start, reservation_size}}},
        {"past the top of the space", 0xFFFFFFF0, 0x1000000, {{0xFFFF0000, reservation_size}}},
        {"the whole space", 0, ~std::uint64_t(0), {{0, reservation_size}}},
    };
    for (const auto& test : cases) {
        auto result = run_in_child([&]() -> std::string {
            recomp::sys::set_guest_memory_mode(GuestMemoryMode::CommitOnFault);
            auto* base = recomp::sys::reserve_guest_memory();
            auto beyond = reinterpret_cast<std::uintptr_t>(base) + reservation_size;
            // A page without access directly behind the guard serves as a marker: a commit that
            // runs too far would change its protection. MAP_FIXED_NOREPLACE makes the call fail,
            // rather than replace a mapping that is already there.
            void* page = mmap(reinterpret_cast<void*>(beyond), 0x1000, PROT_NONE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
            if (page == MAP_FAILED)
                return "couldn't map the page beyond the guard";
            if (!recomp::sys::commit_guest_range(test.address, test.length))
                return "commit failed";
            auto ranges = readable_ranges(base);
            if (ranges != test.expected)
                return "read-write: " + ranges_text(ranges);
            std::ifstream maps("/proc/self/maps");
            std::string line;
            // The guard in front is readable and this page is not, so the kernel doesn't merge
            // them and the page's start stays visible in the listing. Changed permissions would no
            // longer match this text.
            auto wanted = fmt::format("{:x}-{:x} ---p", beyond, beyond + 0x1000);
            while (std::getline(maps, line)) {
                if (line.starts_with(wanted))
                    return "";
            }
            return "the page beyond the guard changed";
        });
        EXPECT_TRUE(result.exited_with(0)) << test.name << ": " << result.output;
    }
}

// Of the eight bytes written at 0xFFFFFFFC, four fit into the space and four go to guard offsets
// 0x100000000 to 0x100000003. In commit-on-fault mode the store must also get the last block
// committed on its way.
TEST(GuestMemory, EightByteWriteAtTheTopLandsInTheGuard) {
    for (auto mode : all_modes) {
        auto result = run_in_child([&]() -> std::string {
            recomp::sys::set_guest_memory_mode(mode);
            auto* base = recomp::sys::reserve_guest_memory();
            std::uint64_t value = 0x8877665544332211;
            std::memcpy(base + 0xFFFFFFFC, &value, sizeof value);
            // The value's bytes in little-endian order, lowest first.
            const std::uint8_t expected[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
            for (unsigned i = 0; i < 8; ++i) {
                // The ull suffix matters: in 32 bits, 0xFFFFFFFC + 4 would wrap to 0 and the loop
                // would read the start of the space instead of the guard.
                if (read_byte(base, 0xFFFFFFFCull + i) != expected[i])
                    return fmt::format("byte {} of the write is wrong", i);
            }
            // It does not wrap around to address 0.
            for (unsigned i = 0; i < 8; ++i) {
                if (read_byte(base, i) != 0)
                    return fmt::format("address {} changed", i);
            }
            return "";
        });
        EXPECT_TRUE(result.exited_with(0)) << mode_name(mode) << ": " << result.output;
    }
}

// Volatile: the store must happen before the faulting access.
volatile std::uintptr_t expected_fault_address;

// Turns a fault into an exit code that the parent can tell apart: 42 when the fault address
// arrived intact, 43 when it did not. It must not return, because the faulting access would then
// run again and fault again.
void previous_handler(int, siginfo_t* info, void*) {
    auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (address != expected_fault_address) {
        auto text = fmt::format("the previous handler got {:#x}, expected {:#x}", address,
                                std::uintptr_t(expected_fault_address));
        (void)!write(STDERR_FILENO, text.data(), text.size());
        _exit(43);
    }
    _exit(42);
}

TEST(GuestMemory, FaultsOutsideTheReservationReachThePreviousHandler) {
    struct Case {
        const char* name;
        // Offset of the faulting page from the base.
        std::int64_t page_offset;
    };
    // The offsets are signed because one page lies below the base. Both pages touch the
    // reservation's edges, so a bounds check that is off by a single byte shows up.
    const Case cases[] = {
        {"just below the base", -0x1000},
        {"just beyond the guard", static_cast<std::int64_t>(reservation_size)},
    };
    // With Handler the fault must arrive in previous_handler and give exit code 42; with Default
    // it must kill the child with SIGSEGV.
    enum class Previous { Handler, Default };
    for (auto mode : all_modes) {
        for (const auto& test : cases) {
            for (auto previous : {Previous::Handler, Previous::Default}) {
                auto result = run_in_child([&]() -> std::string {
                    struct sigaction action {};
                    if (previous == Previous::Handler) {
                        action.sa_sigaction = previous_handler;
                        action.sa_flags = SA_SIGINFO;
                    } else {
                        // Set explicitly, because a forked child inherits the parent's signal
                        // handling, which need not be the default.
                        action.sa_handler = SIG_DFL;
                    }
                    sigemptyset(&action.sa_mask);
                    // This has to come before the mode and the reservation, so that a fault
                    // handler installed by the memory code finds this action as the previous one.
                    sigaction(SIGSEGV, &action, nullptr);
                    recomp::sys::set_guest_memory_mode(mode);
                    auto* base = recomp::sys::reserve_guest_memory();
                    auto address = reinterpret_cast<std::uintptr_t>(base) + test.page_offset;
                    // Mapping the page without access makes the fault certain; an unknown mapping
                    // at that address might be readable.
                    void* page = mmap(reinterpret_cast<void*>(address), 0x1000, PROT_NONE,
                                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
                    if (page == MAP_FAILED)
                        return "couldn't map the page outside the reservation";
                    // The last byte of the page below, the first of the page beyond.
                    expected_fault_address = test.page_offset < 0 ? address + 0xFFF : address;
                    (void)*reinterpret_cast<volatile std::uint8_t*>(expected_fault_address);
                    return "the access outside the reservation didn't fault";
                });
                auto what = fmt::format("{}, {}, previous {}", mode_name(mode), test.name,
                                        previous == Previous::Handler ? "handler" : "default");
                if (previous == Previous::Handler) {
                    EXPECT_TRUE(result.exited_with(42)) << what << ": " << result.output;
                } else {
                    EXPECT_TRUE(result.killed_by(SIGSEGV)) << what << ": " << result.output;
                }
            }
        }
    }
}

TEST(GuestMemory, BlockThatCannotBeCommittedReachesThePreviousHandler) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer itself needs mappings on the way to the handler";
#endif
    auto result = run_in_child([]() -> std::string {
        struct sigaction action {};
        action.sa_sigaction = previous_handler;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGSEGV, &action, nullptr);
        recomp::sys::set_guest_memory_mode(GuestMemoryMode::CommitOnFault);
        auto* base = recomp::sys::reserve_guest_memory();
        // Use up the process's mappings (vm.max_map_count), so that the kernel refuses the split
        // that committing a block in the middle of the reservation needs.
        bool exhausted = false;
        // Alternating protections keep the kernel from merging neighbouring mappings, so that the
        // rounds really use up the limit. The bound of 2,097,152 rounds ends the loop on systems
        // with a higher limit.
        for (int i = 0; i < (1 << 21); ++i) {
            int protection = i % 2 ? PROT_READ : PROT_NONE;
            if (mmap(nullptr, 0x1000, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) ==
                MAP_FAILED) {
                exhausted = true;
                break;
            }
        }
        if (!exhausted)
            return "skip: the mapping limit is too high to reach";
        // The block [0x40000000, 0x40010000) lies inside one large inaccessible mapping, so
        // committing it would split that mapping into three. The handler must see the exact
        // address at offset 0x40001234, not the start of the block.
        expected_fault_address = reinterpret_cast<std::uintptr_t>(base) + 0x40001234;
        (void)*reinterpret_cast<volatile std::uint8_t*>(expected_fault_address);
        return "the block was committed after all";
    });
    // A skip inside the child would not reach the parent's test, so the child reports it as text
    // with this prefix. The check must precede the expectation, as such a child exits with 1.
    if (result.output.starts_with("skip: "))
        GTEST_SKIP() << result.output;
    EXPECT_TRUE(result.exited_with(42)) << result.output;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A constant, in addition to the preprocessor checks, lets a loop leave out one case instead of
// skipping the whole test.
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// The reservation's mapping calls in a child: the first is refused, the rest mapped as before.
std::vector<int> map_protections;
// Must be set before the reservation, since refuse_first_map calls through it from its second call
// on.
recomp::sys::GuestMapFunction real_map = nullptr;

// Recording comes before the decision, so a size of 1 marks the first call. The list starts empty
// in each child because only the child's copy is ever filled.
void* refuse_first_map(std::size_t length, int protection) {
    map_protections.push_back(protection);
    if (map_protections.size() == 1)
        return nullptr;
    return real_map(length, protection);
}

TEST(GuestMemory, RefusedReadWriteReservationFallsBackToCommitOnFault) {
    // FirstMapping stages the refusal through a replaced map function; DataLimit has the kernel
    // refuse a real mapping.
    enum class Refusal { FirstMapping, DataLimit };
    for (auto refusal : {Refusal::FirstMapping, Refusal::DataLimit}) {
        // The sanitizers' shadow memory alone is past any data limit.
        if (refusal == Refusal::DataLimit && sanitized)
            continue;
        auto result = run_in_child([&]() -> std::string {
            if (refusal == Refusal::FirstMapping) {
                real_map = recomp::sys::set_guest_map_function(refuse_first_map);
            } else {
                // Writable private memory counts against the limit, memory without access not,
                // as with the commit limit of strict overcommit.
                rlimit limit{1ull << 31, 1ull << 31};
                // The limit of 2 GiB is below the 4 GiB of the space, so a private read-write
                // mapping of it can't succeed, while the few blocks committed later still fit.
                if (setrlimit(RLIMIT_DATA, &limit) != 0)
                    return "setrlimit failed";
            }
            recomp::sys::set_guest_memory_mode(GuestMemoryMode::ReadWrite);
            auto* base = recomp::sys::reserve_guest_memory();
            // The fallback must show in the reported mode, as callers depend on it to know whether
            // a range needs a commit before host I/O.
            if (recomp::sys::guest_memory_mode() != GuestMemoryMode::CommitOnFault)
                return "the mode is still read-write";
            // Exactly two attempts are expected, read-write and then without access. Under the
            // data limit the map function isn't replaced, so nothing is recorded.
            if (refusal == Refusal::FirstMapping &&
                map_protections != std::vector<int>{PROT_READ | PROT_WRITE, PROT_NONE})
                return fmt::format("mapped {} times", map_protections.size());
            if (auto before = readable_ranges(base);
                before != Ranges{{guard_start, reservation_size}})
                return "before any touch: " + ranges_text(before);
            // After the fallback, faults must commit blocks just as if that mode had been chosen:
            // 0x12345 opens the block at 0x10000, and 0xFFFFFFFF the one at 0xFFFF0000.
            for (std::uint64_t address : {0x12345ull, 0xFFFFFFFFull}) {
                if (read_byte(base, address) != 0)
                    return fmt::format("{:#x} doesn't read zero", address);
                base[address] = 0x5A;
            }
            // An explicit commit must work after the fallback too: 0x20000 bytes from 0x400000 are
            // two blocks, opened without being touched.
            if (!recomp::sys::commit_guest_range(0x400000, 0x20000))
                return "commit failed";
            auto after = readable_ranges(base);
            if (after !=
                Ranges{{0x10000, 0x20000}, {0x400000, 0x420000}, {0xFFFF0000, reservation_size}})
                return "read-write: " + ranges_text(after);
            return "";
        });
        EXPECT_TRUE(result.exited_with(0))
            << (refusal == Refusal::FirstMapping ? "first mapping refused" : "data limit") << ": "
            << result.output;
    }
}

// An address-space limit counts mappings whatever their protection. Unlike under the data limit,
// falling back to memory without access therefore doesn't help, and both modes must end in the
// fatal error.
TEST(GuestMemory, ReservationFailureIsFatal) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's own mappings leave no room for an address-space limit";
#endif
    for (auto mode : all_modes) {
        auto result = run_in_child([&]() -> std::string {
            rlimit limit{1ull << 31, 1ull << 31};
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                return "setrlimit failed";
            recomp::sys::set_guest_memory_mode(mode);
            recomp::sys::reserve_guest_memory();
            return "the reservation succeeded";
        });
        // 101 is the exit code of a fatal error without a handler. Had the reservation returned,
        // the child would exit with 1, so the code and the message together show that it failed
        // for the expected reason.
        EXPECT_TRUE(result.exited_with(101)) << mode_name(mode) << ": " << result.output;
        EXPECT_NE(result.output.find("couldn't reserve the game's memory"), std::string::npos)
            << result.output;
    }
}

} // namespace
