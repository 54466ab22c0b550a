# Fails when a file of src/ includes a project header its folder may not use.
#   cmake -DSOURCE_ROOT=<src> -DLAYERS=<layering.txt> -P CheckLayering.cmake
# LAYERS has one line per library folder: "folder|allowed folder;allowed folder;...".
# Project headers are the quoted includes that name a file under SOURCE_ROOT.
cmake_minimum_required(VERSION 3.25)

file(STRINGS "${LAYERS}" lines)
set(violations "")
foreach(line IN LISTS lines)
    string(REPLACE "|" ";" fields "${line}")
    list(GET fields 0 folder)
    list(SUBLIST fields 1 -1 allowed)
    file(GLOB files LIST_DIRECTORIES false "${SOURCE_ROOT}/${folder}/*.h" "${SOURCE_ROOT}/${folder}/*.cpp")
    foreach(file IN LISTS files)
        file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"]+\"")
        foreach(include IN LISTS includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*$" "\\1" header "${include}")
            if(NOT EXISTS "${SOURCE_ROOT}/${header}")
                continue()  # a third-party or system header, or one beside the file
            endif()
            get_filename_component(header_folder "${header}" DIRECTORY)
            if(NOT header_folder IN_LIST allowed)
                file(RELATIVE_PATH shown "${SOURCE_ROOT}/.." "${file}")
                string(APPEND violations "  ${shown} includes \"${header}\": ${folder} does not link ${header_folder}\n")
            endif()
        endforeach()
    endforeach()
endforeach()

if(violations)
    message(FATAL_ERROR "Includes that break the layering (link the library in CMake if the edge is meant):\n${violations}")
endif()
