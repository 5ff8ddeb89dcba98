// A decoder library bound when a file first needs it rather than when the
// program starts. libheif and libjxl bring codecs whose start-up work
// (libde265's tables, libhwy's timer calibration) costs some 12 ms on
// every run, twice a whole conversion of a photo from JPEG; a dynamic
// build on a system with dlopen therefore loads them by their sonames,
// which the build records. Any other build (static, Windows, the page)
// links them, and binding is taking the functions' addresses.
//
// A reader keeps its own handle and calls through a table of the
// library's functions that it fills with bindLibraryFunction; the handle
// is given back in the reader's destructor, after the library's objects.
#pragma once

namespace dithra {

struct DecoderLibrary {
    void* handle = nullptr;

    DecoderLibrary() = default;
    DecoderLibrary(const DecoderLibrary&) = delete;
    DecoderLibrary& operator=(const DecoderLibrary&) = delete;
    ~DecoderLibrary();
};

// Loads the library of this soname; false when the system has none.
bool openDecoderLibrary(DecoderLibrary& library, const char* soname);

// The address of a function of an open library; null when it lacks it.
void* findLibraryFunction(const DecoderLibrary& library, const char* name);

// Binds a function pointer of the table to the library's function of that
// name: true when it is there.
template <typename Function>
bool bindLibraryFunction(const DecoderLibrary& library, const char* name, Function& function)
{
    void* address = findLibraryFunction(library, name);
    function = reinterpret_cast<Function>(address);
    return address != nullptr;
}

} // namespace dithra
