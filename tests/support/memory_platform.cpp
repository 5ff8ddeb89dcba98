/*
 * Plays a file system, a console and a preview screen in memory, and records calls so that a test
 * can inspect them. Files, links, folders and streams are plain containers looked up by name, and
 * a handle is an index into handles_, where entries stay after closing, so a number is not given
 * out twice. Output to a regular file gathers in its handle's entry and reaches the files only
 * through commitOutput. One chosen operation can be made to fail, counted across the calls that go
 * through failsNow.
 */
#include "support/memory_platform.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace dithra {

void MemoryPlatform::writeConsole(std::string_view bytes)
{
    console.append(bytes);
}

bool MemoryPlatform::failsNow(FileOp op)
{
    // Operations count from 0, and the comparison is for equality, so a single one fails and those
    // after it work again. Callers ask before they check the handle, so a call with a bad handle
    // is counted too.
    operations.push_back(op);
    return operationCount++ == failAtOperation;
}

// Null for a number out of range or a closed entry. The pointer leads into handles_, so it must
// not be kept across an open, which may move the entries.
MemoryPlatform::OpenFile* MemoryPlatform::find(FileHandle file)
{
    if (file < 0 || static_cast<size_t>(file) >= handles_.size())
        return nullptr;
    OpenFile& entry = handles_[static_cast<size_t>(file)];
    return entry.open ? &entry : nullptr;
}

// Links lead on to the file they name; a ring of them leads nowhere.
std::string MemoryPlatform::resolve(const std::string& name) const
{
    constexpr int MAX_LINKS = 8;  // as a real system gives up on a loop
    std::string current = name;
    // Eight lookups follow at most seven links; a longer chain ends in the empty name, just like a
    // ring.
    for (int i = 0; i < MAX_LINKS; ++i) {
        auto link = links.find(current);
        if (link == links.end())
            return current;
        current = link->second;
    }
    return {};
}

FileIdentity MemoryPlatform::identityOf(const std::string& name) const
{
    std::string real = resolve(name);
    if (real.empty())
        return {};
    // Built from the resolved name, so a link and the file it leads to get the same identity,
    // whether or not the file exists.
    return {true, 1, std::hash<std::string>{}(real)};
}

// Counts outputs that were neither committed, discarded nor closed, so a test can notice one left
// behind.
size_t MemoryPlatform::openTemporaries() const
{
    return static_cast<size_t>(std::count_if(handles_.begin(), handles_.end(),
                                             [](const OpenFile& entry) { return entry.open && entry.temporary; }));
}

FileHandle MemoryPlatform::openRead(const std::string& name)
{
    // Records the name as asked for, before links are followed and even when the open fails.
    opened.push_back(name);
    bool failed = failsNow(FileOp::OPEN);
    std::string real = resolve(name);
    if (failed || files.find(real) == files.end())
        return NO_FILE;
    handles_.push_back(openEntry(real, false));
    return static_cast<FileHandle>(handles_.size() - 1);
}

ptrdiff_t MemoryPlatform::readFile(FileHandle file, uint8_t* buffer, size_t count)
{
    bool failed = failsNow(FileOp::READ);
    OpenFile* entry = find(file);
    if (entry == nullptr || (failed && !shortTransfer))
        return -1;
    const std::vector<uint8_t>& bytes = files[entry->name];
    // A position beyond the end gives 0 here; the plain subtraction would wrap round to a huge
    // number.
    uint64_t available = entry->position < bytes.size() ? bytes.size() - entry->position : 0;
    size_t n = static_cast<size_t>(std::min<uint64_t>(available, count));
    if (readChunk > 0)
        n = std::min(n, readChunk);
    // A failing read with shortTransfer set delivers half: with 100 bytes available and a
    // readChunk of 30, n is 30 and then 15.
    if (failed && n > 0)
        n /= 2;
    if (n > 0)
        std::memcpy(buffer, bytes.data() + entry->position, n);
    entry->position += n;
    return static_cast<ptrdiff_t>(n);
}

bool MemoryPlatform::seekFile(FileHandle file, uint64_t position)
{
    bool failed = failsNow(FileOp::SEEK);
    OpenFile* entry = find(file);
    if (entry == nullptr || entry->stream || failed || (inputsArePipes && !entry->writable))
        return false;
    // Not checked against the size: reading beyond the end returns 0, and writing there fills the
    // gap with zeros.
    entry->position = position;
    return true;
}

ptrdiff_t MemoryPlatform::writeFile(FileHandle file, const uint8_t* bytes, size_t count)
{
    bool failed = failsNow(FileOp::WRITE);
    OpenFile* entry = find(file);
    if (entry == nullptr || !entry->writable || (failed && !shortTransfer))
        return -1;
    size_t n = failed ? count / 2 : count;
    // A temporary output collects its bytes in its own entry, so the existing file stays unchanged
    // until the commit; a stream takes them at once.
    std::vector<uint8_t>& content = entry->temporary ? entry->pending
                                    : entry->stream  ? streams[entry->name]
                                                     : files[entry->name];
    // Grows but does not shrink, so a header can be rewritten in place: after 100 bytes, a seek to
    // 0 and a write of 10 still leave 100.
    if (content.size() < entry->position + n)
        content.resize(static_cast<size_t>(entry->position + n));
    std::copy(bytes, bytes + n, content.begin() + static_cast<ptrdiff_t>(entry->position));
    entry->position += n;
    return static_cast<ptrdiff_t>(n);
}

