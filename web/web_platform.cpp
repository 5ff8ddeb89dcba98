/*
 * Serves a run's file calls from byte vectors in memory. A handle is an index into handles_, and
 * each call looks it up again through find, which rejects closed ones. Reads come straight from
 * the files map, while writes gather in the handle's own pending buffer until commitOutput moves
 * them into the map and notes the name in created. An output must therefore be committed while its
 * handle is open.
 */
#include "web_platform.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include <emscripten/heap.h>
#include <unistd.h>

namespace dithra {

namespace {

// Changes only A to Z, whatever the locale, so the bytes of a multi-byte UTF-8 character pass
// through untouched.
char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

} // namespace

void WebPlatform::writeConsole(std::string_view bytes)
{
    console.append(bytes);
}

// The name itself, or else the one file whose name differs from it only in
// the case of ASCII letters, as the command line finds "PHOTO.FAL" for
// "photo.fal"; empty when there is none or more than one.
std::string WebPlatform::findName(const std::string& name) const
{
    if (files.count(name) != 0)
        return name;
    std::string match;
    int matches = 0;
    for (const auto& [candidate, bytes] : files) {
        if (equalIgnoringCase(candidate, name)) {
            match = candidate;
            ++matches;
        }
    }
    return matches == 1 ? match : std::string{};
}

// Entries are never removed from handles_, so a closed handle's number is not given out again. The
// pointer returned holds only until the next open, whose push_back may move the entries.
WebPlatform::OpenFile* WebPlatform::find(FileHandle file)
{
    if (file < 0 || static_cast<size_t>(file) >= handles_.size())
        return nullptr;
    OpenFile& entry = handles_[static_cast<size_t>(file)];
    return entry.open ? &entry : nullptr;
}

FileHandle WebPlatform::openRead(const std::string& name)
{
    std::string found = findName(name);
    if (found.empty())
        return NO_FILE;
    OpenFile entry;
    // Keeps the name as stored, not as asked for, because later reads look it up in the map
    // exactly.
    entry.name = found;
    entry.open = true;
    handles_.push_back(std::move(entry));
    return static_cast<FileHandle>(handles_.size() - 1);
}

ptrdiff_t WebPlatform::readFile(FileHandle file, uint8_t* buffer, size_t count)
{
    OpenFile* entry = find(file);
    if (entry == nullptr)
        return -1;
    const std::vector<uint8_t>& bytes = files[entry->name];
    // A position at or past the end gives 0 instead of wrapping round in the unsigned subtraction.
    // With 100 bytes, position 90 and a count of 32, 10 bytes are read; the next read returns 0.
    uint64_t available = entry->position < bytes.size() ? bytes.size() - entry->position : 0;
    size_t n = static_cast<size_t>(std::min<uint64_t>(available, count));
    if (n > 0)
        std::memcpy(buffer, bytes.data() + entry->position, n);
    entry->position += n;
    return static_cast<ptrdiff_t>(n);
}

bool WebPlatform::seekFile(FileHandle file, uint64_t position)
{
    OpenFile* entry = find(file);
    if (entry == nullptr)
        return false;
    entry->position = position;
    return true;
}

ptrdiff_t WebPlatform::writeFile(FileHandle file, const uint8_t* bytes, size_t count)
{
    OpenFile* entry = find(file);
    if (entry == nullptr || !entry->writable)
        return -1;
    std::vector<uint8_t>& content = entry->pending;
    // Grows only when the write passes the end, so seeking back to patch a header keeps what
    // follows: 4 bytes written at 0 into 128 leave 128. A write at 10 into 4 bytes makes 12, with
    // zeros in the gap.
    if (content.size() < entry->position + count)
        content.resize(static_cast<size_t>(entry->position + count));
    std::copy(bytes, bytes + count, content.begin() + static_cast<ptrdiff_t>(entry->position));
    entry->position += count;
    return static_cast<ptrdiff_t>(count);
}

bool WebPlatform::closeFile(FileHandle file)
{
    OpenFile* entry = find(file);
    if (entry == nullptr)
        return false;
    entry->open = false;
    return true;
}

FileIdentity WebPlatform::identifyFile(FileHandle file)
{
    OpenFile* entry = find(file);
    if (entry == nullptr)
        return {};
    return {true, 0, std::hash<std::string>{}(entry->name)};
}

int64_t WebPlatform::fileSize(FileHandle file)
{
    OpenFile* entry = find(file);
    if (entry == nullptr)
        return -1;
    auto it = files.find(entry->name);
    return it == files.end() ? -1 : static_cast<int64_t>(it->second.size());
}

OutputTarget WebPlatform::examineOutput(const std::string& name)
{
    OutputTarget target;
    auto file = files.find(name);
    if (file == files.end())
        return target;
    target.kind = TargetKind::REGULAR;
    // Built from the name just as identifyFile does, so an input and an output of the same name
    // get equal identities.
    target.identity = {true, 0, std::hash<std::string>{}(name)};
    target.empty = file->second.empty();
    target.headBytes = std::min(file->second.size(), target.head.size());
    std::copy_n(file->second.begin(), target.headBytes, target.head.begin());
    return target;
}

FileHandle WebPlatform::openOutput(const std::string& name, bool)
{
    OpenFile entry;
    entry.name = name;
    entry.writable = true;
    entry.open = true;
    handles_.push_back(std::move(entry));
    return static_cast<FileHandle>(handles_.size() - 1);
}

bool WebPlatform::commitOutput(FileHandle file)
{
    OpenFile* entry = find(file);
    if (entry == nullptr || !entry->writable)
        return false;
    entry->open = false;
    files[entry->name] = std::move(entry->pending);
    // A name committed twice keeps its first place in the list, while its content is the latest.
    if (std::find(created.begin(), created.end(), entry->name) == created.end())
        created.push_back(entry->name);
    return true;
}

void WebPlatform::discardOutput(FileHandle file)
{
    if (OpenFile* entry = find(file))
        entry->open = false;
}

uint64_t WebPlatform::freeMemory()
{
    // The module's memory grows on demand up to its maximum: what is left
    // of that above the current end of the heap.
    uint64_t limit = emscripten_get_heap_max();
    // sbrk(0) is the current end of the heap, so blocks freed below it are not counted.
    uint64_t used = reinterpret_cast<uintptr_t>(sbrk(0));
    return limit > used ? limit - used : 0;
}

void WebPlatform::putImage(const uint8_t* picture, size_t bytes, uint8_t, uint16_t, uint16_t)
{
    screen.assign(picture, picture + bytes);
}

} // namespace dithra
