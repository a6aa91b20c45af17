#pragma once

#include <cstddef>
#include <cstdint>

// The guest's flat 32-bit address space: 4 GiB of host address space reserved once, where guest
// address a is host address base + a and memory never written reads as zero. A further 64 KiB
// guard, usable from the start, lies beyond the 4 GiB so that a 2 to 8-byte access that starts
// near 0xFFFFFFFF lands in it instead of in host memory (it does not wrap to address 0).
namespace recomp::sys {

inline constexpr std::uint64_t guest_space_size = 0x100000000;
inline constexpr std::uint64_t guest_guard_size = 0x10000;
inline constexpr std::uint64_t guest_block_size = 0x10000;

enum class GuestMemoryMode {
    // Linux default: one read-write mapping without swap reservation; the kernel fills pages with
    // zeros on first touch and host I/O into untouched memory works. Where the system refuses
    // that much writable memory (strict overcommit, a lower commit or data limit), the
    // reservation falls back to CommitOnFault and the mode says so afterwards.
    ReadWrite,
    // Reserved with no access, and each 64 KiB block committed by the fault handler on its first
    // touch. The only mode on Windows; selectable on Linux.
    CommitOnFault,
};

// Chooses the mode for the reservation to come; call before reserve_guest_memory. On Windows the
// mode is always CommitOnFault. After the reservation the mode is the one it got.
void set_guest_memory_mode(GuestMemoryMode mode);
GuestMemoryMode guest_memory_mode();

#ifndef _WIN32
// The call that maps the reservation's anonymous memory (length bytes, mmap protection bits),
// answering nullptr when the system refuses; mmap unless a test stands in another, to stage a
// refusal. Answers the function it replaces.
using GuestMapFunction = void* (*)(std::size_t length, int protection);
GuestMapFunction set_guest_map_function(GuestMapFunction map);
#endif

// Reserves the guest space and installs the fault handler that its mode needs, once per process;
// answers the base. Fatal with "couldn't reserve the game's memory" when the space can't be had.
// A second call answers the same base.
std::uint8_t* reserve_guest_memory();

// The base, or nullptr before the reservation.
std::uint8_t* guest_memory_base();

// Commits every block that [address, address + length) touches, clipped to the reservation, so
// that host I/O (read(2), ReadFile) can write into it: such calls fail on uncommitted memory
// instead of faulting. False when the system refuses a commit (out of memory).
bool commit_guest_range(std::uint32_t address, std::uint64_t length);

} // namespace recomp::sys
