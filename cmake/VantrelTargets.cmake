# Compiler settings shared by every target, and the helpers that declare them.

find_program(VANTREL_CCACHE ccache)
if(VANTREL_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER ${VANTREL_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${VANTREL_CCACHE})
endif()

add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)

if(MSVC)
    add_compile_options(/W4 /permissive- /utf-8)
else()
    add_compile_options(-Wall -Wextra)
    # Static runtime: the programs run on a bare Windows without MinGW DLLs.
    add_link_options(-static)
endif()

# One static library per source folder, named for the folder.
function(vantrel_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_LIBRARIES})
endfunction()

# A deliverable program with a wide entry point (wmain or wWinMain).
function(vantrel_add_program name)
    cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBRARIES" ${ARGN})
    if(ARG_GUI)
        add_executable(${name} WIN32 ${ARG_SOURCES})
    else()
        add_executable(${name} ${ARG_SOURCES})
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
    if(NOT MSVC)
        target_link_options(${name} PRIVATE -municode)
    endif()
endfunction()

# One GoogleTest executable per source folder and one CTest entry for it, so the
# cost of starting a process (under Wine: up to a second) is paid once per suite.
# GRAPHICS suites need a display: under Wine they run inside xvfb-run.
function(vantrel_add_test_suite name)
    cmake_parse_arguments(ARG "GRAPHICS" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    if(ARG_GRAPHICS AND CMAKE_CROSSCOMPILING)
        add_test(NAME ${name}
                 COMMAND xvfb-run -a ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${name})
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT 180)
endfunction()
