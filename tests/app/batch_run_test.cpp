// Whole batches in-process, over the in-memory platform (which serves one
// thread, so its pictures run one after the other): the console line of
// every picture in input order and the summary, the exit code, every PCX
// file byte for byte the single form's, and what is refused before
// anything is written.
#include "app/batch_run.h"

#include "support/encoded_pictures.h"
#include "support/fixtures.h"
#include "support/memory_platform.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace dithra::test {

namespace {

using Params = std::vector<std::string>;

// The seed changes both the width and the slope, so two seeds never give the same picture and an
// output written from the wrong input would show. Seed 1 gives 65 by 48 pixels, and its pixel at x
// 2, y 1 is 2 * 4 + 1 * 5 = 13. Larger sums wrap at 256 through the cast to a byte.
Bytes pictureOf(int seed)
{
    return makeGrayBmp(64 + seed, 48, [seed](int x, int y) { return static_cast<uint8_t>(x * (seed + 3) + y * 5); });
}

// A bitmap that ends inside its pixels.
Bytes cutPicture()
{
    Bytes bytes = pictureOf(9);
    // Only the tail goes. The header still promises the full width and 48 rows, so a reader
    // accepts the start of the file and runs out of bytes later, in the middle of the work.
    bytes.resize(bytes.size() - 700);
    return bytes;
}

// The console is emptied first, so a test may run the same platform twice and compare the second
// run's text alone. Files, folders and recorded operations are left as they are: outputs of an
// earlier run are still there in the next one. The platform comes by reference because the tests
// look into it afterwards.
RunResult runBatchWith(MemoryPlatform& platform, const Params& params)
{
    platform.console.clear();
    RunResult result;
    result.exitCode = runCommand(platform, params, POSIX_NAME_RULES);
    result.console = platform.console;
    return result;
}

// The PCX file the single form makes of the picture named input, with
// the same options.
Bytes singleFormOutput(const Bytes& picture, const std::string& input, Params options)
{
    // A platform of its own keeps the batch's files and memory limit out of the reference run. The
    // options are a copy, since the two names are appended to them, input first because the first
    // name is the one read. A failed run is reported with its console text, but the function still
    // returns, with empty bytes if no file was made, so the caller's comparison runs too.
    MemoryPlatform single;
    single.files[input] = picture;
    options.push_back(input);
    options.push_back("single.pcx");
    RunResult result = runWith(single, options);
    EXPECT_EQ(result.exitCode, 0) << result.console;
    return single.files["single.pcx"];
}

// Counts the outputs that were begun. The refusal tests want 0 here, which is stronger than
// finding no new file at the end: an output begun and then discarded would still be counted.
size_t created(const MemoryPlatform& platform)
{
    size_t count = 0;
    for (FileOp op : platform.operations)
        count += op == FileOp::CREATE ? 1 : 0;
    return count;
}

// The in-memory platform behind one lock, so that a batch's workers may
// call it from their threads as they call the host's.
struct SharedMemoryPlatform final : MemoryPlatform {
    // Not recursive: a thread that holds it must not come back through another of the overrides
    // below. Having a mutex as a member also means that this platform, unlike its base, can't be
    // copied.
    std::mutex lock;
    // What processorCount() answers. It is read without the lock, so it has to be set before a
    // batch starts and left alone while workers run.
    unsigned cores = 4;

