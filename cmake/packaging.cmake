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
# The decoders loaded when a file needs them (cmake/decoders.cmake) are no
# dependency the loader or dpkg-shlibdeps sees: the package recommends
# the packages that hold them.
find_program(DITHRA_DPKG_QUERY dpkg-query)
if(DITHRA_ON_DEMAND_LIBRARIES AND DITHRA_DPKG_QUERY)
    set(dithra_recommends "")
    foreach(library IN LISTS DITHRA_ON_DEMAND_LIBRARIES)
        execute_process(COMMAND ${DITHRA_DPKG_QUERY} -S "${library}" OUTPUT_VARIABLE owner ERROR_QUIET)
        if(owner MATCHES "^([^:, ]+)")
            list(APPEND dithra_recommends ${CMAKE_MATCH_1})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES dithra_recommends)
    list(JOIN dithra_recommends ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
endif()
include(CPack)
