# Cross-compiling for a Debian architecture (RX_DEB_ARCH: arm64 or armhf) with Debian's cross
# compilers and the target's multiarch libraries, in the build root of scripts/cross-root.
# What the build itself runs (the icon writer, the tests' discovery) runs under qemu-user.
if(NOT RX_DEB_ARCH)
    message(FATAL_ERROR "give -DRX_DEB_ARCH=arm64 or -DRX_DEB_ARCH=armhf")
endif()
execute_process(COMMAND dpkg-architecture -a ${RX_DEB_ARCH} -qDEB_HOST_MULTIARCH
                OUTPUT_VARIABLE rx_triplet OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND dpkg-architecture -a ${RX_DEB_ARCH} -qDEB_HOST_GNU_CPU
                OUTPUT_VARIABLE CMAKE_SYSTEM_PROCESSOR OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
# try_compile's projects read this file too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RX_DEB_ARCH)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_LIBRARY_ARCHITECTURE ${rx_triplet})

set(CMAKE_C_COMPILER ${rx_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${rx_triplet}-g++)
# On armhf GCC notes at every std::map call that GCC 7.1 changed how such arguments are
# passed: nothing here is built by an older one.
if(RX_DEB_ARCH STREQUAL "armhf")
    set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
endif()
set(CMAKE_STRIP ${rx_triplet}-strip CACHE FILEPATH "")
set(PKG_CONFIG_EXECUTABLE ${rx_triplet}-pkg-config CACHE FILEPATH "")

# The target's loader and libraries are where multiarch puts them. Only the target's Qt is
# installed there; its moc, rcc and lrelease are the build machine's.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-${CMAKE_SYSTEM_PROCESSOR}-static)
