// The program's operator new counts, so that a benchmark can say how often its round allocates.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace recomp::bench {

std::atomic<uint64_t> allocation_count{0};

} // namespace recomp::bench

void* operator new(std::size_t size) {
    recomp::bench::allocation_count.fetch_add(1, std::memory_order_relaxed);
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
