# The picture decoders dithra can read through: libspng for PNG, libjpeg
# (libjpeg-turbo) for JPEG, libwebp with its demuxer for WebP, giflib for
# GIF, libtiff for TIFF, libqoi (a single header) for QOI, libheif for HEIF
# and AVIF, libjxl for JPEG XL, and Little CMS for the colour profiles the
# files carry. All are optional; without a decoder, dithra builds from the
# standard library alone and refuses that format with a message saying so;
# without Little CMS it shows the colours as stored. DITHRA_REQUIRE_DECODERS
# makes a missing one an error, for CI and the package builds that must not
# lose a format unnoticed.
option(DITHRA_WITH_PNG "Read PNG pictures through libspng" ON)
option(DITHRA_WITH_JPEG "Read JPEG pictures through libjpeg" ON)
option(DITHRA_WITH_WEBP "Read WebP pictures through libwebp and libwebpdemux" ON)
option(DITHRA_WITH_GIF "Read GIF pictures through giflib" ON)
option(DITHRA_WITH_TIFF "Read TIFF pictures through libtiff" ON)
option(DITHRA_WITH_QOI "Read QOI pictures through libqoi (qoi.h)" ON)
option(DITHRA_WITH_HEIF "Read HEIF (HEIC) and AVIF pictures through libheif" ON)
option(DITHRA_WITH_JXL "Read JPEG XL pictures through libjxl" ON)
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
    # What a library loaded on demand needs of the caller: where it is, its
    # headers and flags (dithra_use_decoder).
    set(${prefix}_LINK_LIBRARIES ${${prefix}_LINK_LIBRARIES} PARENT_SCOPE)
    set(${prefix}_INCLUDE_DIRS ${${prefix}_INCLUDE_DIRS} PARENT_SCOPE)
    set(${prefix}_CFLAGS_OTHER ${${prefix}_CFLAGS_OTHER} PARENT_SCOPE)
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

set(DITHRA_HAVE_TIFF OFF)
if(DITHRA_WITH_TIFF)
    find_package(PkgConfig QUIET)
    if(PkgConfig_FOUND)
        pkg_check_modules(TIFF IMPORTED_TARGET libtiff-4)
    endif()
    set(DITHRA_TIFF_TARGET PkgConfig::TIFF)
    set(dithra_tiff_said FALSE)
    # A static program, and a cross build (whose libtiff is an archive),
    # take the archives of libtiff and of every codec library it was built
    # with, as pkg-config --static names them.
    if(TIFF_FOUND AND (DITHRA_STATIC OR CMAKE_CROSSCOMPILING))
        dithra_pkg_archives_target(dithra_tiff_archives "libtiff (TIFF)" TIFF)
        set(TIFF_FOUND ${dithra_tiff_archives_FOUND})
        set(DITHRA_TIFF_TARGET dithra_tiff_archives)
        set(dithra_tiff_said TRUE)
    endif()
    if(TIFF_FOUND)
        target_link_libraries(dithra_pipeline PUBLIC ${DITHRA_TIFF_TARGET})
        target_compile_definitions(dithra_pipeline PUBLIC DITHRA_WITH_TIFF)
        set(DITHRA_HAVE_TIFF ON)
    elseif(NOT dithra_tiff_said)
        dithra_decoder_missing("libtiff (TIFF)")
    endif()
endif()

