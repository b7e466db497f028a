# SPDX-License-Identifier: GPL-3.0-or-later
# The release notes reader (cmake/ZorvikReleaseNotes.cmake) on a table of NEWS files: what the
# Debian changelog and the AppStream releases say, and the NEWS files it refuses.
#   cmake -DROOT=<source tree> -DWORK=<empty folder> -P release_notes_test.cmake
# Each case runs in a CMake of its own, since a refused file ends the run that reads it.

cmake_minimum_required(VERSION 3.25)

if(DEFINED CASE_NEWS)
    list(APPEND CMAKE_MODULE_PATH "${ROOT}/cmake")
    include(ZorvikReleaseNotes)
    zorvik_release_notes("${CASE_NEWS}"
        VERSION "${CASE_VERSION}"
        MAINTAINER "Ada Lovelace <ada@example.org>"
        DEBIAN_CHANGELOG "${CASE_OUT}/changelog"
        APPSTREAM_RELEASES releases)
    file(WRITE "${CASE_OUT}/releases.xml" "${releases}")
    return()
endif()

set(failures 0)

# run_case(<name> <project version> <NEWS text> <ok|refused> <what the output holds>...)
# Each expectation is "changelog:<text>", "xml:<text>" or, for a refused file, the message;
# "<semicolon>" in it stands for ";", which would split the argument list.
function(run_case name version news outcome)
    set(dir "${WORK}/${name}")
    file(REMOVE_RECURSE "${dir}")
    file(MAKE_DIRECTORY "${dir}")
    file(WRITE "${dir}/NEWS" "${news}")
    execute_process(
        COMMAND ${CMAKE_COMMAND} -DROOT=${ROOT} -DCASE_NEWS=${dir}/NEWS
            -DCASE_VERSION=${version} -DCASE_OUT=${dir} -P ${CMAKE_CURRENT_LIST_FILE}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(problems "")
    if(outcome STREQUAL "ok" AND NOT result EQUAL 0)
        list(APPEND problems "refused: ${output}")
    elseif(outcome STREQUAL "refused" AND result EQUAL 0)
        list(APPEND problems "accepted a file it should refuse")
    endif()
    set(changelog "")
    set(xml "")
    if(EXISTS "${dir}/changelog")
        file(READ "${dir}/changelog" changelog)
    endif()
    if(EXISTS "${dir}/releases.xml")
        file(READ "${dir}/releases.xml" xml)
    endif()
    foreach(expected IN LISTS ARGN)
        set(where "${output}")
        set(needle "${expected}")
        if(expected MATCHES "^changelog:(.*)$")
            set(where "${changelog}")
            set(needle "${CMAKE_MATCH_1}")
        elseif(expected MATCHES "^xml:(.*)$")
            set(where "${xml}")
            set(needle "${CMAKE_MATCH_1}")
        endif()
        string(REPLACE "<semicolon>" ";" needle "${needle}")
        string(FIND "${where}" "${needle}" at)
        if(at LESS 0)
            list(APPEND problems "no \"${needle}\" in:\n${where}")
        endif()
    endforeach()
    if(problems)
        message("FAIL ${name}:\n${problems}")
        math(EXPR count "${failures} + 1")
        set(failures ${count} PARENT_SCOPE)
    else()
        message("ok   ${name}")
    endif()
endfunction()

set(two_releases [=[
Notes before the first release are for whoever edits the file.

Zorvik 0.2.0 (2024-02-29)
=========================

A paragraph
on two lines.

- An item
  going on.
- Costs 5 < 6 & [more]; or less.

Zorvik 0.1.0 (2023-12-31)
=========================

- The first.
]=])

run_case(two_releases 0.2.0 "${two_releases}" ok
    # Newest first, each with its weekday (February and December take different branches).
    "changelog:zorvik (0.2.0) unstable<semicolon> urgency=medium\n\n  A paragraph\n  on two lines.\n
  * An item\n    going on.\n  * Costs 5 < 6 & [more]<semicolon> or less.\n
 -- Ada Lovelace <ada@example.org>  Thu, 29 Feb 2024 00:00:00 +0000\n\nzorvik (0.1.0)"
    "changelog:  * The first.\n
 -- Ada Lovelace <ada@example.org>  Sun, 31 Dec 2023 00:00:00 +0000\n"
    "xml:<release version=\"0.2.0\" date=\"2024-02-29\">"
    "xml:<p>A paragraph on two lines.</p>"
    "xml:<li>An item going on.</li>"
    "xml:<li>Costs 5 &lt<semicolon> 6 &amp<semicolon> [more]<semicolon> or less.</li>"
    "xml:<release version=\"0.1.0\" date=\"2023-12-31\">")

run_case(new_year 1.0.0 "Zorvik 1.0.0 (2025-01-01)\n=========================\n\n- New.\n" ok
    "changelog:Wed, 1 Jan 2025 00:00:00 +0000")
run_case(leading_zeros 1.0.0 "Zorvik 1.0.0 (2025-08-09)\n=========================\n\n- New.\n" ok
    "changelog:Sat, 9 Aug 2025 00:00:00 +0000")

run_case(version_not_newest 0.3.0 "${two_releases}" refused
    "the newest release is 0.2.0, the project is 0.3.0")
run_case(item_going_on_unindented 0.1.0
    "Zorvik 0.1.0 (2024-01-01)\n=====\n\n- An item\ngoing on.\n" refused
    "NEWS:5: an item goes on in lines indented by two spaces")
run_case(release_twice 0.1.0
    "Zorvik 0.1.0 (2024-01-02)\n=====\n\n- Two.\n\nZorvik 0.1.0 (2024-01-01)\n=====\n\n- One.\n"
    refused "release 0.1.0 comes twice")
run_case(empty_release 0.1.0 "Zorvik 0.1.0 (2024-01-01)\n=====\n\n" refused
    "release 0.1.0 says nothing")
run_case(no_release 0.1.0 "Zorvik 0.1.0, soon.\n" refused "no release found")
run_case(no_such_month 0.1.0 "Zorvik 0.1.0 (2024-13-01)\n=====\n\n- One.\n" refused
    "2024-13-01 is not a date")

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} release-notes case(s) failed")
endif()
