# Runs each scene of the scaffold demo on a display of its own and fails unless it exits 0
# having printed what the issue fixes for it, with pictures of the promised size and tone.
#   cmake -DRUNNER=<display and emulator, ;-separated, or empty> -DDEMO=<vantrel_scaffold_demo>
#         -DOUT=<folder> -P check_scaffold_demo.cmake

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
set(native_out ${OUT})
if(RUNNER)
    # Wine reads Z: as the root of the host's file system.
    set(native_out "Z:${OUT}")
endif()

# Runs the demo with the arguments and stores what it printed in `printed`. Under load Wine now
# and then kills a process as it exits (status 137, "Killed"): such a run is tried once more.
function(run_demo)
    foreach(attempt 1 2)
        execute_process(COMMAND ${RUNNER} ${DEMO} ${ARGN}
                        OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
        if(NOT result EQUAL 137 AND NOT result MATCHES "Killed")
            break()
        endif()
    endforeach()
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "vantrel_scaffold_demo ${ARGN} failed (${result}): ${output}${errors}")
    endif()
    set(printed "${output}" PARENT_SCOPE)
endfunction()

function(expect_line line)
    if(NOT printed MATCHES "${line}")
        message(FATAL_ERROR "The scaffold demo did not print \"${line}\":\n${printed}")
    endif()
endfunction()

# The width and height in the PNG's header, as "W x H".
function(png_size path result)
    if(NOT EXISTS ${path})
        message(FATAL_ERROR "The scaffold demo wrote no ${path}")
    endif()
    file(READ ${path} header OFFSET 16 LIMIT 8 HEX)
    string(SUBSTRING ${header} 0 8 width)
    string(SUBSTRING ${header} 8 8 height)
    math(EXPR width "0x${width}")
    math(EXPR height "0x${height}")
    set(${result} "${width} x ${height}" PARENT_SCOPE)
endfunction()

foreach(case "escape|7" "enter|6" "tab enter|7")
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 keys)
    list(GET case 1 expected)
    run_demo(message-box --locale en-US --keys "${keys}")
    expect_line("buttons: Yes No\n")
    expect_line("result: ${expected}\n")
endforeach()

run_demo(message-box --locale zh-CN --keys escape --out ${native_out}/message-box-zh-CN.png)
expect_line("buttons: 是 否\n")
expect_line("result: 7\n")
png_size(${OUT}/message-box-zh-CN.png size)
if(NOT size STREQUAL "440 x 204")
    message(FATAL_ERROR "The Chinese message box is ${size} pixels, not 440 x 204")
endif()

foreach(theme light dark)
    run_demo(controls --theme ${theme} --out ${native_out}/controls-${theme}.png)
    expect_line("cue banner: Search\n")
    if(NOT printed MATCHES "brightness: ([0-9]+)")
        message(FATAL_ERROR "The ${theme} controls printed no brightness:\n${printed}")
    endif()
    set(brightness_${theme} ${CMAKE_MATCH_1})
    png_size(${OUT}/controls-${theme}.png size)
endforeach()
if(NOT brightness_dark LESS brightness_light)
    message(FATAL_ERROR "The dark controls (${brightness_dark}) are not darker than the light ones (${brightness_light})")
endif()

run_demo(tray)
expect_line("menu: Open Vantrel focused\n")
expect_line("activated: yes\n")
