// Installing the agent as the Windows service "Vantrel.Agent" for the signed-in user,
// and removing it again. Both need an elevated caller and block until done.
#pragma once

namespace vantrel {

// Copies the running executable into ProgramData\Vantrel\Agent, registers or updates the
// demand-start LocalSystem service, records the calling user, that user's local
// application-data folder and the agent version, lets that user start and stop it, and
// starts it for the caller's session without waiting for it to run. Refuses to replace a
// newer installed version. Throws on failure; nothing is rolled back.
void install_agent_service();

// Stops and deletes the service and removes the agent folder; when running from the
// installed executable itself, that file is left to be deleted at the next restart.
void uninstall_agent_service();

}  // namespace vantrel
