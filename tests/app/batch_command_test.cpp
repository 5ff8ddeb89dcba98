// Which command lines are batches, and what a batch's command line holds:
// the single form keeps every one- and two-name command (and three names
// without a folder, which it refuses), the options mean what they mean
// there, and the batch's own options are checked like the letters.
#include "app/batch_command.h"

#include "support/fixtures.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dithra::test {

namespace {

using Params = std::vector<std::string>;

} // namespace

TEST(BatchCommand, WhichCommandsAreBatches)
{
    struct Case {
        Params params;
        bool batch;
    };
    const Case cases[] = {
        {{"a.bmp"}, false},
        {{"a.bmp", "b.pcx"}, false},
        // The single form writes out/a.pcx.
        {{"a.bmp", "out"}, false},
        {{"a.bmp", "new/"}, false},
        {{"a.bmp", "b.bmp", "out"}, true},
        {{"a.bmp", "b.bmp", "new/"}, true},
        // The single form refuses them: too many names.
        {{"a.bmp", "b.bmp", "c.bmp"}, false},
        {{"a.bmp", "b.bmp", "missing"}, false},
        // Options are no names.
        {{"a.bmp", "-x320", "-q", "out"}, false},
        {{"a.bmp", "-x320", "b.bmp", "out"}, true},
        // A folder as the only input, which the single form cannot read.
        {{"pics", "out"}, true},
        {{"pics/", "out/"}, true},
        {{"pics", "b.pcx"}, false},
        // ... unless the single form reads NAME.bmp.
        {{"shots", "out"}, false},
        // Any of the batch's options.
        {{"--each", "a.bmp"}, true},
        {{"a.bmp", "--dos-names", "out"}, true},
        {{"--recursive", "pics", "out"}, true},
        {{"--jobs=2", "a.bmp", "out"}, true},
        {{"--files-from=list", "out"}, true},
        // An unknown long option is the single form's to refuse.
        {{"--eachx", "a.bmp"}, false},
        // 17 parameters, two names: the single form's "Too many options".
        {{"a.bmp", "out", "-t", "-t", "-t", "-t", "-t", "-t", "-t", "-t", "-t", "-t", "-t", "-t", "-t", "-t", "-t"},
         false},
    };
    MemoryPlatform platform;
    platform.folders = {"out", "pics", "shots"};
    platform.files["a.bmp"] = makeGrayBmp(8, 8, [](int, int) { return uint8_t{0}; });
    platform.files["b.bmp"] = platform.files["a.bmp"];
    platform.files["shots.bmp"] = platform.files["a.bmp"];
    for (const Case& c : cases)
        EXPECT_EQ(isBatchCommand(platform, c.params, POSIX_NAME_RULES), c.batch) << describe(c.params);
}

TEST(BatchCommand, NamesFolderAndOptions)
{
    BatchCommand each;
    ASSERT_TRUE(parseBatchCommand({{"--each", "a.jpg", "-x320", "-r", "b.png", "--jobs=$10", "-dfs"}}, each).ok());
    EXPECT_TRUE(each.each);
    EXPECT_EQ(each.names, (Params{"a.jpg", "b.png"}));
    EXPECT_EQ(each.folder, "");
    EXPECT_EQ(each.jobs, 16u);
    EXPECT_EQ(each.settings.outWidth, 320);
    EXPECT_TRUE(each.settings.rotate && each.settings.rotateRight);
    EXPECT_EQ(each.settings.ditherMethod, 1);

    BatchCommand into;
    ASSERT_TRUE(parseBatchCommand({{"a.jpg", "--recursive", "pics", "--dos-names", "out/"}}, into).ok());
    EXPECT_FALSE(into.each);
    EXPECT_TRUE(into.recursive && into.dosNames);
    EXPECT_EQ(into.names, (Params{"a.jpg", "pics"}));
    EXPECT_EQ(into.folder, "out/");
    EXPECT_EQ(into.jobs, 0u);

    BatchCommand listed;
    ASSERT_TRUE(parseBatchCommand({{"--files-from=-", "out"}}, listed).ok());
    EXPECT_TRUE(listed.names.empty());
    EXPECT_EQ(listed.filesFrom, "-");
    EXPECT_EQ(listed.folder, "out");

    // As many names as the shell passes.
    Params many(500, "p.jpg");
    many.push_back("out");
    BatchCommand large;
    ASSERT_TRUE(parseBatchCommand(many, large).ok());
    EXPECT_EQ(large.names.size(), 500u);
}

TEST(BatchCommand, RefusalsLeftToRight)
{
    struct Case {
        Params params;
        RunError error;
        std::string detail;
    };
    const Case cases[] = {
        {{"--jobs=0", "a", "out"}, RunError::MISUSE_OF_OPTION, "-jobs"},
        {{"--jobs=257", "a", "out"}, RunError::MISUSE_OF_OPTION, "-jobs"},
        {{"--jobs=", "a", "out"}, RunError::MISUSE_OF_OPTION, "-jobs"},
        {{"--jobs=2x", "a", "out"}, RunError::MISUSE_OF_OPTION, "-jobs"},
        {{"--files-from=", "out"}, RunError::MISUSE_OF_OPTION, "-files-from"},
        {{"-x999", "--each", "a"}, RunError::MISUSE_OF_OPTION, "x"},
        {{"--each", "a", "-zoom"}, RunError::UNKNOWN_OPTION, "-z"},
        {{"--each=1", "a"}, RunError::UNKNOWN_OPTION, "--"},
        {{"--each", "a", "-v"}, RunError::PREVIEW_IN_BATCH, ""},
        {{"--each"}, RunError::NO_FILENAME, ""},
        {{"--dos-names", "out"}, RunError::NO_FILENAME, ""},
        {{"--each", "--help", "-x0"}, RunError::HELP_SHOWN, ""},
        {{"--each", "-e", "-x0"}, RunError::USAGE_ENGLISH, ""},
        {{"--each", "-x0", "-e"}, RunError::MISUSE_OF_OPTION, "x"},
        {{"--each", "a", "--version"}, RunError::VERSION_SHOWN, ""},
    };
    for (const Case& c : cases) {
        BatchCommand command;
        Status status = parseBatchCommand(c.params, command);
        EXPECT_EQ(status.error, c.error) << describe(c.params);
        EXPECT_EQ(status.detail, c.detail) << describe(c.params);
    }
}

TEST(BatchCommand, NameListsByLineOrNul)
{
    struct Case {
        std::string list;
        Params names;
    };
    const Case cases[] = {
        {"a.jpg\nb c.png\r\n\n\r\nd/e.bmp", {"a.jpg", "b c.png", "d/e.bmp"}},
        {"a.jpg\n", {"a.jpg"}},
        {"", {}},
        // find -print0: names may hold line ends, and a CR is kept.
        {std::string("a\nb\0c.jpg\r\0\0", 12), {"a\nb", "c.jpg\r"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitNameList(c.list), c.names) << c.list;
}

} // namespace dithra::test
