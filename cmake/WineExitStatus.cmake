# Once a process's threads have ended, Wine's server gives it a second to leave and then kills
# it (status 137, which CMake reports as "Subprocess killed"); a loaded machine now and then
# makes a program that did all its work end so. The scripts that run a program under Wine count such a run, since their checks
# of what it printed and wrote show whether the work was done.

# Sets `out` in the caller to true when `result` (execute_process's RESULT_VARIABLE) is a
# clean exit or that kill.
function(vantrel_exited_after_work result out)
    if(result EQUAL 0 OR result EQUAL 137 OR result MATCHES "[Kk]illed")
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()