    // Runs one call under the lock and hands back its result by value. The lambdas that wrap a
    // method without a result return 0 merely to have something to pass on.
    template <typename Call>
    auto locked(Call call)
    {
        // Released when the function returns, after the result has been made, so the result is
        // complete before another worker can change the platform.
        std::lock_guard<std::mutex> guard(lock);
        return call();
    }
    // The base method is named in full here and in the overrides below. A plain call would be
    // dispatched to the override again, which would try to take the lock its own thread already
    // holds.
    void writeConsole(std::string_view bytes) override { locked([&] { MemoryPlatform::writeConsole(bytes); return 0; }); }
    FileHandle openRead(const std::string& name) override { return locked([&] { return MemoryPlatform::openRead(name); }); }
    // The lock covers one read, not a whole file. Between two reads of one worker the others may
    // read, write or open files of their own, as they could on a host.
    ptrdiff_t readFile(FileHandle file, uint8_t* buffer, size_t count) override
    {
        return locked([&] { return MemoryPlatform::readFile(file, buffer, count); });
    }
    bool seekFile(FileHandle file, uint64_t position) override
    {
        return locked([&] { return MemoryPlatform::seekFile(file, position); });
    }
    ptrdiff_t writeFile(FileHandle file, const uint8_t* bytes, size_t count) override
    {
        return locked([&] { return MemoryPlatform::writeFile(file, bytes, count); });
    }
    bool closeFile(FileHandle file) override { return locked([&] { return MemoryPlatform::closeFile(file); }); }
    FileIdentity identifyFile(FileHandle file) override
    {
        return locked([&] { return MemoryPlatform::identifyFile(file); });
    }
    int64_t fileSize(FileHandle file) override { return locked([&] { return MemoryPlatform::fileSize(file); }); }
    OutputTarget examineOutput(const std::string& name) override
    {
        return locked([&] { return MemoryPlatform::examineOutput(name); });
    }
    FileHandle openOutput(const std::string& name, bool rewritesHeader) override
    {
        return locked([&] { return MemoryPlatform::openOutput(name, rewritesHeader); });
    }
    bool commitOutput(FileHandle file) override { return locked([&] { return MemoryPlatform::commitOutput(file); }); }
    void discardOutput(FileHandle file) override { locked([&] { MemoryPlatform::discardOutput(file); return 0; }); }
    uint64_t freeMemory() override { return locked([&] { return MemoryPlatform::freeMemory(); }); }
    // The entries are filled while the lock is held, so a listing can't see a folder half changed
    // by another worker.
    bool listFolder(const std::string& name, std::vector<FolderEntry>& entries) override
    {
        return locked([&] { return MemoryPlatform::listFolder(name, entries); });
    }
    bool makeFolder(const std::string& name) override { return locked([&] { return MemoryPlatform::makeFolder(name); }); }
    int interruption() override { return locked([&] { return MemoryPlatform::interruption(); }); }
    // The answer that lets a batch run its workers on threads. The base platform serves one
    // thread, so without this override the tests below would run their pictures one after the
    // other and show nothing about order or shared memory.
    bool servesThreads() override { return true; }
    unsigned processorCount() override { return cores; }
};

} // namespace

// Several workers: each picture's line still comes in input order, and
// each file is the single form's.
TEST(BatchRun, ManyWorkersKeepTheInputOrder)
{
    // Pictures 0, 5, 10, 15 and 20 have 900 * 700 = 630,000 pixels, the others a few thousand:
    // picture 1 has 65 * 48 = 3,120. Picture 0 is thus likely to end after its successors, whose
    // lines then have to wait for it.
    SharedMemoryPlatform platform;
    platform.folders = {"out"};
    Params params;
    std::string lines;
    for (int i = 0; i < 24; ++i) {
        std::string name = "p" + std::to_string(i) + ".bmp";
        // Pictures of very different sizes end out of order.
        platform.files[name] = i % 5 == 0 ? makeGrayBmp(900, 700, [i](int x, int y) { return uint8_t(x + y + i); })
                                          : pictureOf(i);
        params.push_back(name);
        // Built in the order the names are given, which is the order the console must show
        // whatever order the workers finish in.
        lines += " Converted: " + name + " -> out/p" + std::to_string(i) + ".pcx\r\n";
    }
    params.push_back("out");
    // Copied before the run, because the batch adds its outputs to the same map. The single form
    // below is fed from this copy and so from the inputs as they were.
    const auto inputs = platform.files;
    RunResult result = runBatchWith(platform, params);
    // The time differs from run to run, so withoutTime leaves a T in its place; the rest of the
    // console is compared to the last byte.
    EXPECT_EQ(withoutTime(result.console), bannerLine() + lines + " Done: 24 converted, 0 refused, 0 skipped, T\r\n");
    EXPECT_EQ(result.exitCode, 0);
    for (int i = 0; i < 24; ++i) {
        std::string name = "p" + std::to_string(i);
        EXPECT_EQ(platform.files["out/" + name + ".pcx"], singleFormOutput(inputs.at(name + ".bmp"), name + ".bmp", {}))
            << name;
    }
    // An output is written under a temporary state until it is committed. None may be left open
    // once the batch has returned, whichever worker had it.
    EXPECT_EQ(platform.openTemporaries(), 0u);
}

