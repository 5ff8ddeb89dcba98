// Where a batch's pictures go: default names into a folder or beside each
// input, walked layouts kept, two pictures that would write one file
// refused naming both, and DOS names unique (among themselves and against
// what is in the way), numbered in an order no host or shell decides.
#include "app/batch_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace dithra::test {

namespace {

using Names = std::vector<std::string>;

// Each input gets an empty folder list, which is how a picture that no walk found reaches
// planBatch. Its own folder then plays no part in the layout: x/b.PNG goes to out/b.pcx, not
// out/x/b.pcx.
std::vector<BatchItem> itemsOf(const Names& inputs)
{
    std::vector<BatchItem> items;
    for (const std::string& input : inputs)
        items.push_back({input, {}});
    return items;
}

// Entries already in the folders: a path that keeps a file from taking
// its name, and one that keeps a folder from it.
BatchFolders existing(std::set<std::string> blockFiles, std::set<std::string> blockFolders = {})
{
    BatchFolders folders;
    // The sets are captured by copy because the callback outlives the parameters. Entries match by
    // exact text, so spell them as the plan does: files as out/A.PCX, folders without a closing
    // separator, as out/DOCS.
    folders.taken = [blockFiles, blockFolders](const std::string& path, bool isFolder) {
        return isFolder ? blockFolders.count(path) > 0 : blockFiles.count(path) > 0;
    };
    return folders;
}

BatchPlan planned(const std::vector<BatchItem>& items, const BatchTarget& target, const BatchFolders& folders = {},
                  const NameRules& rules = POSIX_NAME_RULES)
{
    BatchPlan plan;
    Status status = planBatch(items, target, folders, plan, rules);
    // An ASSERT cannot be used in a function that returns a value, so a refusal is recorded as a
    // failure and the test goes on with the plan as planBatch left it.
    EXPECT_TRUE(status.ok()) << status.detail << status.note;
    return plan;
}

} // namespace

