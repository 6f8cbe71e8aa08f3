#pragma once

namespace serial {

// A rate that has no Bxxx constant (250000, 100000), through termios2's BOTHER, which
// <termios.h> cannot be included beside: false when the driver refuses it.
bool setCustomRate(int fd, int baud);

// The output rate the descriptor runs at, as termios2 tells it; 0 when unknown.
int currentRate(int fd);

} // namespace serial
