// The run's buffers come from one block and go back with it; a run state
// made anew (as the fuzzers and benchmarks do between runs) replaces the
// buffers of the run before by move assignment, which must give every
// buffer back without looking into the block that has already gone. The
// sanitizer build is what sees a fault here.
#include "core/buffers.h"

#include <gtest/gtest.h>

#include <utility>

namespace dithra {
namespace {

TEST(Buffers, AllocatedClearedAndSizedForTheFrame)
{
    RunBuffers buffers;
    ASSERT_TRUE(allocateBuffers(buffers, 199));
    EXPECT_EQ(buffers.monoBitmap.size(), MONO_BITMAP_BYTES);
    EXPECT_EQ(buffers.canvas.rows.size(), 200u);
    for (uint8_t byte : buffers.rawLine)
        ASSERT_EQ(byte, 0);
    for (uint8_t byte : buffers.grayLine)
        ASSERT_EQ(byte, 0);
}

TEST(Buffers, ReplacedByTheBuffersOfAnotherRun)
{
    RunBuffers buffers;
    ASSERT_TRUE(allocateBuffers(buffers, 479));
    buffers.canvas.rows[479][639] = 7;

    buffers = RunBuffers{};  // a fresh run state
    EXPECT_TRUE(buffers.canvas.rows.empty());

    ASSERT_TRUE(allocateBuffers(buffers, 199));
    RunBuffers other;
    ASSERT_TRUE(allocateBuffers(other, 299));
    other.canvas.rows[299][0] = 9;
    buffers = std::move(other);
    EXPECT_EQ(buffers.canvas.rows.size(), 300u);
    EXPECT_EQ(buffers.canvas.rows[299][0], 9);

    // And allocated again over buffers that are already there.
    ASSERT_TRUE(allocateBuffers(buffers, 199));
    EXPECT_EQ(buffers.canvas.rows.size(), 200u);
}

} // namespace
} // namespace dithra
