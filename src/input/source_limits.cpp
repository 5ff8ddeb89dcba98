/*
 * Lets a need equal to the free memory pass; a larger one fails with its size rounded up, 1048577
 * bytes reading as 2 MiB.
 */
#include "input/source_limits.h"

namespace dithra {

namespace {

constexpr uint64_t MEBIBYTE = 1024 * 1024;

} // namespace

Status checkWholePictureMemory(Platform& platform, const std::string& inputName, uint64_t bytes)
{
    if (bytes <= platform.freeMemory())
        return {};
    Status status = fail(RunError::NOT_ENOUGH_MEMORY_FOR, inputName);
    status.note = " (" + std::to_string((bytes + MEBIBYTE - 1) / MEBIBYTE) + " MiB)";
    return status;
}

} // namespace dithra
