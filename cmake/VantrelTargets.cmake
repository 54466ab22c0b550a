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

# The layering of src/: a folder's code may include its own headers, src/base, src/compat
# and the headers of the project libraries its target links, nothing else. The links
# declared below are the only list of allowed edges; the check runs as a test.
function(vantrel_declare_layer name)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
    if(folder MATCHES "^\\.\\.")  # test programs live outside src/ and are not layers
        return()
    endif()
    set_property(TARGET ${name} PROPERTY VANTREL_FOLDER ${folder})
    set_property(TARGET ${name} PROPERTY VANTREL_LINKS ${ARGN})
    set_property(GLOBAL APPEND PROPERTY VANTREL_LAYERS ${name})
endfunction()

# Writes each layer as "folder|allowed folder;..." once every folder is declared, and adds
# the test that checks the includes of src/ against it.
function(vantrel_check_layering)
    get_property(layers GLOBAL PROPERTY VANTREL_LAYERS)
    set(map "")
    foreach(layer IN LISTS layers)
        get_property(folder TARGET ${layer} PROPERTY VANTREL_FOLDER)
        get_property(links TARGET ${layer} PROPERTY VANTREL_LINKS)
        set(allowed ${folder} base compat)
        foreach(link IN LISTS links)
            if(link IN_LIST layers)
                get_property(link_folder TARGET ${link} PROPERTY VANTREL_FOLDER)
                list(APPEND allowed ${link_folder})
            endif()
        endforeach()
        list(REMOVE_DUPLICATES allowed)
        string(APPEND map "${folder}|${allowed}\n")
    endforeach()
    file(WRITE ${PROJECT_BINARY_DIR}/layering.txt "${map}")
    if(BUILD_TESTING)
        add_test(NAME vantrel_layering
                 COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${PROJECT_SOURCE_DIR}/src
                         -DLAYERS=${PROJECT_BINARY_DIR}/layering.txt
                         -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayering.cmake)
    endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL vantrel_check_layering)

# One static library per source folder, named for the folder.
function(vantrel_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_LIBRARIES})
    vantrel_declare_layer(${name} ${ARG_LIBRARIES})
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
    vantrel_declare_layer(${name} ${ARG_LIBRARIES})
endfunction()

# A library of helpers shared by test suites, with the tests folder as its include root.
function(vantrel_add_test_support name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PUBLIC ${ARG_LIBRARIES} GTest::gtest)
endfunction()

# One GoogleTest executable per source folder and one CTest entry for it, so the
# cost of starting a process (under Wine: up to a second) is paid once per suite.
# GRAPHICS suites need a display: under Wine they run inside xvfb-run, through a script that
# tells a kill during the process's exit from a failure. A suite of a few long tests may be cut
# into SHARDS entries (GoogleTest's own sharding), which CTest runs side by side.
function(vantrel_add_test_suite name)
    cmake_parse_arguments(ARG "GRAPHICS" "SHARDS" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    if(ARG_GRAPHICS AND CMAKE_CROSSCOMPILING)
        set(command ${PROJECT_SOURCE_DIR}/cmake/run-graphics-suite.sh ${CMAKE_CROSSCOMPILING_EMULATOR}
                    $<TARGET_FILE:${name}>)
    else()
        set(command ${name})
    endif()
    if(NOT ARG_SHARDS)
        add_test(NAME ${name} COMMAND ${command})
        set(tests ${name})
    else()
        set(tests)
        math(EXPR last_shard "${ARG_SHARDS} - 1")
        foreach(shard RANGE ${last_shard})
            add_test(NAME ${name}_${shard} COMMAND ${command})
            set_tests_properties(${name}_${shard} PROPERTIES
                ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}")
            list(APPEND tests ${name}_${shard})
        endforeach()
    endif()
    # Long enough for a suite of many small files and SQLite syncs on a machine loaded far
    # past its cores; a hung suite still ends the run well inside CI's own limit.
    set_tests_properties(${tests} PROPERTIES TIMEOUT 600)
endfunction()
