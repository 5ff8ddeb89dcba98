/*
 * Loads shared libraries at run time where dlopen exists; elsewhere opening reports false and
 * lookups give null, behind the same three functions.
 */
#include "input/decoder_library.h"

#if defined(__unix__) || defined(__APPLE__)
#include <dlfcn.h>
#define DITHRA_HAVE_DLOPEN 1
#endif

namespace dithra {

#ifdef DITHRA_HAVE_DLOPEN

DecoderLibrary::~DecoderLibrary()
{
    if (handle != nullptr)
        ::dlclose(handle);
}

bool openDecoderLibrary(DecoderLibrary& library, const char* soname)
{
    // A handle already held is kept and soname ignored, so a repeated call takes no second
    // reference that the destructor would miss.
    if (library.handle == nullptr)
        library.handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    return library.handle != nullptr;
}

void* findLibraryFunction(const DecoderLibrary& library, const char* name)
{
    return library.handle == nullptr ? nullptr : ::dlsym(library.handle, name);
}

#else

DecoderLibrary::~DecoderLibrary() = default;

bool openDecoderLibrary(DecoderLibrary&, const char*) { return false; }

void* findLibraryFunction(const DecoderLibrary&, const char*) { return nullptr; }

#endif

} // namespace dithra
