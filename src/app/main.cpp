// dithra: BMP and Q0 pictures to one-bit PCX files for 640 x 200 palmtop
// screens.
#include "app/batch_run.h"
#include "app/run.h"
#include "host/host_platform.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Heap the parameters and the run's first records take: asked for once and
// given back before anything else is allocated, so that a machine that
// cannot give it hears the memory error instead of an abort (the freed
// block stays with the allocator for those first allocations). Asked of
// malloc, since with so little memory even a non-throwing new may find no
// room for the exception it uses inside and end the process.
constexpr size_t START_HEAP_BYTES = 64 * 1024;

} // namespace

int main(int argc, char** argv)
{
    dithra::HostPlatform platform;
    void* room = std::malloc(START_HEAP_BYTES);
    if (room == nullptr)
        return dithra::reportNoMemory(platform);
    std::free(room);
    std::vector<std::string> params = dithra::hostParameters(argc, argv);
    return dithra::runCommand(platform, params);
}
