// The libFuzzer entry point of one target; DITHRA_FUZZ_TARGET names it.
#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DITHRA_FUZZ_TARGET(data, size);
    return 0;
}
