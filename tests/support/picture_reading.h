// A picture opened through the run's own input path (input/picture_source.h),
// for the tests of the readers: its header as the reader found it, and its
// delivered lines one by one.
#pragma once

#include "input/picture_source.h"
#include "support/fixtures.h"

#include <string>

namespace dithra::test {

struct OpenedPicture {
    MemoryPlatform platform;
    InputFile file;
    SourceInfo source;
    PictureSource picture;
    Status status;   // of the last step taken

    ~OpenedPicture() { closePicture(picture); closeInput(platform, file); }
};

// Puts bytes in the platform as name and opens it: status says how the
// header read ended, picture.stored what it found.
void openPictureFile(OpenedPicture& opened, const std::string& name, const Bytes& bytes);

// Plans the decode at the full size, without reduction, and starts it.
Status startFullSize(OpenedPicture& opened);

// The next delivered line, its first count bytes; status says how it ended.
Bytes nextDeliveredLine(OpenedPicture& opened, size_t count);

} // namespace dithra::test
