# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix thread model, which
# std::thread and Qt need). Used for Qt itself and for the tool: scripts/windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(rx_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${rx_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${rx_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${rx_mingw}-windres)
set(CMAKE_AR ${rx_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${rx_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers only from the mingw tree and the cross-built Qt (CMAKE_PREFIX_PATH);
# programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${rx_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
