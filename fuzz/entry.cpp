// The libFuzzer entry point of one target: DITHRA_FUZZ_FORMAT names a row
// of the format table, or DITHRA_FUZZ_TARGET a target function of its own.
#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
#ifdef DITHRA_FUZZ_FORMAT
    dithra::fuzz::fuzzPictureFile(DITHRA_FUZZ_FORMAT, data, size);
#else
    DITHRA_FUZZ_TARGET(data, size);
#endif
    return 0;
}
