# The Debian package (cpack -G DEB), or the zip on Windows, of what the top
# CMakeLists.txt installs. Included only when dithra is the top-level
# project: CPack packs the whole build, and inside another project that
# build and its package are the other project's.

set(CPACK_PACKAGE_NAME dithra)
set(CPACK_PACKAGE_VENDOR "the dithra developers")
set(CPACK_PACKAGE_CONTACT "the dithra developers <dithra@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "picture converter for the one-bit screens of the HP 100LX/200LX")
set(CPACK_PACKAGE_DESCRIPTION
    "dithra turns BMP (1, 4, 8 or 24 bits) and raw RGB Q0 pictures into dithered one-bit PCX files of 640 x 200 pixels for the HP 100LX and 200LX palmtops.")
set(CPACK_STRIP_FILES ON)
if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR DEB)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The library dependencies come from dpkg-shlibdeps (package dpkg-dev) when
# it is there; without it the package declares the C++ runtime by hand. A
# static program needs no library at all.
find_program(DITHRA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DITHRA_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
elseif(NOT DITHRA_STATIC)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
    if(DITHRA_HAVE_PNG)
        string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libspng0")
    endif()
    if(DITHRA_HAVE_JPEG)
        string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libjpeg62-turbo")
    endif()
endif()
include(CPack)
