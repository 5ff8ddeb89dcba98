# The picture decoders dithra can read through: libspng for PNG and libjpeg
# (libjpeg-turbo) for JPEG. Both are optional; without one, dithra builds
# from the standard library alone and refuses that format with a message
# saying so. DITHRA_REQUIRE_DECODERS makes a missing one an error, for CI
# and the package builds that must not lose a format unnoticed.
option(DITHRA_WITH_PNG "Read PNG pictures through libspng" ON)
option(DITHRA_WITH_JPEG "Read JPEG pictures through libjpeg" ON)
option(DITHRA_REQUIRE_DECODERS "Fail to configure when an enabled decoder is missing" OFF)

function(dithra_decoder_missing what)
    if(DITHRA_REQUIRE_DECODERS)
        message(FATAL_ERROR "${what} not found")
    endif()
    message(WARNING "${what} not found: dithra is built without it")
endfunction()

# dithra.exe and a static program carry zlib inside, not beside them.
if(WIN32 OR DITHRA_STATIC)
    set(ZLIB_USE_STATIC_LIBS ON)
endif()

# A cross build must not find the build machine's own libraries: pkg-config
# looks only below the target's root.
if(CMAKE_CROSSCOMPILING AND CMAKE_FIND_ROOT_PATH)
    list(TRANSFORM CMAKE_FIND_ROOT_PATH APPEND /lib/pkgconfig OUTPUT_VARIABLE dithra_pkgconfig_dirs)
    string(REPLACE ";" ":" dithra_pkgconfig_dirs "${dithra_pkgconfig_dirs}")
    set(ENV{PKG_CONFIG_LIBDIR} "${dithra_pkgconfig_dirs}")
    set(ENV{PKG_CONFIG_PATH} "")
endif()

set(DITHRA_HAVE_PNG OFF)
if(DITHRA_WITH_PNG)
    find_package(PkgConfig QUIET)
    if(PkgConfig_FOUND)
        pkg_check_modules(SPNG IMPORTED_TARGET spng)
    endif()
    # A static program needs the archive, which not every system ships
    # (Debian has none): then the static program goes without PNG.
    if(SPNG_FOUND AND DITHRA_STATIC)
        find_library(DITHRA_SPNG_ARCHIVE NAMES libspng.a libspng_static.a HINTS ${SPNG_LIBRARY_DIRS})
        if(NOT DITHRA_SPNG_ARCHIVE)
            set(SPNG_FOUND FALSE)
        endif()
    endif()
    set(DITHRA_SPNG_TARGET PkgConfig::SPNG)
    # Without a pkg-config file (libspng's own build installs none that
    # names it spng), the header and the library themselves; the static
    # library wants SPNG_STATIC, and zlib after it.
    if(NOT SPNG_FOUND)
        find_path(DITHRA_SPNG_INCLUDE spng.h)
        find_library(DITHRA_SPNG_LIBRARY NAMES spng_static spng)
        find_package(ZLIB)
        if(DITHRA_SPNG_INCLUDE AND DITHRA_SPNG_LIBRARY AND ZLIB_FOUND)
            # Imported, so that the linker meets zlib after it.
            add_library(dithra_spng UNKNOWN IMPORTED)
            set_target_properties(dithra_spng PROPERTIES
                IMPORTED_LOCATION ${DITHRA_SPNG_LIBRARY}
                INTERFACE_INCLUDE_DIRECTORIES ${DITHRA_SPNG_INCLUDE}
                INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
            if(DITHRA_SPNG_LIBRARY MATCHES "spng_static")
                set_target_properties(dithra_spng PROPERTIES INTERFACE_COMPILE_DEFINITIONS SPNG_STATIC)
            endif()
            set(DITHRA_SPNG_TARGET dithra_spng)
            set(SPNG_FOUND TRUE)
        endif()
    endif()
    # A static libspng (WebAssembly, a static program) names zlib only as a
    # private requirement: it follows libspng on the link line.
    if(SPNG_FOUND AND DITHRA_SPNG_TARGET STREQUAL "PkgConfig::SPNG" AND (CMAKE_CROSSCOMPILING OR DITHRA_STATIC))
        find_package(ZLIB)
        if(ZLIB_FOUND)
            set(DITHRA_SPNG_TARGET PkgConfig::SPNG ZLIB::ZLIB)
        endif()
    endif()
    if(SPNG_FOUND)
        target_link_libraries(dithra_pipeline PUBLIC ${DITHRA_SPNG_TARGET})
        target_compile_definitions(dithra_pipeline PUBLIC DITHRA_WITH_SPNG)
        set(DITHRA_HAVE_PNG ON)
    else()
        dithra_decoder_missing("libspng (PNG)")
    endif()
endif()

set(DITHRA_HAVE_JPEG OFF)
if(DITHRA_WITH_JPEG)
    find_package(JPEG)
    set(dithra_jpeg_library JPEG::JPEG)
    if(JPEG_FOUND AND DITHRA_STATIC)
        find_library(DITHRA_JPEG_ARCHIVE NAMES libjpeg.a)
        if(DITHRA_JPEG_ARCHIVE)
            add_library(dithra_jpeg_archive INTERFACE)
            target_link_libraries(dithra_jpeg_archive INTERFACE ${DITHRA_JPEG_ARCHIVE})
            target_include_directories(dithra_jpeg_archive INTERFACE ${JPEG_INCLUDE_DIRS})
            set(dithra_jpeg_library dithra_jpeg_archive)
        else()
            set(JPEG_FOUND FALSE)
        endif()
    endif()
    if(JPEG_FOUND)
        target_link_libraries(dithra_pipeline PUBLIC ${dithra_jpeg_library})
        target_compile_definitions(dithra_pipeline PUBLIC DITHRA_WITH_JPEG)
        set(DITHRA_HAVE_JPEG ON)
    else()
        dithra_decoder_missing("libjpeg (JPEG)")
    endif()
endif()
message(STATUS "dithra reads PNG: ${DITHRA_HAVE_PNG}, JPEG: ${DITHRA_HAVE_JPEG}")
