# Runs each scene of the scaffold demo on a display of its own and fails unless it ends without
# an error, having printed the expected lines, with pictures of the promised size and tone.
#   cmake -DRUNNER=<display and emulator, ;-separated, or empty> -DDEMO=<vantrel_scaffold_demo>
#         -DOUT=<folder> -P check_scaffold_demo.cmake

include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/WineExitStatus.cmake)

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
set(native_out ${OUT})
if(RUNNER)
    # Wine reads Z: as the root of the host's file system.
    set(native_out "Z:${OUT}")
endif()

# Runs the demo with the arguments and stores what it printed in `printed`.
function(run_demo)
    execute_process(COMMAND ${RUNNER} ${DEMO} ${ARGN}
                    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
    vantrel_exited_after_work("${result}" exited)
    if(NOT exited)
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

# The elements of a caption-bar window, read and invoked from another thread, in both languages.
foreach(case "en-US|Minimize|Maximize or restore|Close" "zh-CN|最小化|最大化或还原|关闭")
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 locale)
    run_demo(automation --locale ${locale})
    expect_line("root: lresult nonzero, class win32_ui.Surface\n")
    expect_line("element semantics-[0-9]+ win32_ui.Button 50000 \"Apply\"\n")
    foreach(index 1 2 3)
        list(GET case ${index} name)
        expect_line("element semantics-[0-9]+ win32_ui.Button 50000 \"${name}\"\n")
    endforeach()
    expect_line("invoke: S_OK on the UI thread\n")
endforeach()

# The caption bar in both themes: 44 DIPs high above the 180-DIP form, the dark one darker.
foreach(theme light dark)
    run_demo(caption --theme ${theme} --out ${native_out}/caption-${theme}.png)
    expect_line("caption bar: 44")
    if(NOT printed MATCHES "brightness: ([0-9]+)")
        message(FATAL_ERROR "The ${theme} caption printed no brightness:\n${printed}")
    endif()
    set(caption_brightness_${theme} ${CMAKE_MATCH_1})
    png_size(${OUT}/caption-${theme}.png size)
    if(NOT size STREQUAL "360 x 224")
        message(FATAL_ERROR "The ${theme} caption window is ${size} pixels, not 360 x 224")
    endif()
endforeach()
if(NOT caption_brightness_dark LESS caption_brightness_light)
    message(FATAL_ERROR "The dark caption (${caption_brightness_dark}) is not darker than the light one (${caption_brightness_light})")
endif()
