# The picture decoders dithra can read through: libspng for PNG, libjpeg
# (libjpeg-turbo) for JPEG and libqoi (a single header) for QOI, and Little
# CMS for the colour profiles the files carry. All are optional; without a
# decoder, dithra builds from the standard library alone and refuses that
# format with a message saying so; without Little CMS it shows the colours
# as stored. DITHRA_REQUIRE_DECODERS makes a missing one an error, for CI
# and the package builds that must not lose a format unnoticed.
option(DITHRA_WITH_PNG "Read PNG pictures through libspng" ON)
option(DITHRA_WITH_JPEG "Read JPEG pictures through libjpeg" ON)
option(DITHRA_WITH_QOI "Read QOI pictures through libqoi (qoi.h)" ON)
option(DITHRA_WITH_LCMS "Show the colours of embedded ICC profiles and PNG gamma through Little CMS" ON)
option(DITHRA_REQUIRE_DECODERS "Fail to configure when an enabled decoder is missing" OFF)

include(${CMAKE_CURRENT_LIST_DIR}/static_archives.cmake)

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

# A decoder found through pkg-config, as most are:
#
#   dithra_pkg_decoder(<prefix> <what> <module>...)
#
# finds the modules (pkg_check_modules(<prefix> ...)) and sets <prefix>_FOUND
# and DITHRA_<prefix>_TARGET, the target to link, in the caller. A program
# linked from archives (a static dithra, dithra.exe, the page: everything
# below the cross builds' prefixes is an archive) gets an interface library
# of every archive `pkg-config --static` names, in its order, since the
# plain link line leaves out what each archive needs in turn (libheif's
# libde265 and dav1d, libjxl's highway, brotli and Little CMS); a missing
# archive is said in one line (dithra_archive_missing). Anything else gets
# the module's imported target.
function(dithra_pkg_decoder prefix what)
    set(${prefix}_FOUND FALSE PARENT_SCOPE)
    find_package(PkgConfig QUIET)
    if(NOT PkgConfig_FOUND)
        return()
    endif()
    pkg_check_modules(${prefix} IMPORTED_TARGET ${ARGN})
    if(NOT ${prefix}_FOUND)
        return()
    endif()
    if(DITHRA_STATIC OR CMAKE_CROSSCOMPILING)
        string(TOLOWER "${prefix}" lower)
        dithra_pkg_archives_target(dithra_${lower}_archives "${what}" ${prefix})
        set(${prefix}_FOUND ${dithra_${lower}_archives_FOUND} PARENT_SCOPE)
        set(DITHRA_${prefix}_TARGET dithra_${lower}_archives PARENT_SCOPE)
    else()
        set(${prefix}_FOUND TRUE PARENT_SCOPE)
        set(DITHRA_${prefix}_TARGET PkgConfig::${prefix} PARENT_SCOPE)
    endif()
endfunction()

set(DITHRA_HAVE_PNG OFF)
if(DITHRA_WITH_PNG)
    find_package(PkgConfig QUIET)
    if(PkgConfig_FOUND)
        pkg_check_modules(SPNG IMPORTED_TARGET spng)
    endif()
    set(DITHRA_SPNG_TARGET PkgConfig::SPNG)
    # Without a pkg-config file (libspng's own build installs none that
    # names it spng), the header and the library themselves; the static
    # library wants SPNG_STATIC, and zlib after it.
    if(NOT SPNG_FOUND)
        find_path(DITHRA_SPNG_INCLUDE spng.h)
    endif()
    if(NOT SPNG_FOUND AND DITHRA_SPNG_INCLUDE AND NOT DITHRA_STATIC)
        find_library(DITHRA_SPNG_LIBRARY NAMES spng_static spng)
        find_package(ZLIB)
        if(DITHRA_SPNG_LIBRARY AND ZLIB_FOUND)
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
    # A static program takes the archives alone, which not every system
    # ships (Debian has no libspng.a): then it goes without PNG. The cross
    # builds have nothing but archives, and zlib must follow libspng on
    # their link line.
    set(dithra_spng_said FALSE)
    if((DITHRA_STATIC OR CMAKE_CROSSCOMPILING) AND (SPNG_FOUND OR DITHRA_SPNG_INCLUDE))
        if(SPNG_FOUND)
            dithra_pkg_archives_target(dithra_spng_archives "libspng (PNG)" SPNG)
        else()
            dithra_archives_target(dithra_spng_archives "libspng (PNG)"
                NAMES "spng_static|spng" z m INCLUDE_DIRS ${DITHRA_SPNG_INCLUDE} COMPILE_OPTIONS -DSPNG_STATIC)
        endif()
        set(SPNG_FOUND ${dithra_spng_archives_FOUND})
        set(DITHRA_SPNG_TARGET dithra_spng_archives)
        set(dithra_spng_said TRUE)
    endif()
    if(SPNG_FOUND)
        # dithra checks and inflates the picture data itself (input/png_stream.cpp).
        find_package(ZLIB)
        if(ZLIB_FOUND)
            target_link_libraries(dithra_pipeline PUBLIC ZLIB::ZLIB)
        endif()
        target_link_libraries(dithra_pipeline PUBLIC ${DITHRA_SPNG_TARGET})
        target_compile_definitions(dithra_pipeline PUBLIC DITHRA_WITH_SPNG)
        set(DITHRA_HAVE_PNG ON)
    elseif(NOT dithra_spng_said)
        dithra_decoder_missing("libspng (PNG)")
    endif()
