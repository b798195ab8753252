// The process's operator new and delete, replaced to count every allocation.
// They live apart from the test: inlined into code that deletes what the test
// framework made with new, free() would meet operator new's pointer, and the
// compiler would warn of a mismatched pair it cannot see is matched here.
#include "tests/picture/counting_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> allocations{0};
}  // namespace

std::size_t allocationsSoFar() { return allocations; }

void* operator new(std::size_t size) {
    ++allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

// The form that does not throw too (std::stable_sort takes its buffer so):
// every operator new that the deletes below may free comes from malloc.
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
    ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t /*size*/) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t& /*tag*/) noexcept { std::free(memory); }