# libwebp and its demuxer, which knows an animation's frames: pkg-config
# files where the system has them, else the headers and the libraries
# themselves.
set(DITHRA_HAVE_WEBP OFF)
if(DITHRA_WITH_WEBP)
    find_package(PkgConfig QUIET)
    if(PkgConfig_FOUND)
        pkg_check_modules(WEBP IMPORTED_TARGET libwebpdemux libwebp)
    endif()
    set(DITHRA_WEBP_TARGET PkgConfig::WEBP)
    if(NOT WEBP_FOUND)
        find_path(DITHRA_WEBP_INCLUDE webp/demux.h)
    endif()
    if(NOT WEBP_FOUND AND DITHRA_WEBP_INCLUDE AND NOT DITHRA_STATIC)
        find_library(DITHRA_WEBP_LIBRARY NAMES webp)
        find_library(DITHRA_WEBPDEMUX_LIBRARY NAMES webpdemux)
        if(DITHRA_WEBP_LIBRARY AND DITHRA_WEBPDEMUX_LIBRARY)
            add_library(dithra_webp INTERFACE)
            target_include_directories(dithra_webp SYSTEM INTERFACE ${DITHRA_WEBP_INCLUDE})
            target_link_libraries(dithra_webp INTERFACE ${DITHRA_WEBPDEMUX_LIBRARY} ${DITHRA_WEBP_LIBRARY})
            set(DITHRA_WEBP_TARGET dithra_webp)
            set(WEBP_FOUND TRUE)
        endif()
    endif()
    set(dithra_webp_said FALSE)
    if(DITHRA_STATIC AND (WEBP_FOUND OR DITHRA_WEBP_INCLUDE))
        if(WEBP_FOUND)
            dithra_pkg_archives_target(dithra_webp_archives "libwebp (WEBP)" WEBP)
        else()
            dithra_archives_target(dithra_webp_archives "libwebp (WEBP)"
                NAMES webpdemux webp m INCLUDE_DIRS ${DITHRA_WEBP_INCLUDE})
        endif()
        set(WEBP_FOUND ${dithra_webp_archives_FOUND})
        set(DITHRA_WEBP_TARGET dithra_webp_archives)
        set(dithra_webp_said TRUE)
    endif()
    if(WEBP_FOUND)
        target_link_libraries(dithra_pipeline PUBLIC ${DITHRA_WEBP_TARGET})
        target_compile_definitions(dithra_pipeline PUBLIC DITHRA_WITH_WEBP)
        set(DITHRA_HAVE_WEBP ON)
    elseif(NOT dithra_webp_said)
        dithra_decoder_missing("libwebp and libwebpdemux (WEBP)")
    endif()
endif()

# giflib: CMake's own find module (giflib installs no pkg-config file of
# its own).
set(DITHRA_HAVE_GIF OFF)
if(DITHRA_WITH_GIF)
    find_package(GIF)
    set(dithra_gif_library GIF::GIF)
    set(dithra_gif_said FALSE)
    if(GIF_FOUND AND DITHRA_STATIC)
        get_filename_component(dithra_gif_dir "${GIF_LIBRARY}" DIRECTORY)
        dithra_archives_target(dithra_gif_archives "giflib (GIF)"
            NAMES gif HINTS ${dithra_gif_dir} INCLUDE_DIRS ${GIF_INCLUDE_DIRS})
        set(GIF_FOUND ${dithra_gif_archives_FOUND})
        set(dithra_gif_library dithra_gif_archives)
        set(dithra_gif_said TRUE)
    endif()
    if(GIF_FOUND)
        target_link_libraries(dithra_pipeline PUBLIC ${dithra_gif_library})
        target_compile_definitions(dithra_pipeline PUBLIC DITHRA_WITH_GIF)
        set(DITHRA_HAVE_GIF ON)
    elseif(NOT dithra_gif_said)
        dithra_decoder_missing("giflib (GIF)")
    endif()
endif()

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

# libheif and libjxl bring codecs whose start-up work costs every run some
# milliseconds, whatever it reads (src/input/decoder_library.h): a dynamic
# build on a system with dlopen loads them when a file needs them, by the
# soname of the library found here. Any other build links them.
option(DITHRA_LOAD_DECODERS_ON_DEMAND "Load libheif and libjxl when a file needs them rather than at start-up" ON)
set(DITHRA_ON_DEMAND_LIBRARIES "")
set(dithra_on_demand OFF)
if(DITHRA_LOAD_DECODERS_ON_DEMAND AND NOT DITHRA_STATIC AND NOT WIN32 AND NOT EMSCRIPTEN AND UNIX)
    set(dithra_on_demand ON)
endif()

# The soname of the shared library at path (the name the loader looks
# for), or empty when it has none.
function(dithra_soname variable path)
    set(soname "")
    if(CMAKE_OBJDUMP AND EXISTS "${path}")
        execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${path}" OUTPUT_VARIABLE dump ERROR_QUIET)
        if(dump MATCHES "SONAME +([^ \n]+)")
            set(soname ${CMAKE_MATCH_1})
        endif()
    endif()
    set(${variable} "${soname}" PARENT_SCOPE)
