# cmake -DVERSION=x.y.z -DMAN_PAGE=docs/dithra.1 -DREADME=README.md -P version_agrees.cmake
#
# The version is said once, in project(VERSION); the program takes it from
# the header CMake makes. The manual page is a file of the source tree that
# man reads as it is, so its title line carries the version too: it must be
# the same, and the README must name no other.
string(REPLACE "." "\\." version_pattern "${VERSION}")

file(STRINGS "${MAN_PAGE}" titles REGEX "^\\.TH ")
list(LENGTH titles title_count)
if(NOT title_count EQUAL 1)
    message(FATAL_ERROR "${MAN_PAGE}: ${title_count} .TH lines, one expected")
endif()
if(NOT titles MATCHES "\"dithra ${version_pattern}\"")
    message(FATAL_ERROR "${MAN_PAGE}: the title line '${titles}' does not name dithra ${VERSION}")
endif()

# Any "dithra 1.2.3" or "dithra_1.2.3" in the README is this version.
file(STRINGS "${README}" mentions REGEX "dithra[ _][0-9]+\\.[0-9]+\\.[0-9]+")
foreach(line IN LISTS mentions)
    string(REGEX MATCHALL "dithra[ _][0-9]+\\.[0-9]+\\.[0-9]+" named "${line}")
    foreach(one IN LISTS named)
        if(NOT one MATCHES "^dithra[ _]${version_pattern}$")
            message(FATAL_ERROR "${README}: '${one}' is not dithra ${VERSION}: ${line}")
        endif()
    endforeach()
endforeach()
message(STATUS "the manual page and the README agree with dithra ${VERSION}")
