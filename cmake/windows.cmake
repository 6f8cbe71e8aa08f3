# The Windows program: a window without a console, the icon, manifest and version in the
# executable, and the self-test that scripts/windows runs under Wine. The installer and the
# portable zip are made by scripts/windows from the built program (data/windows/installer.nsi).

set_target_properties(rx4480k-tool PROPERTIES WIN32_EXECUTABLE ON)
# The icon file is drawn by a native build (Qt's SVG module is missing here): scripts/windows.
set(RX_WINDOWS_ICON "" CACHE FILEPATH "The program's icon (.ico), from a native build")
if(RX_WINDOWS_ICON)
    set(RX_WINDOWS_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/rx4480k-tool.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/data/windows/rx4480k-tool.manifest.in
                   ${RX_WINDOWS_MANIFEST} @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/data/windows/rx4480k-tool.rc.in
                   ${CMAKE_CURRENT_BINARY_DIR}/rx4480k-tool.rc @ONLY)
    target_sources(rx4480k-tool PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/rx4480k-tool.rc)
endif()

option(RX_WINE_TESTS "Build the Windows self-test that scripts/windows runs under Wine" OFF)
if(RX_WINE_TESTS)
    find_package(Qt6 REQUIRED COMPONENTS Test)
    add_subdirectory(tests/windows)
endif()