bool MemoryPlatform::closeFile(FileHandle file)
{
    bool failed = failsNow(FileOp::CLOSE);
    OpenFile* entry = find(file);
    if (entry == nullptr)
        return false;
    // The handle is closed even when the call reports failure. Pending output is not stored here;
    // that is commitOutput's work.
    entry->open = false;
    return !failed;
}

FileIdentity MemoryPlatform::identifyFile(FileHandle file)
{
    OpenFile* entry = find(file);
    return entry == nullptr ? FileIdentity{} : identityOf(entry->name);
}

int64_t MemoryPlatform::fileSize(FileHandle file)
{
    OpenFile* entry = find(file);
    // -1 stands for a size that cannot be known, as with streams and pipes.
    if (entry == nullptr || entry->stream || inputsArePipes)
        return -1;
    auto it = files.find(entry->name);
    return it == files.end() ? -1 : static_cast<int64_t>(it->second.size());
}

OutputTarget MemoryPlatform::examineOutput(const std::string& name)
{
    OutputTarget target;
    std::string real = resolve(name);
    if (folders.count(real) > 0)
        target.kind = TargetKind::FOLDER;
    else if (streams.count(real) > 0)
        target.kind = TargetKind::OTHER;
    else if (auto file = files.find(real); file != files.end()) {
        target.kind = TargetKind::REGULAR;
        target.empty = file->second.empty();
        // A file shorter than the head buffer gives only the bytes it has, and headBytes tells how
        // many count.
        target.headBytes = std::min(file->second.size(), target.head.size());
        std::copy_n(file->second.begin(), target.headBytes, target.head.begin());
    } else
        return target;
    target.identity = identityOf(real);
    return target;
}

FileHandle MemoryPlatform::openOutput(const std::string& name, bool rewritesHeader)
{
    opened.push_back(name);
    if (failsNow(FileOp::CREATE))
        return NO_FILE;
    std::string real = resolve(name);
    if (real.empty() || folders.count(real) > 0)
        return NO_FILE;
    OpenFile entry = openEntry(real, true);
    if (streams.count(real) > 0) {
        // A stream cannot go back to its start, so an output that must rewrite its header is
        // refused.
        if (rewritesHeader)
            return NO_FILE;
        entry.stream = true;
    } else {
        entry.temporary = true;
    }
    handles_.push_back(std::move(entry));
    return static_cast<FileHandle>(handles_.size() - 1);
}

// Counted as a CLOSE operation. The handle is closed in either case, but on failure the old file
// keeps its content. On success the pending bytes replace the whole file under its resolved name,
// so links to it remain.
bool MemoryPlatform::commitOutput(FileHandle file)
{
    bool failed = failsNow(FileOp::CLOSE);
    OpenFile* entry = find(file);
    if (entry == nullptr || !entry->writable)
        return false;
    entry->open = false;
    if (failed)
        return false;
    if (entry->temporary)
        files[entry->name] = std::move(entry->pending);
    return true;
}

// Does not pass through failsNow, so it cannot be made to fail and does not shift the count. An
// unknown or closed handle is ignored.
void MemoryPlatform::discardOutput(FileHandle file)
{
    if (OpenFile* entry = find(file))
        entry->open = false;
}

uint8_t MemoryPlatform::readVideoMode()
{
    PreviewCall call;
    call.kind = PreviewCall::READ_MODE;
    call.mode = videoMode;
    previewCalls.push_back(call);
    return videoMode;
}

void MemoryPlatform::setVideoMode(uint8_t mode)
{
    PreviewCall call;
    call.kind = PreviewCall::SET_MODE;
    call.mode = mode;
    previewCalls.push_back(call);
    // Remembered so that a later readVideoMode returns the mode set here.
    videoMode = mode;
}

void MemoryPlatform::putImage(const uint8_t* picture, size_t bytes, uint8_t al, uint16_t cx,
                              uint16_t dx)
{
    PreviewCall call;
    call.kind = PreviewCall::PUT_IMAGE;
    call.al = al;
    call.cx = cx;
    call.dx = dx;
    // Copies the picture, so the caller may reuse its buffer after the call.
    call.picture.assign(picture, picture + bytes);
    previewCalls.push_back(call);
}

uint8_t MemoryPlatform::waitForKey()
{
    PreviewCall call;
    call.kind = PreviewCall::WAIT_KEY;
    previewCalls.push_back(call);
    // Returns the preset key at once, without waiting.
    return key;
}

} // namespace dithra
