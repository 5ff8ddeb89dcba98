// The PCX file on a POSIX host: written to a temporary file in the target's
// folder and renamed over the target only once the last byte is written
// and the file closed, so that a full disk, a failing write or a signal
// never leaves a picture cut short under the target's name, and two runs
// writing one name leave one whole picture. A target that is not a regular
// file (a FIFO, a terminal, /dev/stdout) cannot be replaced and is written
// directly. A target that may not be written (no write permission, or no
// write bit at all) is refused, as it would be on the palmtop.
#pragma once

#include "core/platform.h"

#include <string>
#include <sys/types.h>

namespace dithra {

// The temporary file's name: a dot, the target's own name (cut so that the
// whole stays a valid name), this, and six random characters
// (".photo.pcx.dithra-Ab12Cd"), so that the one a SIGKILL leaves behind
// says where it came from.
constexpr const char* TEMPORARY_MARK = ".dithra-";

struct HostOutput {
    int fd = -1;
    bool direct = false;       // the target itself, not a temporary file
    // The folder the target is in, open: the temporary file is made,
    // renamed and removed by names inside it, which are short whatever
    // the length of the folder's path.
    int folder = -1;
    std::string temporary;     // in folder, until renamed over the target
    std::string destination;   // the target's name in folder, links followed
    mode_t mode = 0;           // permission bits the picture gets
};

FileIdentity identifyHostFile(int fd);
OutputTarget examineHostOutput(const std::string& name);
// false when the output cannot be made; output.fd is then -1.
bool openHostOutput(const std::string& name, bool rewritesHeader, HostOutput& output);
bool commitHostOutput(HostOutput& output);
void discardHostOutput(HostOutput& output);

// A write past the file-size limit fails with EFBIG instead of ending the
// process with SIGXFSZ, so that it is reported like a full disk.
void ignoreFileSizeSignal();

} // namespace dithra
