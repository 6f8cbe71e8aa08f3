# Where things install (GNUInstallDirs) and how a program is installed.

include(GNUInstallDirs)

# Installs a program into bin with its manual page, data/man/<program>.1 (required), gzipped
# as Debian wants it. Each program's CMakeLists calls this once.
find_program(RX_GZIP gzip REQUIRED)
function(rx_install_program target)
    set(page ${PROJECT_SOURCE_DIR}/data/man/${target}.1)
    set(configured ${PROJECT_BINARY_DIR}/man/${target}.1)
    configure_file(${page} ${configured} @ONLY)
    add_custom_command(OUTPUT ${configured}.gz
                       COMMAND ${RX_GZIP} -9nf -k ${configured}
                       DEPENDS ${configured})
    add_custom_target(${target}-man ALL DEPENDS ${configured}.gz)
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${configured}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    set_property(GLOBAL APPEND PROPERTY RX_PROGRAMS ${target})
endfunction()
