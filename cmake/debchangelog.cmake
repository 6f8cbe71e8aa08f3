# The package's changelog in Debian's format, made from CHANGELOG.md: each "## VERSION (DATE)"
# section is an entry, each "- " item (or paragraph) of it one item, wrapped at 80 columns.
# A native package ships it as /usr/share/doc/<package>/changelog.gz, which
# dpkg-parsechangelog and lintian read. Needs GNU date for the day of the week.

# Appends "  * ITEM" to the variable named by out, wrapped, continued with four blanks.
function(rx_changelog_item out item)
    string(REGEX REPLACE "  +" " " item "${item}")
    string(REPLACE " " ";" words "${item}")
    set(line "  *")
    set(wrapped "")
    foreach(word IN LISTS words)
        string(LENGTH "${line} ${word}" length)
        if(length GREATER 80 AND NOT line MATCHES "^ +\\*?$")
            string(APPEND wrapped "${line}\n")
            set(line "   ")
        endif()
        string(APPEND line " ${word}")
    endforeach()
    set(${out} "${${out}}${wrapped}${line}\n" PARENT_SCOPE)
endfunction()

function(rx_debian_changelog markdown output package maintainer)
    file(READ ${markdown} content)
    # Semicolons would split the lines of a CMake list: one character stands for them.
    string(ASCII 31 semicolon)
    string(REPLACE ";" "${semicolon}" content "${content}")
    string(REPLACE "\n" ";" lines "${content};")
    set(text "")
    set(close "") # the trailer line of the entry being written
    set(item "")
    foreach(line IN LISTS lines)
        if(NOT item STREQUAL "" AND NOT line MATCHES "^  +[^ ]")
            rx_changelog_item(text "${item}")
            set(item "")
        endif()
        if(line MATCHES "^## ([^ ]+) \\(([0-9-]+)\\)")
            string(APPEND text "${close}")
            execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C
                                    date -u -R -d "${CMAKE_MATCH_2} 00:00:00"
                            OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE
                            COMMAND_ERROR_IS_FATAL ANY)
            string(APPEND text "${package} (${CMAKE_MATCH_1}) unstable; urgency=medium\n\n")
            set(close "\n -- ${maintainer}  ${date}\n\n")
        elseif(close STREQUAL "")
            # The title before the first entry.
        elseif(line MATCHES "^- (.*)")
            set(item "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^  +(.*)" AND NOT item STREQUAL "")
            string(APPEND item " ${CMAKE_MATCH_1}")
        elseif(NOT line STREQUAL "")
            set(item "${line}")
        endif()
    endforeach()
    string(REGEX REPLACE "\n\n$" "\n" text "${text}${close}")
    string(REPLACE "${semicolon}" ";" text "${text}")
    file(WRITE ${output} "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${markdown})
endfunction()
