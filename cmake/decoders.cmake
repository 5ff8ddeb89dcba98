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
    if(SPNG_FOUND)
        target_link_libraries(dithra_pipeline PUBLIC PkgConfig::SPNG)
        target_compile_definitions(dithra_pipeline PUBLIC DITHRA_WITH_SPNG)
        set(DITHRA_HAVE_PNG ON)
    else()
        dithra_decoder_missing("libspng (PNG)")
    endif()
endif()

set(DITHRA_HAVE_JPEG OFF)
if(DITHRA_WITH_JPEG)
    find_package(JPEG)
    if(JPEG_FOUND)
        target_link_libraries(dithra_pipeline PUBLIC JPEG::JPEG)
        target_compile_definitions(dithra_pipeline PUBLIC DITHRA_WITH_JPEG)
        set(DITHRA_HAVE_JPEG ON)
    else()
        dithra_decoder_missing("libjpeg (JPEG)")
    endif()
endif()
message(STATUS "dithra reads PNG: ${DITHRA_HAVE_PNG}, JPEG: ${DITHRA_HAVE_JPEG}")
