// A picture held whole may take what the machine has free, and beyond that
// it is refused naming the file and, rounded up to whole mebibytes, what
// it would need.
#include "input/source_limits.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace dithra::test {

namespace {

constexpr uint64_t MIB = 1024 * 1024;

struct MemoryCase {
    const char* what;
    uint64_t free;
    uint64_t need;
    std::string note;   // empty: taken
};

} // namespace

TEST(SourceLimits, WholePicturesWithinTheFreeMemory)
{
    const MemoryCase cases[] = {
        {"nothing asked", 0, 0, ""},
        {"all that is free", 10 * MIB, 10 * MIB, ""},
        {"a byte more", 10 * MIB, 10 * MIB + 1, " (11 MiB)"},
        {"a byte of none", 0, 1, " (1 MiB)"},
        {"a mebibyte less a byte", 0, MIB - 1, " (1 MiB)"},
        {"just a mebibyte", MIB - 1, MIB, " (1 MiB)"},
        {"the widest side held whole", 4 * MIB, uint64_t{131072} * 131072 * 4, " (65536 MiB)"},
        {"more than a 32-bit count", UINT32_MAX, uint64_t{UINT32_MAX} + 1, " (4096 MiB)"},
        {"a host that sets no bound", UINT64_MAX, UINT64_MAX, ""},
    };
    for (const MemoryCase& c : cases) {
        MemoryPlatform platform;
        platform.freeBytes = c.free;
        Status status = checkWholePictureMemory(platform, "PIC.png", c.need);
        if (c.note.empty()) {
            EXPECT_TRUE(status.ok()) << c.what;
            continue;
        }
        EXPECT_EQ(status.error, RunError::NOT_ENOUGH_MEMORY_FOR) << c.what;
        EXPECT_EQ(status.detail, "PIC.png") << c.what;
        EXPECT_EQ(status.note, c.note) << c.what;
    }
}

} // namespace dithra::test
