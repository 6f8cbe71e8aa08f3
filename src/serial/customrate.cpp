/*
 * Reads and sets a descriptor's baud rate through termios2, leaving its other line settings as
 * they were read.
 */
#include "serial/customrate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace serial {

bool setCustomRate(int fd, int baud) {
    termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) != 0) {
        return false;
    }
    // The old output and input speed codes must go first, or their bits would mix with BOTHER.
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = static_cast<speed_t>(baud);
    tio.c_ospeed = static_cast<speed_t>(baud);
    return ::ioctl(fd, TCSETS2, &tio) == 0;
}

int currentRate(int fd) {
    termios2 tio{};
    return ::ioctl(fd, TCGETS2, &tio) == 0 ? static_cast<int>(tio.c_ospeed) : 0;
}

} // namespace serial
