# Runs the surface demo on a display of its own and fails unless it exits 0 having printed the
# expected state after each step (the pictures themselves are for reviewers).
#   cmake -DRUNNER=<display and emulator, ;-separated, or empty> -DDEMO=<vantrel_surface_demo>
#         -DOUT=<folder> -P check_surface_demo.cmake

include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/WineExitStatus.cmake)

file(REMOVE_RECURSE ${OUT})
set(native_out ${OUT})
if(RUNNER)
    # Wine reads Z: as the root of the host's file system.
    set(native_out "Z:${OUT}")
endif()
execute_process(COMMAND ${RUNNER} ${DEMO} --out ${native_out}
                OUTPUT_VARIABLE printed ERROR_VARIABLE errors RESULT_VARIABLE result)
vantrel_exited_after_work("${result}" exited)
if(NOT exited)
    message(FATAL_ERROR "The surface demo failed (${result}): ${printed}${errors}")
endif()
set(expected
    "initial: scroll=0 focus=Row 1 backend=d2d attempts=1 tooltip=1"
    "tab: scroll=0 focus=Row 4 backend=d2d attempts=1 tooltip=1"
    "wheel: scroll=96 focus=Row 4 backend=d2d attempts=1 tooltip=0"
    "click: scroll=96 focus=Row [0-9]+ backend=d2d attempts=1 tooltip=0 invoked=Row [0-9]+"
    "gdi: scroll=96 focus=Row [0-9]+ backend=gdi attempts=2 tooltip=0")
foreach(line IN LISTS expected)
    if(NOT printed MATCHES "${line}")
        message(FATAL_ERROR "The surface demo did not print \"${line}\":\n${printed}")
    endif()
endforeach()
foreach(step initial tab wheel click gdi)
    if(NOT EXISTS ${OUT}/${step}.png)
        message(FATAL_ERROR "The surface demo wrote no ${step}.png")
    endif()
endforeach()
