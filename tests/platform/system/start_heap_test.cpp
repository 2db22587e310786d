// The start's heap made ready in one go: what is allocated and written after
// it comes from pages already there, without a trap per page.
#include "platform/system/start_heap.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CORVANE_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVANE_OWN_ALLOCATOR 1
#endif

namespace {

#ifdef CORVANE_OWN_ALLOCATOR
constexpr bool kSanitizersAllocator = true;
#else
constexpr bool kSanitizersAllocator = false;
#endif

long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Small and middling blocks, as a window's start makes them, each written
// through; freed at the end.
long FaultsWhileAllocating(std::size_t total) {
    std::vector<void*> blocks;
    blocks.reserve(total / 512 + 1);
    const long before = MinorFaults();
    for (std::size_t made = 0, i = 0; made < total; ++i) {
        const std::size_t size = (i % 4 == 3) ? 4096 : 1024;
        void* block = std::malloc(size);
        if (block == nullptr) break;
        std::memset(block, 0x5A, size);
        blocks.push_back(block);
        made += size;
    }
    const long faults = MinorFaults() - before;
    for (void* block : blocks) std::free(block);
    return faults;
}

TEST(StartHeap, WhatTheStartAllocatesComesFromPagesAlreadyThere) {
    if (kSanitizersAllocator) GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
    // Each test runs in a process of its own, so the heap is the start's.
    corvane::platform::PrepareStartHeap(768 * 1024);
    // 600 KiB written: without the preparation about 150 pages would each
    // trap once; the few left are the allocator's and the test's own.
    EXPECT_LT(FaultsWhileAllocating(600 * 1024), 20);
}

TEST(StartHeap, RequestsOfAnySizeLeaveTheHeapWorking) {
    for (const std::size_t bytes : {std::size_t{0}, std::size_t{1000}, std::size_t{1} << 40}) {
        corvane::platform::PrepareStartHeap(bytes);
        void* block = std::malloc(100 * 1024);
        ASSERT_NE(block, nullptr) << bytes;
        std::memset(block, 1, 100 * 1024);
        std::free(block);
    }
}

}  // namespace
