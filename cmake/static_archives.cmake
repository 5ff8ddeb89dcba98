# A static program (DITHRA_STATIC) links each library as its archive,
# lib<name>.a, and every library that one needs in turn as theirs: one
# shared object on the link line and the linker stops ("attempted static
# link of dynamic object"). Debian ships the archives of some decoders
# (libjpeg, zlib, libwebp, giflib, libtiff) and not of others (libspng,
# libheif, libjxl, lcms2). A decoder whose archives are not all there is
# left out of the static program, and configure says so in one line.
#
# Each decoder's find step, once it has found the library the usual way:
#
#   dithra_archives_target(<target> <what> NAMES <name>... [HINTS <dir>...]
#                          [INCLUDE_DIRS <dir>...] [COMPILE_OPTIONS <flag>...])
#   dithra_pkg_archives_target(<target> <what> <prefix>)
#
# The first makes <target>, an interface library of lib<name>.a for every
# name in the order given (the order the linker needs them in), when all
# are found, and sets <target>_FOUND in the caller either way. A name may
# list alternatives, "spng_static|spng": the first archive found is taken.
# The second does the same for a module found by pkg_check_modules(<prefix>
# ...), with what `pkg-config --static` says it needs. <what> names the
# library and its format for the configure line, as "libspng (PNG)".

# What the compiler driver links into every static C++ program itself, and
# the parts of the C library that pkg-config files still name on their own
# (their archives come with the C library's development files): -lgcc_s in
# particular has no archive and would stop a static link.
set(DITHRA_DRIVER_LIBRARIES c stdc++ gcc gcc_s gcc_eh)
set(DITHRA_LIBC_LIBRARIES m pthread dl rt)

function(dithra_archives_target target what)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "NAMES;HINTS;INCLUDE_DIRS;COMPILE_OPTIONS;LINK_OPTIONS")
    set(archives "")
    foreach(name IN LISTS arg_NAMES)
        if(name IN_LIST DITHRA_DRIVER_LIBRARIES)
            continue()
        endif()
        if(name IN_LIST DITHRA_LIBC_LIBRARIES)
            list(APPEND archives ${name})
            continue()
        endif()
        string(REPLACE "|" ";" alternatives "${name}")
        list(TRANSFORM alternatives REPLACE "(.+)" "lib\\1.a" OUTPUT_VARIABLE files)
        unset(archive)
        find_library(archive NAMES ${files} NAMES_PER_DIR HINTS ${arg_HINTS} NO_CACHE)
        if(NOT archive)
            list(JOIN files " or " wanted)
            dithra_archive_missing("${what}" "${wanted}")
            set(${target}_FOUND FALSE PARENT_SCOPE)
            return()
        endif()
        list(APPEND archives ${archive})
    endforeach()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${archives})
    target_include_directories(${target} SYSTEM INTERFACE ${arg_INCLUDE_DIRS})
    target_compile_options(${target} INTERFACE ${arg_COMPILE_OPTIONS})
    target_link_options(${target} INTERFACE ${arg_LINK_OPTIONS})
    set(${target}_FOUND TRUE PARENT_SCOPE)
endfunction()

function(dithra_pkg_archives_target target what prefix)
    dithra_archives_target(${target} "${what}"
        NAMES ${${prefix}_STATIC_LIBRARIES}
        HINTS ${${prefix}_STATIC_LIBRARY_DIRS}
        INCLUDE_DIRS ${${prefix}_STATIC_INCLUDE_DIRS}
        COMPILE_OPTIONS ${${prefix}_STATIC_CFLAGS_OTHER}
        LINK_OPTIONS ${${prefix}_STATIC_LDFLAGS_OTHER})
    set(${target}_FOUND ${${target}_FOUND} PARENT_SCOPE)
endfunction()

# A library found but without its archive: a packager who asked for every
# decoder (DITHRA_REQUIRE_DECODERS) gets an error, anyone else one line.
function(dithra_archive_missing what wanted)
    if(DITHRA_REQUIRE_DECODERS)
        message(FATAL_ERROR "${what}: no ${wanted} for the static dithra")
    endif()
    message(STATUS "${what}: no ${wanted}, so the static dithra is built without it")
endfunction()
