// The desktop's words for why the agent service stopped, from the service-specific exit code
// it stopped with, in the language the windows show.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "client/agent_service_start.h"
#include "win32_ui/localization/resource_bundle.h"

namespace vantrel::ui {

// The text key for a service-specific exit code: one per `AgentRefusal`, and
// "refusal.unknown" (which shows the code) for any other number.
const wchar_t* agent_refusal_key(std::uint32_t service_exit_code) noexcept;

// Shared by the windows, which set the language on the UI thread, and the monitor session,
// whose worker asks for texts meanwhile; any thread may call either.
class AgentRefusalWording {
public:
    explicit AgentRefusalWording(std::shared_ptr<const win32_ui::modern::ResourceBundle> bundle);

    // Any tag: it is taken as English or Chinese the way the windows take it.
    void set_locale(std::wstring_view tag);
    std::string describe(std::uint32_t service_exit_code) const;  // UTF-8

    // `describe` as the monitor session takes it; the function shares this object.
    static runtime::AgentRefusalTexts texts(std::shared_ptr<const AgentRefusalWording> wording);

private:
    const std::shared_ptr<const win32_ui::modern::ResourceBundle> bundle_;
    std::atomic<bool> chinese_{false};
};

}  // namespace vantrel::ui
