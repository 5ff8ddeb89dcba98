/*
 * Keeps files as byte vectors in a map and hands out handles that are indexes into handles_. Reads
 * look the content up by name on each call, while writes gather in the handle's own pending vector
 * and reach the map only through commitOutput. Calls that take a handle go through findOpen first,
 * so a closed or unknown one is turned away there.
 */
#include "core/memory_files.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace dithra {

FileHandle MemoryFiles::addHandle(const std::string& name, bool writable)
{
    OpenFile entry;
    entry.name = name;
    entry.writable = writable;
    entry.open = true;
    // Entries are only appended, so a number is not given out twice and a stale handle cannot
    // reach a newer file. Growth may move the entries: a pointer from findOpen holds only until
    // the next addHandle.
    handles_.push_back(std::move(entry));
    return static_cast<FileHandle>(handles_.size() - 1);
}

MemoryFiles::OpenFile* MemoryFiles::findOpen(FileHandle file)
{
    if (file < 0 || static_cast<size_t>(file) >= handles_.size())
        return nullptr;
    OpenFile& entry = handles_[static_cast<size_t>(file)];
    return entry.open ? &entry : nullptr;
}

FileIdentity MemoryFiles::identityOfName(const std::string& name)
{
    return {true, 0, std::hash<std::string>{}(name)};
}

size_t MemoryFiles::copyOut(OpenFile& entry, const std::vector<uint8_t>& content, uint8_t* buffer, size_t count)
{
    // A seek may have left the position past the end; the test keeps the unsigned subtraction from
    // wrapping. With 10 bytes, position 8 and count 4, 2 bytes are copied and the position becomes
    // 10; the next call returns 0.
    uint64_t available = entry.position < content.size() ? content.size() - entry.position : 0;
    size_t n = static_cast<size_t>(std::min<uint64_t>(available, count));
    if (n > 0)
        std::memcpy(buffer, content.data() + entry.position, n);
    entry.position += n;
    return n;
}

void MemoryFiles::copyIn(OpenFile& entry, std::vector<uint8_t>& content, const uint8_t* bytes, size_t count)
{
    // Grows only when the write passes the end, so rewriting an earlier header keeps what follows
    // it. With 4 bytes held, 2 bytes written at position 6 make the size 8, and bytes 4 and 5 are
    // zero.
    if (content.size() < entry.position + count)
        content.resize(static_cast<size_t>(entry.position + count));
    std::copy(bytes, bytes + count, content.begin() + static_cast<ptrdiff_t>(entry.position));
    entry.position += count;
}

OutputTarget MemoryFiles::regularTarget(const std::string& name, const std::vector<uint8_t>& bytes)
{
    OutputTarget target;
    target.kind = TargetKind::REGULAR;
    target.identity = identityOfName(name);
    target.empty = bytes.empty();
    target.headBytes = std::min(bytes.size(), target.head.size());
    std::copy_n(bytes.begin(), target.headBytes, target.head.begin());
    return target;
}

FileHandle MemoryFiles::openRead(const std::string& name)
{
    if (files.find(name) == files.end())
        return NO_FILE;
    return addHandle(name, false);
}

ptrdiff_t MemoryFiles::readFile(FileHandle file, uint8_t* buffer, size_t count)
{
    OpenFile* entry = findOpen(file);
    if (entry == nullptr || entry->writable)
        return -1;
    auto content = files.find(entry->name);
    if (content == files.end())
        return 0;
    return static_cast<ptrdiff_t>(copyOut(*entry, content->second, buffer, count));
}

bool MemoryFiles::seekFile(FileHandle file, uint64_t position)
{
    OpenFile* entry = findOpen(file);
    if (entry == nullptr)
        return false;
    entry->position = position;
    return true;
}

ptrdiff_t MemoryFiles::writeFile(FileHandle file, const uint8_t* bytes, size_t count)
{
    OpenFile* entry = findOpen(file);
    if (entry == nullptr || !entry->writable)
        return -1;
    copyIn(*entry, entry->pending, bytes, count);
    return static_cast<ptrdiff_t>(count);
}

bool MemoryFiles::closeFile(FileHandle file)
{
    OpenFile* entry = findOpen(file);
    if (entry == nullptr)
        return false;
    entry->open = false;
    return true;
}

FileIdentity MemoryFiles::identifyFile(FileHandle file)
{
    OpenFile* entry = findOpen(file);
    return entry == nullptr ? FileIdentity{} : identityOfName(entry->name);
}

int64_t MemoryFiles::fileSize(FileHandle file)
{
    OpenFile* entry = findOpen(file);
    if (entry == nullptr)
        return -1;
    // Pending bytes are not counted: an output under a new name gives -1 until it is committed,
    // however much was written.
    auto it = files.find(entry->name);
    return it == files.end() ? -1 : static_cast<int64_t>(it->second.size());
}

OutputTarget MemoryFiles::examineOutput(const std::string& name)
{
    auto file = files.find(name);
    return file == files.end() ? OutputTarget{} : regularTarget(name, file->second);
}

FileHandle MemoryFiles::openOutput(const std::string& name, bool)
{
    return addHandle(name, true);
}

bool MemoryFiles::commitOutput(FileHandle file)
{
    OpenFile* entry = findOpen(file);
    if (entry == nullptr || !entry->writable)
        return false;
    // Closing the handle first makes a second commit return false, so the emptied pending vector
    // cannot replace the file.
    entry->open = false;
    files[entry->name] = std::move(entry->pending);
    return true;
}

void MemoryFiles::discardOutput(FileHandle file)
{
    if (OpenFile* entry = findOpen(file))
        entry->open = false;
}

} // namespace dithra
