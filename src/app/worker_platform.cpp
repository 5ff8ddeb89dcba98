#include "app/worker_platform.h"

#include <algorithm>

namespace dithra {

WorkerPlatform::WorkerPlatform(Platform& host, bool utf8Console, unsigned shares)
    : host_(host), utf8Console_(utf8Console), shares_(std::max(shares, 1u))
{
}

FileHandle WorkerPlatform::openRead(const std::string& name)
{
    return interrupted() ? NO_FILE : host_.openRead(name);
}

// An interrupted batch ends the pictures in flight at their next read or
// write instead of finishing them.
ptrdiff_t WorkerPlatform::readFile(FileHandle file, uint8_t* buffer, size_t count)
{
    return interrupted() ? -1 : host_.readFile(file, buffer, count);
}

ptrdiff_t WorkerPlatform::writeFile(FileHandle file, const uint8_t* bytes, size_t count)
{
    return interrupted() ? -1 : host_.writeFile(file, bytes, count);
}

FileHandle WorkerPlatform::openOutput(const std::string& name, bool rewritesHeader)
{
    return interrupted() ? NO_FILE : host_.openOutput(name, rewritesHeader);
}

bool WorkerPlatform::commitOutput(FileHandle file)
{
    if (interrupted()) {
        host_.discardOutput(file);
        return false;
    }
    return host_.commitOutput(file);
}

// A whole-picture format asks how much it may hold: with N workers each
// may have an N-th of what is free, so that all of them at once still fit.
uint64_t WorkerPlatform::freeMemory()
{
    uint64_t free = host_.freeMemory();
    return free == UINT64_MAX ? free : free / shares_;
}

} // namespace dithra
