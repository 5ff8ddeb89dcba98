/*
 * Takes a picture through opening, planning, starting and line reading, in that order, with each
 * step leaving its outcome in opened.status.
 */
#include "support/picture_reading.h"

namespace dithra::test {

void openPictureFile(OpenedPicture& opened, const std::string& name, const Bytes& bytes)
{
    opened.platform.files[name] = bytes;
    opened.status = openPicture(opened.platform, name, opened.file, opened.source, opened.picture);
}

Status startFullSize(OpenedPicture& opened)
{
    const DecodeNeed full{opened.picture.stored.width, opened.picture.stored.height};
    opened.status = planPicture(opened.platform, opened.file, opened.source, opened.picture, full, true, true);
    // A failed plan stays in status, since starting would overwrite it.
    if (opened.status.ok())
        opened.status = startPicture(opened.platform, opened.file, opened.picture);
    return opened.status;
}

Bytes nextDeliveredLine(OpenedPicture& opened, size_t count)
{
    const uint8_t* line = nullptr;
    opened.status = readPictureLine(opened.platform, opened.file, opened.picture, line);
    // After a failed read there is no line to copy, so the result is empty.
    if (!opened.status.ok())
        return {};
    return Bytes(line, line + count);
}

} // namespace dithra::test