// A picture held whole asks how much memory it may have: beside another
// worker it gets half, and when that is too little it is tried again
// alone once the others are done, so that the batch converts what the
// single form converts.
TEST(BatchRun, APictureRefusedForMemoryBesideOthersIsTriedAlone)
{
    // The rows of an interlaced PNG arrive spread over several passes, so none of the picture can
    // be finished from its first rows and it has to be kept whole. The sample differs by channel:
    // at x 10, y 20 channel 0 gives 30 + 20 = 50 and channel 2 gives 30 + 60 = 90.
    PngLayout layout;
    layout.width = 1000;
    layout.height = 1000;
    layout.interlaced = true;
    layout.sample = [](uint32_t x, uint32_t y, unsigned c) { return (x * 3 + y * (c + 1)) & 0xFF; };
    const Bytes held = makePng(layout);  // 4,000,000 bytes decoded
    SharedMemoryPlatform platform;
    // Chosen to lie between the two answers. Half of it, 3,000,000, is less than the 4,000,000
    // bytes the decoded picture needs, while the whole 6,000,000 is enough once the picture is
    // alone.
    platform.freeBytes = 6000000;
    platform.folders = {"out"};
    platform.files["a.bmp"] = pictureOf(1);
    platform.files["held.png"] = held;
    platform.files["c.bmp"] = pictureOf(3);
    RunResult result = runBatchWith(platform, {"--jobs=2", "a.bmp", "held.png", "c.bmp", "out"});
    // The line of held.png keeps its second place although the picture is finished last, and its
    // first, refused attempt leaves no trace on the console or in the counts.
    EXPECT_EQ(withoutTime(result.console), bannerLine() +
                                               " Converted: a.bmp -> out/a.pcx\r\n"
                                               " Converted: held.png -> out/held.pcx\r\n"
                                               " Converted: c.bmp -> out/c.pcx\r\n"
                                               " Done: 3 converted, 0 refused, 0 skipped, T\r\n");
    // The single form gets the same 6,000,000 bytes. With another limit the comparison would not
    // show that both convert the picture under equal conditions.
    MemoryPlatform single;
    single.freeBytes = 6000000;
    single.files["held.png"] = held;
    ASSERT_EQ(runWith(single, {"held.png", "single.pcx"}).exitCode, 0);
    EXPECT_EQ(platform.files["out/held.pcx"], single.files["single.pcx"]);

    // What the single form refuses, the batch refuses too.
    platform.freeBytes = 3000000;
    // Now even the whole memory, 3,000,000 bytes, is below 4,000,000, so the second attempt fails
    // as well and the refusal stands. The platform still holds the outputs of the first run, but
    // its console starts empty.
    RunResult refused = runBatchWith(platform, {"--jobs=2", "a.bmp", "held.png", "c.bmp", "out"});
    // Looks for the one line only; what happens to the two small pictures under this limit is left
    // open. The size in the message is rounded: 4,000,000 bytes are about 3.8 MiB.
    EXPECT_NE(refused.console.find("\a error: Not enough memory for held.png (4 MiB)\r\n"), std::string::npos)
        << refused.console;
    EXPECT_EQ(refused.exitCode, 1);
}

