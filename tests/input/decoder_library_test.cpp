// A decoder library bound when a file first needs it: a library the system
// has opens once and its functions bind by name to a table's pointers; a
// soname the system lacks or a function the library lacks binds nothing,
// so that the reader refuses its file instead of calling through a null
// pointer. Without dlopen (Windows) nothing opens: those builds link the
// libraries.
#include "input/decoder_library.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace dithra::test {

#if defined(__unix__)

TEST(DecoderLibrary, BindsTheFunctionsOfALibraryTheSystemHas)
{
    DecoderLibrary library;
    ASSERT_TRUE(openDecoderLibrary(library, "libc.so.6"));
    void* opened = library.handle;
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(openDecoderLibrary(library, "libc.so.6"));
    EXPECT_EQ(library.handle, opened);

    size_t (*length)(const char*) = nullptr;
    ASSERT_TRUE(bindLibraryFunction(library, "strlen", length));
    EXPECT_EQ(length("dithra"), 6u);

    void (*missing)() = reinterpret_cast<void (*)()>(length);
    EXPECT_FALSE(bindLibraryFunction(library, "dithra_no_such_function", missing));
    EXPECT_EQ(missing, nullptr);
}

TEST(DecoderLibrary, ALibraryTheSystemLacksBindsNothing)
{
    DecoderLibrary library;
    EXPECT_FALSE(openDecoderLibrary(library, "libdithra-no-such-library.so.0"));
    EXPECT_EQ(library.handle, nullptr);
    size_t (*length)(const char*) = nullptr;
    EXPECT_FALSE(bindLibraryFunction(library, "strlen", length));
    EXPECT_EQ(length, nullptr);
}

#else

TEST(DecoderLibrary, NothingOpensWithoutDlopen)
{
    DecoderLibrary library;
    EXPECT_FALSE(openDecoderLibrary(library, "libheif.so.1"));
    EXPECT_EQ(findLibraryFunction(library, "heif_get_version"), nullptr);
}

#endif

} // namespace dithra::test
