// The PCX file on a POSIX host: written to a temporary file in the target's
// folder and renamed over the target only once the last byte is written
// and the file closed, so that a full disk, a failing write or a signal
// never leaves a picture cut short under the target's name, and two runs
// writing one name leave one whole picture. A target that is not a regular
// file (a FIFO, a terminal, /dev/stdout) cannot be replaced and is written
// directly.
#pragma once

#include "core/platform.h"

#include <string>
#include <sys/types.h>

namespace dithra {

// The temporary file's name: a dot, the target's own name, this, and six
// random characters (".photo.pcx.dithra-Ab12Cd"), so that the one a
// SIGKILL leaves behind says where it came from.
constexpr const char* TEMPORARY_MARK = ".dithra-";

struct HostOutput {
    int fd = -1;
    bool direct = false;       // the target itself, not a temporary file
    std::string temporary;     // beside the target, until renamed over it
    std::string destination;   // the target, links resolved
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
