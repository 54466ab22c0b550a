# Runs the render tool with one back end and fails unless it ends without an error, having
# drawn the frame with that back end (it never falls back) and written its picture.
#   cmake -DEMULATOR=<runner or empty> -DTOOL=<vantrel_render_scene> -DBACKEND=gdi|d2d
#         -DOUT=<picture.png> -P check_render_scene.cmake

include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/WineExitStatus.cmake)

file(REMOVE ${OUT})
execute_process(COMMAND ${EMULATOR} ${TOOL} --backend ${BACKEND} --scene table --out ${OUT}
                OUTPUT_VARIABLE printed ERROR_VARIABLE errors RESULT_VARIABLE result)
if(BACKEND STREQUAL "d2d")
    set(drawn "Direct2D")
else()
    set(drawn "GDI")
endif()
vantrel_exited_after_work("${result}" exited)
if(NOT exited)
    message(FATAL_ERROR "The render tool failed (${result}): ${printed}${errors}")
endif()
if(NOT printed MATCHES "Drew the frame with ${drawn}\r?\nWrote ")
    message(FATAL_ERROR "The render tool did not draw with ${drawn}: ${printed}")
endif()
if(NOT EXISTS ${OUT})
    message(FATAL_ERROR "The render tool wrote no picture at ${OUT}")
endif()
