/*
 * Replaces the program's global operator new and delete with malloc and free, counting calls to
 * new only while allocations_during runs its body.
 */
#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<uint64_t> count{0};

} // namespace

void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed))
        count.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for failure, so an empty request asks for
    // one byte.
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace recomp::testing {

uint64_t allocations_during(const std::function<void()>& body) {
    count = 0;
    counting = true;
    body();
    counting = false;
    return count.load();
}

} // namespace recomp::testing
