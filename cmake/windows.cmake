# What a Windows build adds: Wine to run the cross-built programs (tests
# and test discovery included), and a zip with dithra.exe for releases.

# A Wine prefix of the build's own, so that no user setting and no other
# build can change what the tests see.
set(DITHRA_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix)
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/wine/run.sh ${DITHRA_WINEPREFIX})
endif()

# The zip (cmake/packaging.cmake makes it) holds dithra.exe at its top,
# next to nothing it would need.
set(DITHRA_RUNTIME_DESTINATION .)
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
