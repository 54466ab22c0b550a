# Runs vantrel_collector_probe and checks its report: the held loopback connection is a
# flow of the owner the system's table names, and the health shows the trace failures,
# the filtering engine's absence and a calibration moments ago, none failed. Wine's
# trace and filtering engine never work, and its TCP table names no owner (process id
# 0), so there the connection belongs to the unowned-network application.
#   cmake -DEMULATOR=<runner or empty> -DPROBE=<probe executable> -P check_collector_probe.cmake

execute_process(COMMAND ${EMULATOR} ${PROBE}
                OUTPUT_VARIABLE report ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "The probe failed (${result}): ${errors}")
endif()
message(STATUS "Probe report: ${report}")

function(expect condition_text)
    if(NOT (${ARGN}))
        message(SEND_ERROR "Expected ${condition_text}")
    endif()
endfunction()

string(JSON probe_pid GET "${report}" probe pid)
string(JSON server_port GET "${report}" probe serverPort)
string(JSON client_port GET "${report}" probe clientPort)
string(JSON owner GET "${report}" probe tableOwnerPid)
string(JSON now GET "${report}" probe nowUtc100ns)

# The client side of the held connection.
set(found FALSE)
string(JSON flow_count LENGTH "${report}" snapshot payload flows)
if(flow_count GREATER 0)
    math(EXPR last_flow "${flow_count} - 1")
    foreach(index RANGE ${last_flow})
        string(JSON local_port GET "${report}" snapshot payload flows ${index} local port)
        string(JSON remote_port GET "${report}" snapshot payload flows ${index} remote port)
        if(local_port EQUAL client_port AND remote_port EQUAL server_port)
            set(found TRUE)
            string(JSON flow_pid GET "${report}" snapshot payload flows ${index} process processId)
            string(JSON application GET "${report}" snapshot payload flows ${index} application value)
        endif()
    endforeach()
endif()
if(NOT found)
    message(FATAL_ERROR "No flow from port ${client_port} to port ${server_port}")
endif()

expect("the flow to belong to the table's owner ${owner}, not ${flow_pid}" flow_pid EQUAL owner)
if(owner EQUAL probe_pid)
    expect("the probe's own application, not ${application}" application MATCHES "^file:.*vantrel_collector_probe\\.exe$")
elseif(owner EQUAL 0)
    expect("the unowned-network application, not ${application}" application STREQUAL "system:unowned-network")
else()
    message(SEND_ERROR "The table names process ${owner} as the owner, neither the probe nor none")
endif()

string(JSON etw_failures GET "${report}" snapshot payload health etwFailures)
string(JSON etw_active GET "${report}" snapshot payload health etwActive)
string(JSON wfp_available GET "${report}" snapshot payload health wfpAvailable)
string(JSON last_snapshot GET "${report}" snapshot payload health lastSnapshotUtc100ns)
string(JSON snapshot_failures GET "${report}" snapshot payload health snapshotFailures)
expect("trace failures to be counted" etw_failures GREATER 0)
expect("the trace to be inactive after the stop" etw_active STREQUAL "OFF")
expect("the filtering engine to be unavailable" wfp_available STREQUAL "OFF")
expect("no failed calibration, not ${snapshot_failures}" snapshot_failures EQUAL 0)
math(EXPR snapshot_age "${now} - ${last_snapshot}")
expect("a calibration within the last 30 s, not ${snapshot_age} x 100 ns ago"
       last_snapshot GREATER 0 AND snapshot_age GREATER_EQUAL 0 AND snapshot_age LESS 300000000)
