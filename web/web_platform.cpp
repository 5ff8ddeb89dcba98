#include "web_platform.h"

#include <algorithm>
#include <cstring>

#include <emscripten/heap.h>
#include <unistd.h>

namespace dithra {

namespace {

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
    handles_.push_back({found, 0, false, true});
    return static_cast<FileHandle>(handles_.size() - 1);
}

ptrdiff_t WebPlatform::readFile(FileHandle file, uint8_t* buffer, size_t count)
{
    OpenFile* entry = find(file);
    if (entry == nullptr)
        return -1;
    const std::vector<uint8_t>& bytes = files[entry->name];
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

FileHandle WebPlatform::createFile(const std::string& name)
{
    files[name].clear();
    if (std::find(created.begin(), created.end(), name) == created.end())
        created.push_back(name);
    handles_.push_back({name, 0, true, true});
    return static_cast<FileHandle>(handles_.size() - 1);
}

ptrdiff_t WebPlatform::writeFile(FileHandle file, const uint8_t* bytes, size_t count)
{
    OpenFile* entry = find(file);
    if (entry == nullptr || !entry->writable)
        return -1;
    std::vector<uint8_t>& content = files[entry->name];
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

uint64_t WebPlatform::freeMemory()
{
    // The module's memory grows on demand up to its maximum: what is left
    // of that above the current end of the heap.
    uint64_t limit = emscripten_get_heap_max();
    uint64_t used = reinterpret_cast<uintptr_t>(sbrk(0));
    return limit > used ? limit - used : 0;
}

void WebPlatform::putImage(const uint8_t* picture, size_t bytes, uint8_t, uint16_t, uint16_t)
{
    screen.assign(picture, picture + bytes);
}

} // namespace dithra