TEST(BatchRun, EveryPictureAsTheSingleFormWritesIt)
{
    // One command line with all it must lead to. The names in written are the full ones, so an
    // input typed as "a" stands there as "a.bmp", ready to be looked up among the files.
    struct Case {
        const char* what;
        Params params;
        std::vector<std::pair<std::string, std::string>> written;  // input -> output
        std::string lines;
        std::string summary;
    };
    // The three skipped files are the same in both folder cases: notes.txt, .hidden.bmp and empty.
    // Without --recursive the subfolder is neither entered nor counted as skipped. With it, the
    // tree is kept below the output folder, and --dos-names turns "deep folder" into DEEPFOLD: the
    // blank dropped, upper case, cut at eight characters.
    const Case cases[] = {
        {"into a folder",
         {"a.bmp", "sub/b.bmp", "-q", "c.bmp", "out"},
         {{"a.bmp", "out/a.pcx"}, {"sub/b.bmp", "out/b.pcx"}, {"c.bmp", "out/c.pcx"}},
         " Converted: a.bmp -> out/a.pcx\r\n Converted: sub/b.bmp -> out/b.pcx\r\n Converted: c.bmp -> out/c.pcx\r\n",
         " Done: 3 converted, 0 refused, 0 skipped, T\r\n"},
        {"beside each, one of them named without its extension",
         {"--each", "sub/b.bmp", "a", "-n"},
         {{"sub/b.bmp", "sub/b.pcx"}, {"a.bmp", "a.pcx"}},
         " Converted: sub/b.bmp -> sub/b.pcx\r\n Converted: a.bmp -> a.pcx\r\n",
         " Done: 2 converted, 0 refused, 0 skipped, T\r\n"},
        {"a folder's pictures, its other files skipped",
         {"sub", "new/", "-s"},
         {{"sub/b.bmp", "new/b.pcx"}, {"sub/d.bmp", "new/d.pcx"}},
         " Converted: sub/b.bmp -> new/b.pcx\r\n Converted: sub/d.bmp -> new/d.pcx\r\n",
         " Done: 2 converted, 0 refused, 3 skipped, T\r\n"},
        {"a walked tree with DOS names",
         {"--recursive", "--dos-names", "sub", "c.bmp", "out", "-b"},
         {{"sub/b.bmp", "out/B.PCX"}, {"sub/d.bmp", "out/D.PCX"}, {"sub/deep folder/e.bmp", "out/DEEPFOLD/E.PCX"},
          {"c.bmp", "out/C.PCX"}},
         " Converted: sub/b.bmp -> out/B.PCX\r\n Converted: sub/d.bmp -> out/D.PCX\r\n"
         " Converted: sub/deep folder/e.bmp -> out/DEEPFOLD/E.PCX\r\n Converted: c.bmp -> out/C.PCX\r\n",
         " Done: 4 converted, 0 refused, 3 skipped, T\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryPlatform platform;
        // The folder new is missing on purpose. The case that writes to "new/" names it with a
        // slash at the end, and its pictures must arrive there all the same.
        platform.folders = {"out", "sub", "sub/deep folder"};
        platform.files["a.bmp"] = pictureOf(1);
        platform.files["sub/b.bmp"] = pictureOf(2);
        platform.files["c.bmp"] = pictureOf(3);
        platform.files["sub/d.bmp"] = pictureOf(4);
        platform.files["sub/deep folder/e.bmp"] = pictureOf(5);
        platform.files["sub/notes.txt"] = bytesOf("not a picture");
        platform.files["sub/.hidden.bmp"] = pictureOf(6);
        platform.files["sub/empty"] = {};
        // Taken before the run for the same reason as above: afterwards the map holds outputs as
        // well.
        const auto inputs = platform.files;
        RunResult result = runBatchWith(platform, c.params);
        EXPECT_EQ(withoutTime(result.console), bannerLine() + c.lines + c.summary);
        EXPECT_EQ(result.exitCode, 0);
        // The options the single form knows are picked out of the batch's parameters: one dash
        // followed by something other than a dash. From {"--each", "sub/b.bmp", "a", "-n"} only
        // "-n" is left. Batch options such as --dos-names change names, not bytes, so leaving them
        // out must not change the comparison.
        Params options;
        for (const std::string& param : c.params)
            if (param.size() > 1 && param[0] == '-' && param[1] != '-')
                options.push_back(param);
        for (const auto& [input, output] : c.written) {
            // Asked before the file is compared, because indexing the map with a missing name
            // would add an empty file under it.
            ASSERT_EQ(platform.files.count(output), 1u) << output;
            EXPECT_EQ(platform.files[output], singleFormOutput(inputs.at(input), input, options)) << output;
        }
        // Exactly one output is begun for each picture written, so no skipped file was opened for
        // writing and no picture was begun twice.
        EXPECT_EQ(created(platform), c.written.size());
        EXPECT_EQ(platform.openTemporaries(), 0u);
    }
}

TEST(BatchRun, RefusedPicturesDoNotStopTheOthers)
{
    // Two good pictures enclose four that fail in different ways, so the last line shows that the
    // batch goes on after every kind of refusal.
    MemoryPlatform platform;
    platform.folders = {"out"};
    platform.files["a.bmp"] = pictureOf(1);
    platform.files["cut.bmp"] = cutPicture();
    platform.files["notes.txt"] = bytesOf("not a picture");
    platform.files["q.Q0"] = Bytes(48, 0);  // no size file
    platform.files["z.bmp"] = pictureOf(2);
    RunResult result = runBatchWith(platform, {"a.bmp", "cut.bmp", "notes.txt", "missing.bmp", "q.Q0", "z.bmp", "out/"});
    // Refusals take their place among the conversions in input order, and the summary accounts for
    // all six names: 2 converted and 4 refused.
    EXPECT_EQ(withoutTime(result.console), bannerLine() +
                                               " Converted: a.bmp -> out/a.pcx\r\n"
                                               "\a error: Abnormal end of cut.bmp\r\n"
                                               "\a error: Unknown picture format notes.txt\r\n"
                                               "\a error: Can't open missing.bmp\r\n"
                                               "\a error: Not exist q.FAL\r\n"
                                               " Converted: z.bmp -> out/z.pcx\r\n"
                                               " Done: 2 converted, 4 refused, 0 skipped, T\r\n");
    EXPECT_EQ(result.exitCode, 2);  // the worst: Abnormal end's
    // The cut picture fails while its pixels are being read. Whatever had been written of it by
    // then must be gone: no file under its final name and no temporary.
    EXPECT_EQ(platform.files.count("out/cut.pcx"), 0u);
    EXPECT_EQ(platform.openTemporaries(), 0u);

    // A size file missing alone gives its own exit code.
    MemoryPlatform q0Only;
    // A platform without the other bad files, whose exit code 2 is the higher one and would hide
    // the 1 expected here.
    q0Only.folders = {"out"};
    q0Only.files["a.bmp"] = pictureOf(1);
    q0Only.files["q.Q0"] = Bytes(48, 0);
    EXPECT_EQ(runBatchWith(q0Only, {"--each", "a.bmp", "q.Q0"}).exitCode, 1);
}

TEST(BatchRun, RefusedBeforeAnythingIsWritten)
{
    // The whole text after the banner is given, not a part of it, so a conversion line or a
    // summary after the refusal would fail the test.
    struct Case {
        const char* what;
        Params params;
        std::string afterBanner;
        int exitCode;
    };
    // Clashes are found by output name: a.bmp and a.png both lead to out/a.pcx, and so do two
    // files named p.bmp from different folders. In the third case no --each is given, so the last
    // name, x/p.bmp, is taken for the output folder and refused as one.
    const Case cases[] = {
        {"two pictures for one file", {"a.bmp", "a.png", "out"},
         "\a error: Two pictures would write out/a.pcx: a.bmp and a.png\r\n"
         " hint: --dos-names gives each picture a name of its own\r\n",
         2},
        {"two folders' pictures into one", {"x/p.bmp", "y/p.bmp", "--jobs=3", "out"},
         "\a error: Two pictures would write out/p.pcx: x/p.bmp and y/p.bmp\r\n"
         " hint: --dos-names gives each picture a name of its own\r\n",
         2},
        {"no folder at the end", {"--dos-names", "a.bmp", "x/p.bmp"}, "\a error: Not a folder x/p.bmp\r\n", 1},
        {"the preview", {"--each", "a.bmp", "-v"}, "\a error: -v shows one picture, not a batch\r\n", 1},
        {"a list that is not there", {"--files-from=names.txt", "out"}, "\a error: Can't open names.txt\r\n", 2},
        {"no standard input", {"--files-from=-", "out"}, "\a error: Can't open -\r\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryPlatform platform;
        platform.folders = {"out", "x", "y"};
        platform.files["a.bmp"] = pictureOf(1);
        platform.files["a.png"] = pictureOf(2);  // a bitmap by its bytes, whatever its name
        platform.files["x/p.bmp"] = pictureOf(3);
        platform.files["y/p.bmp"] = pictureOf(4);
        // Compared with the map after the run, which catches an input that was changed as well as
        // a file that was added.
        const auto before = platform.files;
        RunResult result = runBatchWith(platform, c.params);
        // Compared without withoutTime, since a batch refused at this point prints no summary and
        // so no time.
        EXPECT_EQ(result.console, bannerLine() + c.afterBanner);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(created(platform), 0u);
        EXPECT_EQ(platform.files, before);
        // Still out, x and y: no folder was made on the way to the refusal either.
        EXPECT_EQ(platform.folders.size(), 3u);
    }
}

// No output may be an input of the batch, by whatever name.
TEST(BatchRun, AnOutputThatIsAnotherInputIsRefused)
{
    // The link makes a.pcx, the output of a.bmp, another name of b.bmp. The names differ, so
    // comparing them as text would not find the clash, and writing through the link would destroy
    // a picture the batch has yet to read.
    MemoryPlatform platform;
    platform.files["a.bmp"] = pictureOf(1);
    platform.files["b.bmp"] = pictureOf(2);
    platform.links["a.pcx"] = "b.bmp";
    const auto before = platform.files;
    RunResult result = runBatchWith(platform, {"--each", "a.bmp", "b.bmp"});
    // This clash costs one picture, not the batch: b.bmp is still converted, to a name of its own.
    EXPECT_EQ(withoutTime(result.console), bannerLine() +
                                               "\a error: Output would overwrite the input a.pcx\r\n"
                                               " Converted: b.bmp -> b.pcx\r\n"
                                               " Done: 1 converted, 1 refused, 0 skipped, T\r\n");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(platform.files.at("b.bmp"), before.at("b.bmp"));
}

TEST(BatchRun, NamesFromAListAndFromStandardInput)
{
    for (bool fromStandardInput : {false, true}) {
        SCOPED_TRACE(fromStandardInput ? "standard input" : "a file");
        MemoryPlatform platform;
        platform.folders = {"out"};
        platform.files["a.bmp"] = pictureOf(1);
        platform.files["with blank.bmp"] = pictureOf(2);
        // One name to a line. The two line ends differ, CR LF and LF alone, the blank inside the
        // second name must not split it, and the line end after the last name must not add an
        // empty third one.
        const std::string list = "a.bmp\r\nwith blank.bmp\n";
        if (fromStandardInput)
            platform.standardInput = bytesOf(list);
        else
            platform.files["list.txt"] = bytesOf(list);
        RunResult result =
            runBatchWith(platform, {fromStandardInput ? "--files-from=-" : "--files-from=list.txt", "out"});
        EXPECT_EQ(withoutTime(result.console), bannerLine() +
                                                   " Converted: a.bmp -> out/a.pcx\r\n"
                                                   " Converted: with blank.bmp -> out/with blank.pcx\r\n"
                                                   " Done: 2 converted, 0 refused, 0 skipped, T\r\n");
        EXPECT_EQ(result.exitCode, 0);
    }
}

// Interrupted after some pictures: those finished stay whole, the one in
// flight leaves nothing, the rest are not begun, and the batch ends as
// the interruption would have.
TEST(BatchRun, InterruptedBatchKeepsWhatIsFinished)
{
    // Never run itself. Both runs start from a copy of it, so they go through the same operations
    // up to the interruption, and a position found in the first is valid in the second.
    MemoryPlatform probe;
    probe.folders = {"out"};
    for (int i = 0; i < 6; ++i)
        probe.files["p" + std::to_string(i) + ".bmp"] = pictureOf(i);
    MemoryPlatform whole = probe;
    runBatchWith(whole, {"p0.bmp", "p1.bmp", "p2.bmp", "p3.bmp", "p4.bmp", "p5.bmp", "out"});
    // Six inputs and six outputs. Were a picture missing here, the search below for the third
    // CREATE could find a wrong place or none.
    ASSERT_EQ(whole.files.size(), 12u);

    // Stop inside the third picture's run.
    long third = 0;
    // The count goes up only at a CREATE, because the right side of && is not evaluated otherwise;
    // the index kept is that of the third one, for out/p2.pcx.
    for (size_t i = 0, opens = 0; i < whole.operations.size(); ++i)
        if (whole.operations[i] == FileOp::CREATE && ++opens == 3)
            third = static_cast<long>(i);
    MemoryPlatform platform = probe;
    // Two operations before that CREATE p0.bmp and p1.bmp are finished and p2.bmp is in work. This
    // holds because the platform serves one thread; with several workers the operations of
    // different pictures would mix.
    platform.interruptAtOperation = third - 2;
    RunResult result = runBatchWith(platform, {"p0.bmp", "p1.bmp", "p2.bmp", "p3.bmp", "p4.bmp", "p5.bmp", "out"});
    // The picture in flight counts among those not converted: p2 to p5 make 4, and with the 2
    // converted all six are accounted for.
    EXPECT_EQ(withoutTime(result.console), bannerLine() +
                                               " Converted: p0.bmp -> out/p0.pcx\r\n"
                                               " Converted: p1.bmp -> out/p1.pcx\r\n"
                                               " Interrupted: p2.bmp\r\n"
                                               " Interrupted: 2 converted, 0 refused, 0 skipped, 4 not converted, T\r\n");
    EXPECT_EQ(platform.endedBy, 2);
    EXPECT_EQ(platform.files.at("out/p0.pcx"), whole.files.at("out/p0.pcx"));
    EXPECT_EQ(platform.files.at("out/p1.pcx"), whole.files.at("out/p1.pcx"));
    // The six inputs and the two finished outputs, so nothing of p2.bmp was left under any name.
    EXPECT_EQ(platform.files.size(), 8u);
    EXPECT_EQ(platform.openTemporaries(), 0u);
}

TEST(BatchRun, ProgressAndSummaryTexts)
{
    struct ProgressCase {
        size_t done;
        size_t total;
        double seconds;
        std::string text;
    };
    // With nothing done there is no rate to reckon with, so rate and time left are omitted.
    // Otherwise the time left is what remains divided by the rate so far: 10 pictures in 4 s are
    // 2.5 a second, and the other 1,990 need 796 s, which is 13:16.
    const ProgressCase progress[] = {
        {0, 200, 0.5, " 0/200 done"},
        {20, 200, 1.0, " 20/200 done, 20.0 pictures/s, 0:09 left"},
        {10, 2000, 4.0, " 10/2000 done, 2.5 pictures/s, 13:16 left"},
        {200, 200, 8.0, " 200/200 done, 25.0 pictures/s, 0:00 left"},
    };
    for (const ProgressCase& c : progress)
        EXPECT_EQ(progressText(c.done, c.total, c.seconds), c.text);

    // The counts are converted, refused, skipped and not converted; the fourth is printed just for
    // an interrupted batch. The seconds are shown with three significant digits here: 9.256
    // becomes 9.26 and 75.04 becomes 75.0, while 1.5 is filled up to 1.50.
    EXPECT_EQ(summaryText({198, 2, 5, 0}, 9.256, false), " Done: 198 converted, 2 refused, 5 skipped, 9.26 s");
    EXPECT_EQ(summaryText({3, 0, 0, 0}, 75.04, false), " Done: 3 converted, 0 refused, 0 skipped, 75.0 s");
    EXPECT_EQ(summaryText({50, 1, 0, 149}, 1.5, true),
              " Interrupted: 50 converted, 1 refused, 0 skipped, 149 not converted, 1.50 s");
}

} // namespace dithra::test
