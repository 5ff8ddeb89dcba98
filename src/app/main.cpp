// dithra: BMP and Q0 pictures to one-bit PCX files for 640 x 200 palmtop
// screens.
#include "app/run.h"
#include "host/host_platform.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> params = dithra::hostParameters(argc, argv);
    dithra::HostPlatform platform;
    return dithra::runDithra(platform, params);
}
