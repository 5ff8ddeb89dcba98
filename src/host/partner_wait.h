// A FIFO opened for reading waits in open() until something opens it for
// writing, and the other way round: forever, when nobody ever does. Here
// the other end gets PARTNER_WAIT_MS to come; a FIFO with a partner, and
// every other kind of file, opens as it always did. The wait is cut short
// by SIGALRM ticks of the real-time timer, which it borrows and puts back:
// the program has one thread, which the ticks reach.
#pragma once

#include <string>

namespace dithra {

constexpr long PARTNER_WAIT_MS = 1000;

// open() of name with flags (O_RDONLY or O_WRONLY and the rest). When name
// is a FIFO whose other end does not come in time: -1 with errno EINTR.
int openWaitingForPartner(const std::string& name, int flags);

} // namespace dithra
