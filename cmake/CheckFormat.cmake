# Fails when a C or C++ file of src/ or tests/ differs from what clang-format makes of it.
#   cmake -DCLANG_FORMAT=<program> -DROOT=<repository> -P CheckFormat.cmake
cmake_minimum_required(VERSION 3.25)

file(GLOB_RECURSE files LIST_DIRECTORIES false
     "${ROOT}/src/*.h" "${ROOT}/src/*.cpp" "${ROOT}/src/*.c"
     "${ROOT}/tests/*.h" "${ROOT}/tests/*.cpp" "${ROOT}/tests/*.c")
execute_process(COMMAND "${CLANG_FORMAT}" --dry-run --Werror ${files}
                WORKING_DIRECTORY "${ROOT}"
                RESULT_VARIABLE result
                ERROR_VARIABLE report)
if(NOT result EQUAL 0)
    string(REGEX MATCHALL "[^\n]+: error: code should be clang-formatted" drifts "${report}")
    list(TRANSFORM drifts REPLACE ":[0-9]+:[0-9]+: error: code should be clang-formatted$" "")
    list(TRANSFORM drifts REPLACE "^${ROOT}/" "")
    list(REMOVE_DUPLICATES drifts)
    list(JOIN drifts "\n  " shown)
    message(FATAL_ERROR "Files that are not formatted (run clang-format -i on them):\n  ${shown}")
endif()