TEST(BatchPlan, DefaultNamesIntoAFolderOrBesideEachInput)
{
    struct Case {
        const char* what;
        std::vector<BatchItem> items;
        // The initialisers give, in order, whether outputs go beside their inputs, the target
        // folder, and whether DOS names are wanted.
        BatchTarget target;
        Names outputs;
        // The order is compared too: each folder appears once, after its parent, with shallower
        // folders first. That is why out/x/ precedes out/2024/s/, although the picture in s comes
        // earlier. The list is empty for outputs beside their inputs.
        Names folders;
    };
    // Only the last extension is replaced, so img.2024.bmp becomes img.2024.pcx, and a name
    // without one, such as c, simply gains .pcx.
    const Case cases[] = {
        {"into a folder", itemsOf({"a.jpg", "x/b.PNG", "c", "img.2024.bmp"}), {false, "out", false},
         {"out/a.pcx", "out/b.pcx", "out/c.pcx", "out/img.2024.pcx"}, {"out/"}},
        {"typed with its separator", itemsOf({"a.jpg"}), {false, "out/", false}, {"out/a.pcx"}, {"out/"}},
        {"a walked layout kept",
         {{"p/a.jpg", {}}, {"p/2024/b.jpg", {"2024"}}, {"p/2024/s/c.jpg", {"2024", "s"}}, {"p/x/b.jpg", {"x"}}},
         {false, "out", false},
         {"out/a.pcx", "out/2024/b.pcx", "out/2024/s/c.pcx", "out/x/b.pcx"},
         {"out/", "out/2024/", "out/x/", "out/2024/s/"}},
        {"beside each input", itemsOf({"a.jpg", "x/y/b.png", "/abs/c.bmp"}), {true, "", false},
         {"a.pcx", "x/y/b.pcx", "/abs/c.pcx"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BatchPlan plan = planned(c.items, c.target);
        EXPECT_EQ(plan.outputs, c.outputs);
        EXPECT_EQ(plan.folders, c.folders);
    }
}

TEST(BatchPlan, TwoPicturesForOneOutputAreRefusedNamingBoth)
{
    // "" and "./" are one folder to the host.
    BatchFolders sameFolder;
    // Compared as text, a.pcx and ./a.pcx would pass for two files. With both folders mapped to
    // one key, the clash shows.
    sameFolder.keyOf = [](const std::string& folder) { return folder == "./" ? std::string() : folder; };
    struct Case {
        const char* what;
        std::vector<BatchItem> items;
        BatchTarget target;
        BatchFolders folders;
        // The clashing output is spelt as the later picture would write it: photo.png after
        // Photo.jpg gives out/photo.pcx. It keeps control characters raw, while the note escapes
        // them and names the earlier picture first.
        std::string output;
        std::string note;
    };
    const Case cases[] = {
        {"two formats of one name", itemsOf({"a.jpg", "b.jpg", "a.png"}), {false, "out", false}, {}, "out/a.pcx",
         ": a.jpg and a.png"},
        {"two folders into one", itemsOf({"x/a.jpg", "y/a.jpg"}), {false, "out/", false}, {}, "out/a.pcx",
         ": x/a.jpg and y/a.jpg"},
        // A FAT card and Windows do not tell case apart.
        {"names that differ in case", itemsOf({"Photo.jpg", "photo.png"}), {false, "out", false}, {},
         "out/photo.pcx", ": Photo.jpg and photo.png"},
        {"beside, one folder spelt twice", itemsOf({"a.jpg", "./a.png"}), {true, "", false}, sameFolder,
         "./a.pcx", ": a.jpg and ./a.png"},
        {"one name given twice", itemsOf({"a.jpg", "a.jpg"}), {true, "", false}, {}, "a.pcx",
         ": a.jpg and a.jpg"},
        {"names shown escaped", itemsOf({"a\x1b.jpg", "a\x1b.png"}), {false, "out", false}, {},
         "out/a\x1b.pcx", ": a\\x1b.jpg and a\\x1b.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BatchPlan plan;
        Status status = planBatch(c.items, c.target, c.folders, plan, POSIX_NAME_RULES);
        EXPECT_EQ(status.error, RunError::OUTPUT_CLASH);
        EXPECT_EQ(status.detail, c.output);
        EXPECT_EQ(status.note, c.note);
    }
    // Subfolders of a walk keep their pictures apart; so do DOS names.
    EXPECT_EQ(planned({{"p/x/a.jpg", {"x"}}, {"p/y/a.jpg", {"y"}}}, {false, "out", false}).outputs,
              (Names{"out/x/a.pcx", "out/y/a.pcx"}));
    // Both names shorten to A, and neither keeps the plain A.PCX: a.jpg sorts before a.png, so
    // they take 1 and 2.
    EXPECT_EQ(planned(itemsOf({"a.jpg", "a.png"}), {false, "out", true}).outputs,
              (Names{"out/A~1.PCX", "out/A~2.PCX"}));
}

TEST(BatchPlan, DosNamesAreUniqueAndNumberedInNameOrder)
{
    struct Case {
        const char* what;
        Names inputs;
        BatchFolders folders;
        Names outputs;
    };
    // A name has eight characters at most, and the number counts among them. Cut to eight, both
    // beach-2024 names are BEACH-20, so they become BEACH-~1 and BEACH-~2, summer first by name
    // although winter is given first. For ten photographs, ~1 to ~9 leave six letters (PHOTOG~1),
    // but ~10 leaves five (PHOTO~10). A name that already fits, such as beach-~1 or ABC~1, keeps
    // its form, and numbering goes around it.
    const Case cases[] = {
        {"short names stay", {"a.jpg", "Beach.png", "x/IMG_0001.JPG"}, {},
         {"out/A.PCX", "out/BEACH.PCX", "out/IMG_0001.PCX"}},
        {"alike starts numbered in name order",
         {"beach-2024-winter.jpg", "beach-2024-summer.jpg", "beach-23.jpg", "beach.jpg"}, {},
         {"out/BEACH-~2.PCX", "out/BEACH-~1.PCX", "out/BEACH-23.PCX", "out/BEACH.PCX"}},
        {"a longer number cuts the name further",
         {"photograph-j.jpg", "photograph-a.jpg", "photograph-b.jpg", "photograph-c.jpg", "photograph-d.jpg",
          "photograph-e.jpg", "photograph-f.jpg", "photograph-g.jpg", "photograph-h.jpg", "photograph-i.jpg"},
         {},
         {"out/PHOTO~10.PCX", "out/PHOTOG~1.PCX", "out/PHOTOG~2.PCX", "out/PHOTOG~3.PCX", "out/PHOTOG~4.PCX",
          "out/PHOTOG~5.PCX", "out/PHOTOG~6.PCX", "out/PHOTOG~7.PCX", "out/PHOTOG~8.PCX", "out/PHOTOG~9.PCX"}},
        {"a file in the way: the next number", {"a.jpg", "b.jpg"}, existing({"out/A.PCX", "out/A~1.PCX"}),
         {"out/A~2.PCX", "out/B.PCX"}},
        {"a numbered name given already is skipped", {"beach-~1.jpg", "beach-2024-a.jpg", "beach-2024-b.jpg"}, {},
         {"out/BEACH-~1.PCX", "out/BEACH-~2.PCX", "out/BEACH-~3.PCX"}},
        {"a name that only looks alike is not numbered", {"abc.jpg", "ABC~1.png", "abcd.jpg"}, {},
         {"out/ABC.PCX", "out/ABC~1.PCX", "out/ABCD.PCX"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(planned(itemsOf(c.inputs), {false, "out", true}, c.folders).outputs, c.outputs);
    }
}

// The same pictures in any order get the same names: the order a shell
// or a folder listing gives them in does not count, nor the host's
// separator.
TEST(BatchPlan, DosNamesAreTheSameWhateverTheOrderAndHost)
{
    // Cut to eight characters, three of these are BEACH-SU. Two of them share their whole file
    // name, so only the folder can settle which number each gets.
    Names inputs = {"a/beach-summer.jpg", "b/beach-summer.jpg", "beach-sunset.jpg", "a/beach-storm.png",
                    "c.d/beach-spring.jpg"};
    // Keyed by input, because outputs follow the order of the items and could not be compared by
    // position from one permutation to the next.
    std::map<std::string, std::string> first;
    Names order = inputs;
    // next_permutation returns false after the last order, so starting from the sorted one leaves
    // all 120 orders of five names ahead; the loop stops after 40.
    std::sort(order.begin(), order.end());
    int permutations = 0;
    do {
        BatchPlan plan = planned(itemsOf(order), {false, "out", true});
        std::map<std::string, std::string> names;
        for (size_t i = 0; i < order.size(); ++i)
            names[order[i]] = plan.outputs[i];
        // The first pass sets the names that later passes must repeat.
        if (first.empty())
            first = names;
        EXPECT_EQ(names, first);
        ++permutations;
    } while (std::next_permutation(order.begin(), order.end()) && permutations < 40);

    Names windowsInputs;
    for (std::string name : inputs) {
        std::replace(name.begin(), name.end(), '/', '\\');
        windowsInputs.push_back(name);
    }
    BatchPlan windows = planned(itemsOf(windowsInputs), {false, "out", true}, {}, WINDOWS_NAME_RULES);
    for (size_t i = 0; i < inputs.size(); ++i) {
        // The expected name is the POSIX one with its separators turned, so the numbers themselves
        // must agree on both hosts.
        std::string posix = first[inputs[i]];
        std::replace(posix.begin(), posix.end(), '/', '\\');
        EXPECT_EQ(windows.outputs[i], posix) << inputs[i];
    }
}

TEST(BatchPlan, DosNamesForTheFoldersOfAWalk)
{
    std::vector<BatchItem> items = {
        {"p/Summer 2024/a.jpg", {"Summer 2024"}},
        {"p/Summer 2025/a.jpg", {"Summer 2025"}},
        {"p/pics/b.jpg", {"pics"}},
        {"p/docs/deep er/c.jpg", {"docs", "deep er"}},
    };
    // With out/DOCS blocked, docs becomes DOCS~1, and the folder below it must follow under the
    // new name. Both Summer folders cut to SUMMER20 and are numbered, yet each keeps a plain
    // A.PCX, since names need to be unique only within their folder.
    BatchPlan plan = planned(items, {false, "out", true}, existing({}, {"out/DOCS"}));
    EXPECT_EQ(plan.outputs,
              (Names{"out/SUMMER~1/A.PCX", "out/SUMMER~2/A.PCX", "out/PICS/B.PCX", "out/DOCS~1/DEEPER/C.PCX"}));
    EXPECT_EQ(plan.folders, (Names{"out/", "out/SUMMER~1/", "out/SUMMER~2/", "out/PICS/", "out/DOCS~1/",
                                   "out/DOCS~1/DEEPER/"}));
}

TEST(BatchPlan, DosNamesBesideEachInput)
{
    // Without its spaces, each name cuts to LONGNAME. In x two pictures compete for it; in y a
    // single one meets an existing file. Numbering starts at 1 again in each folder.
    BatchPlan plan = planned(itemsOf({"x/long name one.jpg", "x/long name two.jpg", "y/long name one.jpg"}),
                             {true, "", true}, existing({"y/LONGNAME.PCX"}));
    EXPECT_EQ(plan.outputs, (Names{"x/LONGNA~1.PCX", "x/LONGNA~2.PCX", "y/LONGNA~1.PCX"}));
}

TEST(BatchPlan, FolderOutOfNumbersIsRefused)
{
    BatchFolders full;
    // Every candidate is reported as taken, so the search for a free number must have an end, or
    // this test would never return.
    full.taken = [](const std::string&, bool) { return true; };
    BatchPlan plan;
    Status status = planBatch(itemsOf({"a.jpg"}), {false, "out", true}, full, plan, POSIX_NAME_RULES);
    EXPECT_EQ(status.error, RunError::NO_DOS_NAME);
    // The refusal names the folder that has no name left, with its separator, and not the picture.
    EXPECT_EQ(status.detail, "out/");
}

} // namespace dithra::test
