#pragma once
// Bytes whose growth leaves the new bytes unset, for buffers that are always
// written before they are read: a band's packed rows and its deflate blocks.
// Zeroing them first would cost a pass over every byte of the picture, and
// touch pages that the block's worst-case room never uses.

#include <memory>
#include <new>
#include <utility>
#include <vector>

template <class T>
class UnsetAllocator : public std::allocator<T> {
public:
    template <class U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };

    UnsetAllocator() = default;
    template <class U>
    explicit UnsetAllocator(const UnsetAllocator<U>& /*other*/) noexcept {}

    // A new element with no value: default-initialised, not value-initialised.
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using ByteBuffer = std::vector<unsigned char, UnsetAllocator<unsigned char>>;
