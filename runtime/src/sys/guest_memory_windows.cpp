/*
 * Reserves the guest space without access and commits it piece by piece: the first touch of a
 * block faults, the exception handler commits that block, and the instruction runs again. The base
 * pointer ties the parts together; it is set once under the mutex and read without a lock by the
 * handler, which must not block on it.
 */
#include "sys/guest_memory.h"

#include "sys/fatal.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include <windows.h>

namespace recomp::sys {

namespace {

constexpr std::uint64_t reservation_size = guest_space_size + guest_guard_size;

std::atomic<std::uint8_t*> base{nullptr};
std::mutex reservation_mutex;

LONG CALLBACK guest_fault_handler(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    // For an access violation, the second parameter is the address that was touched.
    auto address = static_cast<std::uintptr_t>(record->ExceptionInformation[1]);
    auto start = reinterpret_cast<std::uintptr_t>(base.load(std::memory_order_relaxed));
    // The guard is left out because it is committed with the reservation; a fault there isn't
    // cured here.
    if (start == 0 || address < start || address - start >= guest_space_size)
        return EXCEPTION_CONTINUE_SEARCH;
    // Rounds down to the block: a fault at guest address 0x12345 commits 0x10000 to 0x1FFFF.
    auto block = start + ((address - start) & ~(guest_block_size - 1));
    // Committing a block that another thread committed meanwhile succeeds too.
    if (!VirtualAlloc(reinterpret_cast<void*>(block), guest_block_size, MEM_COMMIT, PAGE_READWRITE))
        return EXCEPTION_CONTINUE_SEARCH;
    return EXCEPTION_CONTINUE_EXECUTION;
}

} // namespace

void set_guest_memory_mode(GuestMemoryMode) {}

GuestMemoryMode guest_memory_mode() {
    return GuestMemoryMode::CommitOnFault;
}

std::uint8_t* guest_memory_base() {
    return base.load();
}

std::uint8_t* reserve_guest_memory() {
    std::lock_guard lock(reservation_mutex);
    if (auto* existing = base.load())
        return existing;
    auto* memory = static_cast<std::uint8_t*>(
        VirtualAlloc(nullptr, reservation_size, MEM_RESERVE, PAGE_NOACCESS));
    if (!memory)
        fatal_error("couldn't reserve the game's memory");
    if (!VirtualAlloc(memory + guest_space_size, guest_guard_size, MEM_COMMIT, PAGE_READWRITE))
        fatal_error("couldn't reserve the game's memory");
    base.store(memory);
    // The 1 puts this handler ahead of those already registered.
    if (!AddVectoredExceptionHandler(1, guest_fault_handler))
        fatal_error("couldn't install the handler of the game's memory");
    return memory;
}

bool commit_guest_range(std::uint32_t address, std::uint64_t length) {
    auto* start = base.load();
    if (!start || length == 0)
        return true;
    std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(address) + length, guest_space_size);
    std::uint64_t first = address & ~(guest_block_size - 1);
    // Address 0x1FFFF with length 2 ends at 0x20001, so first is 0x10000, last is 0x30000 and two
    // blocks are committed. Blocks already committed keep their contents.
    std::uint64_t last = (end + guest_block_size - 1) & ~(guest_block_size - 1);
    return VirtualAlloc(start + first, last - first, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

} // namespace recomp::sys
