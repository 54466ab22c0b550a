# Plays the checked-in story through vantrel_pipeline_replay and fails unless it prints
# exactly the checked-in snapshot.
#   cmake -DEMULATOR=<runner or empty> -DREPLAY=<replay executable> -DSTORY=<story.txt>
#         -DEXPECTED=<story.expected.txt> -P check_pipeline_replay.cmake

execute_process(COMMAND ${EMULATOR} ${REPLAY} ${STORY}
                OUTPUT_VARIABLE printed ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "The replay failed (${result}): ${errors}")
endif()
file(READ ${EXPECTED} expected)
string(REPLACE "\r\n" "\n" printed "${printed}")
string(REPLACE "\r\n" "\n" expected "${expected}")
if(NOT printed STREQUAL expected)
    message(FATAL_ERROR "The replay printed another snapshot:\n${printed}")
endif()