endfunction()

# Makes the decoder found as <prefix> known to dithra_pipeline: its
# headers and, loaded on demand, its soname as <definition>; else linked.
# The tests' own encoders always link it (DITHRA_TEST_LIBRARIES).
function(dithra_use_decoder prefix definition)
    set(soname "")
    if(dithra_on_demand)
        list(GET ${prefix}_LINK_LIBRARIES 0 library)
        dithra_soname(soname "${library}")
    endif()
    if(soname)
        target_include_directories(dithra_pipeline SYSTEM PUBLIC ${${prefix}_INCLUDE_DIRS})
        target_compile_options(dithra_pipeline PUBLIC ${${prefix}_CFLAGS_OTHER})
        target_compile_definitions(dithra_pipeline PRIVATE ${definition}="${soname}")
        target_link_libraries(dithra_pipeline PUBLIC ${CMAKE_DL_LIBS})
        get_filename_component(real "${library}" REALPATH)
        set(DITHRA_ON_DEMAND_LIBRARIES ${DITHRA_ON_DEMAND_LIBRARIES} ${real} PARENT_SCOPE)
    else()
        target_link_libraries(dithra_pipeline PUBLIC ${DITHRA_${prefix}_TARGET})
    endif()
    set(DITHRA_TEST_LIBRARIES ${DITHRA_TEST_LIBRARIES} ${DITHRA_${prefix}_TARGET} PARENT_SCOPE)
endfunction()

set(DITHRA_TEST_LIBRARIES "")
set(DITHRA_HAVE_HEIF OFF)
if(DITHRA_WITH_HEIF)
    dithra_pkg_decoder(HEIF "libheif (HEIF, AVIF)" libheif)
    if(NOT HEIF_FOUND AND NOT (DITHRA_STATIC OR CMAKE_CROSSCOMPILING))
        dithra_decoder_missing("libheif (HEIF, AVIF)")  # a program of archives has said which one it lacks
    elseif(HEIF_FOUND)
        dithra_use_decoder(HEIF DITHRA_HEIF_SONAME)
        target_compile_definitions(dithra_pipeline PUBLIC DITHRA_WITH_HEIF)
        set(DITHRA_HAVE_HEIF ON)
    endif()
endif()

set(DITHRA_HAVE_JXL OFF)
if(DITHRA_WITH_JXL)
    dithra_pkg_decoder(JXL "libjxl (JPEG XL)" libjxl)
    if(NOT JXL_FOUND AND NOT (DITHRA_STATIC OR CMAKE_CROSSCOMPILING))
        dithra_decoder_missing("libjxl (JPEG XL)")  # a program of archives has said which one it lacks
    elseif(JXL_FOUND)
        dithra_use_decoder(JXL DITHRA_JXL_SONAME)
        target_compile_definitions(dithra_pipeline PUBLIC DITHRA_WITH_JXL)
        set(DITHRA_HAVE_JXL ON)
        # Its thread pool, where the system has it, spreads a picture's
        # groups over the cores; without it the decoder works on one.
        dithra_pkg_decoder(JXL_THREADS "libjxl_threads (JPEG XL on several cores)" libjxl_threads)
        if(JXL_THREADS_FOUND)
            dithra_use_decoder(JXL_THREADS DITHRA_JXL_THREADS_SONAME)
            target_compile_definitions(dithra_pipeline PUBLIC DITHRA_WITH_JXL_THREADS)
        endif()
    endif()
endif()
message(STATUS "dithra reads PNG: ${DITHRA_HAVE_PNG}, JPEG: ${DITHRA_HAVE_JPEG}, WebP: ${DITHRA_HAVE_WEBP}, GIF: ${DITHRA_HAVE_GIF}, TIFF: ${DITHRA_HAVE_TIFF}, QOI: ${DITHRA_HAVE_QOI}, "
               "HEIF and AVIF: ${DITHRA_HAVE_HEIF}, JPEG XL: ${DITHRA_HAVE_JXL}; colour profiles: ${DITHRA_HAVE_LCMS}")
