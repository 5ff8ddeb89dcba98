// The POSIX output of the host platform on a real disk: the temporary file
// beside the target, the rename over it, what is kept of the replaced file,
// streams written directly, the identity of files reached by several
// names, and the temporary file removed on every way out, a signal
// included.
#include "host/host_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace dithra {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Runs HostPlatform against real files in a scratch folder that its destructor removes, so the
// tests leave nothing behind and do not meet each other's files. Most tests follow one path: put()
// lays down an old picture, openOutput() gives a handle, writeAll() fills it, and commitOutput()
// or discardOutput() ends it. Then get(), permissions() and entries() look at the disk without
// going through the platform. The folder listing matters as much as the bytes, as it shows a
// temporary file left behind. Two tests fork a child, to read a pipe or to be ended by a signal.
struct Folder {
    fs::path path;
    Folder()
    {
        // Has to be a writable string: mkdtemp replaces the six X in place with the name it made.
        std::string pattern = (fs::temp_directory_path() / "dithra-output-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Folder()
    {
        // The overload with an error code does not throw on a failed removal, which would end the
        // program from inside a destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    // Gives a string for the platform's calls; code that needs an fs::path joins onto the path
    // member instead.
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

// Replaces what the file held and follows a link, but makes no folders; the parent must exist.
void put(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as no bytes, so comparing with a picture also checks that the
// file is there.
Bytes get(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Lists one level, names beginning with a dot included. Sorted because a directory has no fixed
// order; the dot also puts a temporary name before out.pcx.
std::vector<std::string> entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

const Bytes OLD_PCX = {0x0A, 5, 1, 1, 0xEE, 0xEE};
// Differs from the old picture in length and in its last bytes, so a target written into halfway
// matches neither.
const Bytes NEW_PCX = {0x0A, 5, 1, 1, 0x11, 0x22, 0x33, 0x44};

// A short write counts as a failure, and so does a negative result.
bool writeAll(HostPlatform& host, FileHandle file, const Bytes& bytes)
{
    return host.writeFile(file, bytes.data(), bytes.size()) == static_cast<ptrdiff_t>(bytes.size());
}

// Follows links and drops the file type and the set-id bits. A failed stat leaves the structure
// zeroed and gives 0.
unsigned permissions(const std::string& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

} // namespace

// The mode 0604 is one that a new file does not get under a usual mask, so finding it after the
// commit shows that it was carried over from the replaced file.
TEST(HostOutput, ReplacesOnlyAtCommitKeepingThePermissionBits)
{
    Folder folder;
    const std::string target = folder / "out.pcx";
    put(target, OLD_PCX);
    ::chmod(target.c_str(), 0604);
    HostPlatform host;

    FileHandle file = host.openOutput(target, false);
    ASSERT_NE(file, NO_FILE);
    ASSERT_TRUE(writeAll(host, file, NEW_PCX));
    // Written, not yet in place: the target is the old picture, and the
    // new one stands beside it under a name that says what it is.
    EXPECT_EQ(get(target), OLD_PCX);
    std::vector<std::string> during = entries(folder.path);
    ASSERT_EQ(during.size(), 2u);
    // A search from the end that may start only at 0 is a prefix test: a dot, the target's name,
    // the mark, and then whatever makes the name unique.
    EXPECT_EQ(during[0].rfind(std::string(".out.pcx") + TEMPORARY_MARK, 0), 0u) << during[0];

    EXPECT_TRUE(host.commitOutput(file));
    EXPECT_EQ(get(target), NEW_PCX);
    EXPECT_EQ(permissions(target), 0604u);
    EXPECT_EQ(entries(folder.path), std::vector<std::string>{"out.pcx"});
}

TEST(HostOutput, NewFileGetsTheUsualPermissions)
{
    Folder folder;
    // Fixes the mask, so that the expected mode does not depend on who runs the tests: 0666
    // without 022 is 0644. The mask belongs to the whole process, so the old one is put back after
    // the commit.
    mode_t mask = ::umask(022);
    HostPlatform host;
    FileHandle file = host.openOutput(folder / "new.pcx", false);
    ASSERT_NE(file, NO_FILE);
    ASSERT_TRUE(writeAll(host, file, NEW_PCX));
    EXPECT_TRUE(host.commitOutput(file));
    ::umask(mask);
    EXPECT_EQ(get(folder / "new.pcx"), NEW_PCX);
    EXPECT_EQ(permissions(folder / "new.pcx"), 0644u);
}

// The inner block ends the platform before the last two checks, so they see what its destructor
// did with the second output, whose handle was never committed or discarded.
TEST(HostOutput, DiscardLeavesTheTargetAndNoTemporaryFile)
{
    Folder folder;
    put(folder / "out.pcx", OLD_PCX);
    {
        HostPlatform host;
        FileHandle file = host.openOutput(folder / "out.pcx", false);
        ASSERT_NE(file, NO_FILE);
        ASSERT_TRUE(writeAll(host, file, NEW_PCX));
        host.discardOutput(file);
        EXPECT_EQ(get(folder / "out.pcx"), OLD_PCX);
        EXPECT_EQ(entries(folder.path), std::vector<std::string>{"out.pcx"});
        // A platform that ends with an output open discards it as well.
        ASSERT_NE(host.openOutput(folder / "out.pcx", false), NO_FILE);
    }
    EXPECT_EQ(get(folder / "out.pcx"), OLD_PCX);
    EXPECT_EQ(entries(folder.path), std::vector<std::string>{"out.pcx"});
}

// A file cannot be renamed over a folder, so the commit has to report failure. It must also take
// the temporary file away itself, as the test does not discard after it.
TEST(HostOutput, FailedReplacementKeepsTheTargetAsItWas)
{
    Folder folder;
    HostPlatform host;
    FileHandle file = host.openOutput(folder / "out.pcx", false);
    ASSERT_NE(file, NO_FILE);
    ASSERT_TRUE(writeAll(host, file, NEW_PCX));
    // Something else takes the name meanwhile, in a form no rename replaces.
    fs::create_directory(folder.path / "out.pcx");
    // Makes the folder non-empty and gives the test something to find unharmed.
    put(folder / "out.pcx/kept", OLD_PCX);
    EXPECT_FALSE(host.commitOutput(file));
    EXPECT_EQ(get(folder / "out.pcx/kept"), OLD_PCX);
    EXPECT_EQ(entries(folder.path), std::vector<std::string>{"out.pcx"});
}

// A rename onto the link's own name would put a plain file in its place, so the output has to go
// to the file behind it. The link text is relative and counts from the link's folder, not from the
// current one.
TEST(HostOutput, LinkStaysALinkAndItsFileGetsThePicture)
{
    Folder folder;
    fs::create_directory(folder.path / "real");
    put(folder / "real/pic.pcx", OLD_PCX);
    fs::create_symlink("real/pic.pcx", folder.path / "link.pcx");
    HostPlatform host;
    FileHandle file = host.openOutput(folder / "link.pcx", false);
    ASSERT_NE(file, NO_FILE);
    ASSERT_TRUE(writeAll(host, file, NEW_PCX));
    EXPECT_TRUE(host.commitOutput(file));
    EXPECT_TRUE(fs::is_symlink(folder.path / "link.pcx"));
    EXPECT_EQ(get(folder / "real/pic.pcx"), NEW_PCX);
    EXPECT_EQ(entries(folder.path / "real"), std::vector<std::string>{"pic.pcx"});
}

// Nothing exists at the end of the link yet, so its text has to be followed without a file to find
// there.
TEST(HostOutput, DanglingLinkGetsItsFileMadeWhereItPoints)
{
    Folder folder;
    fs::create_directory(folder.path / "real");
    fs::create_symlink("real/new.pcx", folder.path / "link.pcx");
    HostPlatform host;
    FileHandle file = host.openOutput(folder / "link.pcx", false);
    ASSERT_NE(file, NO_FILE);
    ASSERT_TRUE(writeAll(host, file, NEW_PCX));
    EXPECT_TRUE(host.commitOutput(file));
    EXPECT_TRUE(fs::is_symlink(folder.path / "link.pcx"));
    EXPECT_EQ(get(folder / "real/new.pcx"), NEW_PCX);
    EXPECT_EQ(entries(folder.path / "real"), std::vector<std::string>{"new.pcx"});
}

// What may not be written is not replaced, whoever runs the program: no
// temporary file is made and the target keeps its bytes and bits.
TEST(HostOutput, ReadOnlyTargetIsRefused)
{
    // None of these modes has a write bit. A rename asks for write permission on the folder only,
    // and root may write regardless, so the refusal has to come from looking at the target's own
    // bits.
    for (unsigned mode : {0444u, 0400u, 0555u}) {
        Folder folder;
        put(folder / "out.pcx", OLD_PCX);
        ::chmod((folder / "out.pcx").c_str(), mode);
        HostPlatform host;
        EXPECT_EQ(host.openOutput(folder / "out.pcx", false), NO_FILE) << std::oct << mode;
        EXPECT_EQ(get(folder / "out.pcx"), OLD_PCX);
        EXPECT_EQ(permissions(folder / "out.pcx"), mode);
        EXPECT_EQ(entries(folder.path), std::vector<std::string>{"out.pcx"});
    }
}

// The temporary name fits wherever the target's name fits: a final name of
// 255 bytes, and a path of nearly PATH_MAX bytes whose temporary path would
// be longer than that.
TEST(HostOutput, LongNamesGetATemporaryFileThatFits)
{
    Folder folder;
    // 251 + 4 = 255 bytes, the usual limit for one name, so adding a dot and the mark without
    // cutting anything would not fit.
    const std::string longest = std::string(251, 'n') + ".pcx";
    std::string deep = folder.path.string();
    // Adds folders of 201 bytes, slash included, as long as room for a final name stays. Where
    // PATH_MAX is 4096 the loop leaves between 24 and 224 bytes for that name, below the limit for
    // a single one.
    while (deep.size() + 1 + 200 + 1 + 16 < PATH_MAX - 8)
        deep += "/" + std::string(200, 'd');
    fs::create_directories(deep);
    // PATH_MAX counts the closing zero, so the longest path is one byte less. With 4096 and a
    // folder path of 3900 bytes there are 190 letters: 3900 + 1 + 190 + 4 = 4095.
    std::string nearLimit = deep + "/" + std::string(PATH_MAX - 2 - deep.size() - 4, 'p') + ".pcx";
    ASSERT_EQ(nearLimit.size(), static_cast<size_t>(PATH_MAX - 1));
    for (const std::string& target : {folder / longest, nearLimit}) {
        HostPlatform host;
        FileHandle file = host.openOutput(target, true);
        ASSERT_NE(file, NO_FILE) << target.size();
        ASSERT_TRUE(writeAll(host, file, NEW_PCX));
        // Opened with true, the output has to allow going back to its start. Nothing is written
        // after the seek, and the commit must still keep all eight bytes.
        EXPECT_TRUE(host.seekFile(file, 0));
        EXPECT_TRUE(host.commitOutput(file));
        EXPECT_EQ(get(target), NEW_PCX) << target.size();
    }
    EXPECT_EQ(entries(folder.path).size(), 2u);  // the longest name and the first folder of the deep path
}

// The temporary name is cut between UTF-8 characters, never inside one.
TEST(HostOutput, TemporaryNameKeepsWholeCharacters)
{
    Folder folder;
    // 255 bytes: "x", 125 two-byte characters, ".pcx". The room left for
    // them in a temporary name ends inside a character.
    std::string wide = "x";
    for (int i = 0; i < 125; ++i)
        wide += "\xc3\xa9";
    wide += ".pcx";
    ASSERT_EQ(wide.size(), 255u);
    HostPlatform host;
    FileHandle file = host.openOutput(folder / wide, false);
    ASSERT_NE(file, NO_FILE);
    std::vector<std::string> during = entries(folder.path);
    // The target did not exist before, so the one entry is the temporary file.
    ASSERT_EQ(during.size(), 1u);
    const std::string& temporary = during[0];
    EXPECT_LE(temporary.size(), 255u);
    size_t mark = temporary.find(TEMPORARY_MARK);
    ASSERT_NE(mark, std::string::npos);
    // Leaves out the leading dot and stops before the mark, which gives the part taken from the
    // target's name.
    std::string kept = temporary.substr(1, mark - 1);
    // 1 + 119 x 2 = 239. A cut at 240 would keep the first byte of the next character without its
    // second.
    EXPECT_EQ(kept, wide.substr(0, 239));  // "x" and 119 whole characters
    host.discardOutput(file);
    EXPECT_TRUE(entries(folder.path).empty());
}

TEST(HostOutput, StreamIsWrittenDirectlyAndRefusedForAHeaderRewrite)
{
    Folder folder;
    const std::string fifo = folder / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    HostPlatform host;
    // No reader exists yet, and a plain open of a pipe for writing would wait for one, so the
    // refusal has to come before such an open.
    EXPECT_EQ(host.openOutput(fifo, true), NO_FILE);
    EXPECT_EQ(host.openOutput("/dev/null", true), NO_FILE);

    // The child is the reader that the writing side needs. It leaves through _exit, so it does not
    // run the Folder destructor and remove the folder under the parent.
    pid_t reader = ::fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        // Reads until the writing end is closed, so the wait below also depends on commitOutput()
        // closing the pipe.
        Bytes got = get(fifo);
        ::_exit(got == NEW_PCX ? 0 : 1);
    }
    FileHandle file = host.openOutput(fifo, false);
    ASSERT_NE(file, NO_FILE);
    EXPECT_TRUE(writeAll(host, file, NEW_PCX));
    EXPECT_FALSE(host.seekFile(file, 0));
    EXPECT_TRUE(host.commitOutput(file));
    int status = 0;
    ::waitpid(reader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(entries(folder.path), std::vector<std::string>{"pipe"});
}

TEST(HostOutput, TargetKinds)
{
    Folder folder;
    // Longer than the 128 bytes that examineOutput() is expected to return, so the case shows
    // where the head is cut.
    Bytes longPcx(300, 0x5A);
    std::copy(NEW_PCX.begin(), NEW_PCX.end(), longPcx.begin());
    put(folder / "empty.pcx", {});
    put(folder / "pic.pcx", OLD_PCX);
    put(folder / "long.pcx", longPcx);
    put(folder / "pic.bmp", {'B', 'M'});
    // Write permission alone: the kind can still be told, but an ordinary user gets no head bytes.
    put(folder / "unreadable.pcx", longPcx);
    ::chmod((folder / "unreadable.pcx").c_str(), 0200);
    bool root = ::geteuid() == 0;  // reads whatever the bits say
    HostPlatform host;

    struct Case {
        std::string name;
        TargetKind kind;
        // True for a regular file of length zero; a missing file, a folder and a device all give
        // false.
        bool empty;
        Bytes head;  // the bytes read from its start
    };
    const std::vector<Case> cases = {
        {folder / "missing.pcx", TargetKind::MISSING, false, {}},
        {folder / "empty.pcx", TargetKind::REGULAR, true, {}},
        {folder / "pic.pcx", TargetKind::REGULAR, false, OLD_PCX},
        {folder / "long.pcx", TargetKind::REGULAR, false, Bytes(longPcx.begin(), longPcx.begin() + 128)},
        {folder / "pic.bmp", TargetKind::REGULAR, false, {'B', 'M'}},
        {folder / "unreadable.pcx", TargetKind::REGULAR, false,
         root ? Bytes(longPcx.begin(), longPcx.begin() + 128) : Bytes{}},
        {folder.path.string(), TargetKind::FOLDER, false, {}},
        {"/dev/null", TargetKind::OTHER, false, {}},
    };
    for (const Case& c : cases) {
        OutputTarget target = host.examineOutput(c.name);
        EXPECT_EQ(target.kind, c.kind) << c.name;
        EXPECT_EQ(target.empty, c.empty) << c.name;
        // headBytes tells how much of head counts, so the comparison takes only that many bytes.
        EXPECT_EQ(Bytes(target.head.begin(), target.head.begin() + static_cast<ptrdiff_t>(target.headBytes)), c.head)
            << c.name;
        // A folder and a device have an identity too; it is unknown only where nothing exists.
        EXPECT_EQ(target.identity.known, c.kind != TargetKind::MISSING) << c.name;
    }
}

// The identity taken from an open handle has to equal the one taken from a name, through another
// spelling, a hard link or a symbolic link. b.bmp holds the same bytes and must still differ, so
// contents do not decide. A missing file has no known identity and matches nothing.
TEST(HostOutput, OneFileWhateverNameReachesIt)
{
    Folder folder;
    put(folder / "a.bmp", {'B', 'M'});
    put(folder / "b.bmp", {'B', 'M'});
    fs::create_hard_link(folder.path / "a.bmp", folder.path / "hard.pcx");
    fs::create_symlink("a.bmp", folder.path / "soft.pcx");
    HostPlatform host;
    FileHandle input = host.openRead(folder / "a.bmp");
    ASSERT_NE(input, NO_FILE);
    FileIdentity opened = host.identifyFile(input);
    // The identity is used after the handle is closed, so it must not depend on the file staying
    // open.
    host.closeFile(input);

    EXPECT_TRUE(sameFile(opened, host.examineOutput(folder / "a.bmp").identity));
    EXPECT_TRUE(sameFile(opened, host.examineOutput(folder / "./a.bmp").identity));
    EXPECT_TRUE(sameFile(opened, host.examineOutput(folder / "hard.pcx").identity));
    EXPECT_TRUE(sameFile(opened, host.examineOutput(folder / "soft.pcx").identity));
    EXPECT_FALSE(sameFile(opened, host.examineOutput(folder / "b.bmp").identity));
    EXPECT_FALSE(sameFile(opened, host.examineOutput(folder / "none.pcx").identity));
}

// The process ends by the signal, as it would have, and takes its
// temporary file with it.
TEST(HostOutput, SignalRemovesTheTemporaryFile)
{
    // By default each of these signals ends a process, and a process ended that way runs no
    // destructors, so the removal has to happen while the signal is handled.
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGALRM, SIGUSR2, SIGPIPE}) {
        Folder folder;
        put(folder / "out.pcx", OLD_PCX);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            HostPlatform host;
            FileHandle file = host.openOutput(folder / "out.pcx", false);
            if (file == NO_FILE || !writeAll(host, file, NEW_PCX))
                ::_exit(3);
            // Sent once the picture is written, so the parent does not signal before there is a
            // temporary file to remove.
            ssize_t sent = ::write(ready[1], "w", 1);
            (void)sent;
            ::pause();
            ::_exit(4);
        }
        ::close(ready[1]);
        char byte = 0;
        // The parent has closed its own writing end, so a child that ends early gives 0 bytes here
        // and not an endless wait.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        // Shows that the temporary file is there before the signal; without this the listing at
        // the end would prove nothing.
        EXPECT_EQ(entries(folder.path).size(), 2u);
        ::kill(child, signalNumber);
        int status = 0;
        ::waitpid(child, &status, 0);
        // An ordinary exit fails here, the child's codes 3 and 4 included: after cleaning up, the
        // process must still die of the same signal, so that its parent sees the true cause.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << signalNumber;
        EXPECT_EQ(get(folder / "out.pcx"), OLD_PCX);
        EXPECT_EQ(entries(folder.path), std::vector<std::string>{"out.pcx"}) << signalNumber;
    }
}

} // namespace dithra
