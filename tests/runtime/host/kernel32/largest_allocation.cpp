// Replaces the global operator new and delete of the test program with malloc and free that
// remember the largest request.
#include "largest_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Constant-initialised, so it already holds zero when static constructors make their first
// allocations before main.
std::atomic<std::size_t> largest{0};

// A failed exchange reloads seen with the current record, so the loop also ends once another
// thread has stored a size at least as large. The size is recorded even if malloc then fails. A
// request for 0 bytes asks malloc for 1, because malloc(0) may return null and the callers would
// take that for exhaustion.
void* allocate(std::size_t size) {
    std::size_t seen = largest.load(std::memory_order_relaxed);
    while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
    return std::malloc(size == 0 ? 1 : size);
}

} // namespace

namespace recomp::testing {

void reset_largest_allocation() {
    largest.store(0, std::memory_order_relaxed);
}

std::size_t largest_allocation() {
    return largest.load(std::memory_order_relaxed);
}

} // namespace recomp::testing

void* operator new(std::size_t size) {
    if (void* block = allocate(size))
        return block;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    // Goes through the throwing single-object form, so exhaustion throws here too, while the
    // nothrow forms hand the null back.
    return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}

// Each delete form frees with std::free because every new form here gets its block from malloc.
void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete[](void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
