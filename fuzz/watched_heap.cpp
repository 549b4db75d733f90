/*
 * Keeps a guard of known bytes behind each heap block and aborts once one of them has changed.
 * Allocation writes the guard and records the requested size; freeing and the on-demand sweep find
 * the guard again from that recorded size.
 */
#include "fuzz/watched_heap.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace kovrel::fuzz {

namespace {

constexpr std::size_t guard_bytes = 64;
constexpr unsigned char guard_value = 0xa5;

// Live blocks and their sizes. libvterm runs on one thread only.
std::unordered_map<void*, std::size_t>& blocks() {
    // Never deleted, so blocks can still be freed while static objects are being destroyed at
    // exit.
    static auto* const live = new std::unordered_map<void*, std::size_t>;
    return *live;
}

void check(void* block, std::size_t size) {
    const auto* guard = static_cast<const unsigned char*>(block) + size;
    for (std::size_t index = 0; index < guard_bytes; ++index) {
        if (guard[index] != guard_value) {
            std::fprintf(stderr, "libvterm wrote past a heap block of %zu bytes, at %zu bytes beyond it\n", size,
                         index);
            std::abort();
        }
    }
}

}  // namespace

void checkWatchedHeap() {
    for (const auto& [block, size] : blocks()) {
        check(block, size);
    }
}

}  // namespace kovrel::fuzz

extern "C" void* kovrel_watched_calloc(std::size_t count, std::size_t size) {
    // Dividing first keeps both the product and the added guard from wrapping; a zero size must
    // not reach the division.
    if (size != 0 && count > (SIZE_MAX - kovrel::fuzz::guard_bytes) / size) {
        return nullptr;
    }
    const std::size_t bytes = count * size;
    void* const block = std::calloc(1, bytes + kovrel::fuzz::guard_bytes);
    if (block == nullptr) {
        return nullptr;
    }
    std::memset(static_cast<unsigned char*>(block) + bytes, kovrel::fuzz::guard_value, kovrel::fuzz::guard_bytes);
    kovrel::fuzz::blocks().emplace(block, bytes);
    return block;
}

extern "C" void kovrel_watched_free(void* block) {
    if (block == nullptr) {
        return;
    }
    const auto found = kovrel::fuzz::blocks().find(block);
    if (found == kovrel::fuzz::blocks().end()) {
        std::fprintf(stderr, "libvterm freed a block it did not allocate\n");
        std::abort();
    }
    kovrel::fuzz::check(block, found->second);
    // The entry has to go: emplace leaves an existing key alone, so a reused address would keep
    // its old size.
    kovrel::fuzz::blocks().erase(found);
    std::free(block);
}