endif()

set(DITHRA_HAVE_JPEG OFF)
if(DITHRA_WITH_JPEG)
    find_package(JPEG)
    set(dithra_jpeg_library JPEG::JPEG)
    set(dithra_jpeg_said FALSE)
    if(JPEG_FOUND AND DITHRA_STATIC)
        get_filename_component(dithra_jpeg_dir "${JPEG_LIBRARY_RELEASE}" DIRECTORY)
        dithra_archives_target(dithra_jpeg_archives "libjpeg (JPEG)"
            NAMES jpeg HINTS ${dithra_jpeg_dir} INCLUDE_DIRS ${JPEG_INCLUDE_DIRS})
        set(JPEG_FOUND ${dithra_jpeg_archives_FOUND})
        set(dithra_jpeg_library dithra_jpeg_archives)
        set(dithra_jpeg_said TRUE)
    endif()
    if(JPEG_FOUND)
        target_link_libraries(dithra_pipeline PUBLIC ${dithra_jpeg_library})
        target_compile_definitions(dithra_pipeline PUBLIC DITHRA_WITH_JPEG)
        set(DITHRA_HAVE_JPEG ON)
    elseif(NOT dithra_jpeg_said)
        dithra_decoder_missing("libjpeg (JPEG)")
    endif()
endif()
# libqoi is one header that holds its own implementation (compiled in
# src/input/qoi_source.cpp alone): nothing to link, so a static program has
# it wherever the header is.
set(DITHRA_HAVE_QOI OFF)
if(DITHRA_WITH_QOI)
    find_path(DITHRA_QOI_INCLUDE qoi.h)
    if(DITHRA_QOI_INCLUDE)
        target_include_directories(dithra_pipeline PRIVATE ${DITHRA_QOI_INCLUDE})
        target_compile_definitions(dithra_pipeline PUBLIC DITHRA_WITH_QOI)
        set(DITHRA_HAVE_QOI ON)
    else()
        dithra_decoder_missing("libqoi (QOI)")
    endif()
endif()
message(STATUS "dithra reads PNG: ${DITHRA_HAVE_PNG}, JPEG: ${DITHRA_HAVE_JPEG}, QOI: ${DITHRA_HAVE_QOI}; colour profiles: ${DITHRA_HAVE_LCMS}")

set(DITHRA_HAVE_LCMS OFF)
if(DITHRA_WITH_LCMS)
    find_package(PkgConfig QUIET)
    if(PkgConfig_FOUND)
        pkg_check_modules(LCMS2 IMPORTED_TARGET lcms2)
    endif()
    set(dithra_lcms_target PkgConfig::LCMS2)
    set(dithra_lcms_said FALSE)
    if(LCMS2_FOUND AND DITHRA_STATIC)
        dithra_pkg_archives_target(dithra_lcms_archives "Little CMS (colour profiles)" LCMS2)
        set(LCMS2_FOUND ${dithra_lcms_archives_FOUND})
        set(dithra_lcms_target dithra_lcms_archives)
        set(dithra_lcms_said TRUE)
    endif()
    if(LCMS2_FOUND)
        target_link_libraries(dithra_pipeline PUBLIC ${dithra_lcms_target})
        target_compile_definitions(dithra_pipeline PUBLIC DITHRA_WITH_LCMS)
        set(DITHRA_HAVE_LCMS ON)
    elseif(NOT dithra_lcms_said)
        dithra_decoder_missing("Little CMS (colour profiles)")
    endif()
endif()
