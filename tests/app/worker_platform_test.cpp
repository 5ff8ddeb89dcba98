// What one worker of a batch runs its pictures over: the console of its
// run kept apart from the host's, files through to the host, an equal
// share of the host's free memory, and once the batch is interrupted no
// file that opens, no read or write that arrives and no output that takes
// its target's place.
#include "app/worker_platform.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace dithra::test {

TEST(WorkerPlatform, ConsoleApartFilesThrough)
{
    MemoryPlatform host;
    host.files["IN.bmp"] = bytesOf("picture");
    WorkerPlatform worker(host, true, 2);
    worker.writeConsole(" Convert: IN.bmp -> OUT.pcx\r\n");
    EXPECT_EQ(worker.console, " Convert: IN.bmp -> OUT.pcx\r\n");
    EXPECT_EQ(host.console, "");
    EXPECT_TRUE(worker.consoleIsUtf8());

    FileHandle input = worker.openRead("IN.bmp");
    ASSERT_NE(input, NO_FILE);
    uint8_t bytes[7] = {};
    EXPECT_EQ(worker.readFile(input, bytes, sizeof bytes), 7);
    EXPECT_EQ(Bytes(bytes, bytes + 7), bytesOf("picture"));
    EXPECT_EQ(worker.fileSize(input), 7);
    EXPECT_TRUE(worker.closeFile(input));

    FileHandle output = worker.openOutput("OUT.pcx", true);
    ASSERT_NE(output, NO_FILE);
    EXPECT_EQ(worker.writeFile(output, bytes, 3), 3);
    EXPECT_TRUE(worker.commitOutput(output));
    EXPECT_EQ(host.files["OUT.pcx"], bytesOf("pic"));
    EXPECT_EQ(host.openTemporaries(), 0u);
}

TEST(WorkerPlatform, AShareOfTheFreeMemory)
{
    struct {
        uint64_t free;
        unsigned shares;
        uint64_t share;
    } cases[] = {
        {64u << 20, 1, 64u << 20},
        {64u << 20, 4, 16u << 20},
        {10, 3, 3},   // rounded down: the shares together still fit
        {10, 0, 10},  // no workers counted is one
        {UINT64_MAX, 8, UINT64_MAX},  // a host that sets no bound
    };
    for (const auto& c : cases) {
        MemoryPlatform host;
        host.freeBytes = c.free;
        WorkerPlatform worker(host, false, c.shares);
        EXPECT_EQ(worker.freeMemory(), c.share) << c.free << " free, " << c.shares << " shares";
    }
}

TEST(WorkerPlatform, NothingArrivesOnceInterrupted)
{
    MemoryPlatform host;
    host.files["IN.bmp"] = bytesOf("picture");
    host.files["OUT.pcx"] = bytesOf("earlier");
    WorkerPlatform worker(host, false, 1);
    FileHandle input = worker.openRead("IN.bmp");
    FileHandle output = worker.openOutput("OUT.pcx", true);
    ASSERT_NE(input, NO_FILE);
    ASSERT_NE(output, NO_FILE);
    uint8_t bytes[4] = {};
    ASSERT_EQ(worker.writeFile(output, bytes, 4), 4);

    host.interruptAtOperation = 0;   // every operation from here on
    ASSERT_NE(host.interruption(), 0);
    EXPECT_EQ(worker.openRead("IN.bmp"), NO_FILE);
    EXPECT_EQ(worker.readFile(input, bytes, sizeof bytes), -1);
    EXPECT_EQ(worker.writeFile(output, bytes, sizeof bytes), -1);
    EXPECT_EQ(worker.openOutput("OTHER.pcx", true), NO_FILE);
    EXPECT_FALSE(worker.commitOutput(output));
    EXPECT_EQ(host.files["OUT.pcx"], bytesOf("earlier"));
    EXPECT_EQ(host.files.count("OTHER.pcx"), 0u);
    EXPECT_EQ(host.openTemporaries(), 0u);
}

} // namespace dithra::test
