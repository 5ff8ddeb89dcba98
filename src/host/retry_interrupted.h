// POSIX calls that a signal can interrupt before they do anything.
#pragma once

#include <cerrno>

namespace dithra {

// Calls again while the call fails with EINTR.
template <typename Call>
auto retryInterrupted(Call call)
{
    auto result = call();
    while (result < 0 && errno == EINTR)
        result = call();
    return result;
}

} // namespace dithra
