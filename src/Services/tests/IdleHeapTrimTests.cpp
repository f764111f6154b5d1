#include "Services/IdleHeapTrim.hpp"
#include "stashbay/runtime/ManualLoop.hpp"

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdlib>
#include <string>
#include <vector>

using namespace stashbay;

// Scans leave their peak behind in small freed blocks, which the allocator keeps for reuse: going
// idle, the scanner's trim hands them back to the system but for a mebibyte, and the heap shrinks.
// Read from glibc's own figures for this process, which no other process moves.
TEST(IdleHeapTrimOfTheProcess, HandsWhatSmallBlocksLeftFreeBackToTheSystemButAMebibyte) {
#if defined(__GLIBC__) && !defined(STASHBAY_SANITIZED)
    runtime::ManualLoop loop;
    IdleHeapTrim trim(IdleHeapTrim::processHeap());
    constexpr std::size_t blockSize = 64;
    std::vector<void*> blocks(std::size_t{1} << 18);
    for (auto& block : blocks) block = std::malloc(blockSize);
    for (auto* block : blocks) std::free(block);
    const std::size_t freedBytes = blocks.size() * blockSize;
    // Nothing between the two readings allocates: a large allocation would merge the free blocks
    // and let the allocator trim on its own.
    const auto freed = mallinfo2();
    trim.scannerGoesIdle();
    const auto trimmed = mallinfo2();

    RecordProperty("heapBeforeTrimKiB", std::to_string(freed.arena / 1024));
    RecordProperty("freeBeforeTrimKiB", std::to_string(freed.fordblks / 1024));
    RecordProperty("heapAfterTrimKiB", std::to_string(trimmed.arena / 1024));
    RecordProperty("freeAfterTrimKiB", std::to_string(trimmed.fordblks / 1024));
    ASSERT_GE(freed.fordblks, freedBytes) << "the freed blocks stay with the allocator";
    EXPECT_LE(trimmed.fordblks, IdleHeapTrim::keptFree + freedBytes / 16) << "free beyond a mebibyte is handed back";
    EXPECT_GE(freed.arena - trimmed.arena, freedBytes - IdleHeapTrim::keptFree) << "and the heap is that much smaller";
#else
    GTEST_SKIP() << "glibc's allocator is not the process's: none, or a sanitizer's in its place";
#endif
}
