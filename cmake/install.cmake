# Where things install (GNUInstallDirs) and how a program is installed.

include(GNUInstallDirs)

# Who makes the package: its control file and its changelog name them.
set(RX_MAINTAINER "the rx4480k authors <maintainers@rx4480k.invalid>")
# The project's home page, a placeholder until the project is published there.
set(RX_HOMEPAGE "https://github.com/rx4480k/rx4480k-tool")

# Gzips a file at build time, as Debian wants manual pages and changelogs; the name has no
# time stamp, so that builds are repeatable.
find_program(RX_GZIP gzip REQUIRED)
function(rx_gzip input output)
    add_custom_command(OUTPUT ${output}
                       COMMAND ${RX_GZIP} -9n -c ${input} > ${output}
                       DEPENDS ${input})
    get_filename_component(name ${output} NAME)
    add_custom_target(rx_gzip_${name} ALL DEPENDS ${output})
endfunction()

# Installs a program into bin with its manual page, data/man/<program>.1 (required). Each
# program's CMakeLists calls this once.
function(rx_install_program target)
    set(page ${PROJECT_BINARY_DIR}/man/${target}.1)
    configure_file(${PROJECT_SOURCE_DIR}/data/man/${target}.1 ${page} @ONLY)
    rx_gzip(${page} ${page}.gz)
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    set_property(GLOBAL APPEND PROPERTY RX_PROGRAMS ${target})
endfunction()
