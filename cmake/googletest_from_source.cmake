# GoogleTest for a cross build. Debian's libgtest-dev ships prebuilt
# libraries for the build machine only, and its sources under
# /usr/src/googletest; those are compiled here with the cross compiler.
# The targets get the same names that find_package(GTest) gives.
set(DITHRA_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
# Without them the unit tests are left out, as in a native build without
# GoogleTest (tests/CMakeLists.txt says so).
if(NOT EXISTS ${DITHRA_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    return()
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
# SYSTEM: our warning flags must not judge GoogleTest's headers.
add_subdirectory(${DITHRA_GOOGLETEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

foreach(library gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${library})
        add_library(GTest::${library} ALIAS ${library})
    endif()
endforeach()
