#include "web_platform.h"

#include <algorithm>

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

FileHandle WebPlatform::openRead(const std::string& name)
{
    return MemoryFiles::openRead(findName(name));
}

bool WebPlatform::commitOutput(FileHandle file)
{
    const OpenFile* entry = findOpen(file);
    if (entry == nullptr)
        return false;
    const std::string name = entry->name;
    if (!MemoryFiles::commitOutput(file))
        return false;
    if (std::find(created.begin(), created.end(), name) == created.end())
        created.push_back(name);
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

void WebPlatform::putImage(const uint8_t* picture, size_t bytes)
{
    screen.assign(picture, picture + bytes);
}

} // namespace dithra
