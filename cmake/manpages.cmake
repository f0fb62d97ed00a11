# Writes the manual pages of the album command, album(1) and one per
# command, from the program's own help, so that they say what
# `album help COMMAND` says. Run by the build (cli/CMakeLists.txt):
#
#   cmake -DALBUM=<album> -DHELP2MAN=<help2man> -DGZIP=<gzip> -DSOURCE=<cli/man>
#         -DOUTPUT=<folder> -DVERSION=<x.y.z> -DWORKER=<installed worker path>
#         -DDOCDIR=<installed documentation folder>
#         -P manpages.cmake
#
# The list of commands is read from `album --help`, so a new command gets a
# page without a change here. The sections help cannot give (exit status,
# files, examples) come from SOURCE: common.h2m for every page, and
# examples/<command>.txt, a shell session shown as it is typed.
cmake_minimum_required(VERSION 3.20)

foreach(var ALBUM HELP2MAN GZIP SOURCE OUTPUT VERSION WORKER DOCDIR)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "manpages.cmake: ${var} is not set")
    endif()
endforeach()

file(REMOVE_RECURSE ${OUTPUT})
file(MAKE_DIRECTORY ${OUTPUT}/man1)
set(work ${OUTPUT}/work)
file(MAKE_DIRECTORY ${work})

# One date for every page and every build of a release (reproducible).
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(ENV{SOURCE_DATE_EPOCH} 1767225600)
endif()

file(READ ${SOURCE}/common.h2m common)
# roff escapes for a path: a hyphen is \-.
string(REPLACE "-" "\\-" worker "${WORKER}")
string(REPLACE "@ALBUM_INFO_WORKER@" "${worker}" common "${common}")
string(REPLACE "-" "\\-" docdir "${DOCDIR}")

# examples/<name>.txt as a help2man EXAMPLES section: each line as typed,
# the commands in bold.
function(examples_section name out)
    set(file ${SOURCE}/examples/${name}.txt)
    if(NOT EXISTS ${file})
        set(${out} "" PARENT_SCOPE)
        return()
    endif()
    file(STRINGS ${file} lines)
    set(text "[EXAMPLES]\n.nf\n")
    foreach(line IN LISTS lines)
        string(REPLACE "\\" "\\e" line "${line}")
        string(REPLACE "-" "\\-" line "${line}")
        if(line MATCHES "^\\$ ")
            set(line "\\fB${line}\\fR")
        elseif(line MATCHES "^[.']")
            set(line "\\&${line}")
        elseif(line STREQUAL "")
            set(line ".sp")
        endif()
        string(APPEND text "${line}\n")
    endforeach()
    string(APPEND text ".fi\n")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# page(<page name> <examples name> <summary> <help option> <SEE ALSO text>)
function(page name example summary help_option see_also)
    examples_section(${example} examples)
    file(WRITE ${work}/${name}.h2m "${common}\n${examples}\n[SEE ALSO]\n${see_also}\n")
    set(roff ${work}/${name}.1)
    execute_process(
        COMMAND ${HELP2MAN} --no-info --section 1 --manual "Album engine"
            --source "albumengine ${VERSION}" --name "${summary}"
            --help-option "${help_option}" --version-string "${name} ${VERSION}"
            --include ${work}/${name}.h2m --output ${roff} ${ALBUM}
        RESULT_VARIABLE status ERROR_VARIABLE error)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "help2man could not write ${name}(1): ${error}")
    endif()
    execute_process(COMMAND ${GZIP} -n -9 -c ${roff} OUTPUT_FILE ${OUTPUT}/man1/${name}.1.gz
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "gzip could not compress ${name}(1)")
    endif()
endfunction()

execute_process(COMMAND ${ALBUM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ALBUM} --help failed")
endif()
string(REPLACE "\n" ";" help_lines "${help}")
set(in_commands OFF)
set(commands)
foreach(line IN LISTS help_lines)
    if(line MATCHES "^Subcommands:")
        set(in_commands ON)
    elseif(in_commands AND line MATCHES "^  ([a-z][a-z-]*) +(.*)$")
        # `help` is the way to these pages' text, not a command of its own.
        if(NOT CMAKE_MATCH_1 STREQUAL "help")
            list(APPEND commands ${CMAKE_MATCH_1})
            set(summary_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
        endif()
    elseif(in_commands)
        set(in_commands OFF)
    endif()
endforeach()
if(NOT commands)
    message(FATAL_ERROR "no command found in the output of ${ALBUM} --help")
endif()

set(see_commands)
foreach(c IN LISTS commands)
    list(APPEND see_commands "\\fBalbum\\-${c}\\fR(1)")
endforeach()
list(JOIN see_commands ",\n" see_commands)
page(album album "make, change, search, merge and print picture albums" --help
    "${see_commands}\n.PP\nThe full reference, with the JSON fields: \\fI${docdir}/cli.md\\fR.")
foreach(c IN LISTS commands)
    page(album-${c} ${c} "${summary_${c}}" "help ${c}" "\\fBalbum\\fR(1)")
endforeach()
file(REMOVE_RECURSE ${work})
