// The console entry of Vantrel.Agent: everything the program does is the agent's command line.
#include "agent/host/agent_command_line.h"

int wmain(int argc, wchar_t** argv) {
    return vantrel::run_agent_command_line(argc, argv);
}
