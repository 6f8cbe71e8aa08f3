# The Debian package, made by `cpack -G DEB` in the build folder (or scripts/package).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rx4480k-tool)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the rx4480k authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "test and read the RX4480K temperature/humidity module over Modbus RTU")
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop tool for testing and reading the RX4480K twelve-channel
temperature and humidity acquisition module over Modbus RTU on a serial
line: it shows requests and replies as hex text, decodes the 24 readings,
polls at an interval, counts polls and errors and queries the station
address. Includes rx4480k-sim, a module simulator on a pseudo-terminal,
and rx4480k-log, which logs a line of modules unattended to CSV, JSON
Lines and an MQTT broker, and serves Prometheus metrics and a live page
with charts over HTTP.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# The Qt libraries (Charts for the window's trend among them) and the C++ runtime come from
# dpkg-shlibdeps; the font is no library: without it every Chinese caption renders as boxes.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-wqy-microhei)
# The logger's page reads Chart.js where Debian installs it; without it the page has no charts.
# Qt's own Chinese: without it a message box's buttons stay English in the Chinese window.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libjs-chart.js, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${RX_HOMEPAGE}")
# What the package puts in /etc is the administrator's once installed.
file(WRITE ${PROJECT_BINARY_DIR}/debian/conffiles "/etc/logrotate.d/rx4480k-log\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/conffiles)

# A cross build's package is the target's, and dpkg-shlibdeps reads that architecture's
# libraries and their shlibs (it takes the architecture from the environment).
if(RX_DEB_ARCH)
    set(RX_PACKAGE_ARCH ${RX_DEB_ARCH})
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${RX_DEB_ARCH})
    file(WRITE ${PROJECT_BINARY_DIR}/debian/cpack-arch.cmake
         "set(ENV{DEB_HOST_ARCH} ${RX_DEB_ARCH})\n")
    set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/debian/cpack-arch.cmake)
else()
    # What CPack itself asks when it is not told.
    execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE RX_PACKAGE_ARCH
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()

include(CPack)
