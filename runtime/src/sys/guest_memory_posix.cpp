#include "sys/guest_memory.h"

#include "sys/fatal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <sys/mman.h>

namespace recomp::sys {

namespace {

constexpr std::uint64_t reservation_size = guest_space_size + guest_guard_size;
constexpr std::size_t signal_stack_size = 256 * 1024;

void* map_anonymous(std::size_t length, int protection) {
    void* memory =
        mmap(nullptr, length, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

std::atomic<GuestMemoryMode> selected_mode{GuestMemoryMode::ReadWrite};
std::atomic<GuestMapFunction> map_function{map_anonymous};
std::atomic<std::uint8_t*> base{nullptr};
std::mutex reservation_mutex;
struct sigaction previous_action {};

// Passes a fault that isn't ours on as if this handler had never been installed.
void chain_to_previous(int signal, siginfo_t* info, void* context) {
    if (previous_action.sa_flags & SA_SIGINFO) {
        previous_action.sa_sigaction(signal, info, context);
        return;
    }
    if (previous_action.sa_handler == SIG_DFL || previous_action.sa_handler == SIG_IGN) {
        // Returning re-runs the faulting instruction, which now ends the process the default way.
        struct sigaction default_action {};
        default_action.sa_handler = SIG_DFL;
        sigemptyset(&default_action.sa_mask);
        sigaction(signal, &default_action, nullptr);
        return;
    }
    previous_action.sa_handler(signal);
}

void guest_fault_handler(int signal, siginfo_t* info, void* context) {
    int saved_errno = errno;
    auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    auto start = reinterpret_cast<std::uintptr_t>(base.load(std::memory_order_relaxed));
    if (start != 0 && address >= start && address - start < guest_space_size) {
        auto block = start + ((address - start) & ~(guest_block_size - 1));
        if (mprotect(reinterpret_cast<void*>(block), guest_block_size, PROT_READ | PROT_WRITE) ==
            0) {
            errno = saved_errno;
            return;
        }
    }
    errno = saved_errno;
    chain_to_previous(signal, info, context);
}

// The handler must run even when the faulting thread's own stack is what ran out.
void ensure_signal_stack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return;
    void* memory = mmap(nullptr, signal_stack_size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = signal_stack_size;
    if (sigaltstack(&stack, nullptr) != 0)
        munmap(memory, signal_stack_size);
}

// Maps the reservation at a 64 KiB-aligned address, so that blocks are aligned in host memory too.
std::uint8_t* map_aligned(int protection) {
    std::size_t size = reservation_size + guest_block_size;
    void* memory = map_function.load()(size, protection);
    if (!memory)
        return nullptr;
    auto start = reinterpret_cast<std::uintptr_t>(memory);
    auto aligned = (start + guest_block_size - 1) & ~(guest_block_size - 1);
    if (aligned > start)
        munmap(memory, aligned - start);
    auto tail = start + size - (aligned + reservation_size);
    if (tail > 0)
        munmap(reinterpret_cast<void*>(aligned + reservation_size), tail);
    return reinterpret_cast<std::uint8_t*>(aligned);
}

} // namespace

void set_guest_memory_mode(GuestMemoryMode mode) {
    // The mode of a reservation that exists stays.
    std::lock_guard lock(reservation_mutex);
    if (!base.load())
        selected_mode.store(mode);
}

GuestMemoryMode guest_memory_mode() {
    return selected_mode.load();
}

GuestMapFunction set_guest_map_function(GuestMapFunction map) {
    return map_function.exchange(map ? map : map_anonymous);
}

std::uint8_t* guest_memory_base() {
    return base.load();
}

std::uint8_t* reserve_guest_memory() {
    std::lock_guard lock(reservation_mutex);
    if (auto* existing = base.load())
        return existing;

    if (selected_mode.load() == GuestMemoryMode::ReadWrite) {
        if (auto* memory = map_aligned(PROT_READ | PROT_WRITE)) {
            base.store(memory);
            return memory;
        }
        // 4 GiB of writable memory counts against the commit limit under strict overcommit even
        // without swap reservation; memory without access doesn't.
        selected_mode.store(GuestMemoryMode::CommitOnFault);
    }

    // The signal stack first, so that it doesn't take the place right below the reservation.
    ensure_signal_stack();
    auto* memory = map_aligned(PROT_NONE);
    if (!memory)
        fatal_error("couldn't reserve the game's memory");
    if (mprotect(memory + guest_space_size, guest_guard_size, PROT_READ | PROT_WRITE) != 0) {
        munmap(memory, reservation_size);
        fatal_error("couldn't reserve the game's memory");
    }
    base.store(memory);

    struct sigaction action {};
    action.sa_sigaction = guest_fault_handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGSEGV, &action, &previous_action) != 0)
        fatal_error("couldn't install the handler of the game's memory");
    return memory;
}

bool commit_guest_range(std::uint32_t address, std::uint64_t length) {
    auto* start = base.load();
    if (!start || length == 0 || selected_mode.load() == GuestMemoryMode::ReadWrite)
        return true;
    std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(address) + length, guest_space_size);
    std::uint64_t first = address & ~(guest_block_size - 1);
    std::uint64_t last = (end + guest_block_size - 1) & ~(guest_block_size - 1);
    return mprotect(start + first, last - first, PROT_READ | PROT_WRITE) == 0;
}

} // namespace recomp::sys
