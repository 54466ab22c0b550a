#include "Vantrel.App/agent_refusal_texts.h"

#include <array>
#include <utility>

#include "Vantrel.App/string_table.h"
#include "base/agent_refusal.h"
#include "base/utf.h"
#include "win32_ui/localization/text_substitution.h"

namespace vantrel::ui {

const wchar_t* agent_refusal_key(std::uint32_t service_exit_code) noexcept {
    switch (static_cast<AgentRefusal>(service_exit_code)) {
    case AgentRefusal::missing_rights: return L"refusal.missing_rights";
    case AgentRefusal::foreign_instance_lock: return L"refusal.instance_lock";
    case AgentRefusal::newer_database: return L"refusal.newer_database";
    case AgentRefusal::storage_unavailable: return L"refusal.storage";
    case AgentRefusal::foreign_session: return L"refusal.other_user";
    case AgentRefusal::own_instance_lock: return L"refusal.instance_lock_own";
    case AgentRefusal::other_user_instance_lock: return L"refusal.instance_lock_other_user";
    case AgentRefusal::unspecified: break;
    }
    return L"refusal.unknown";
}

AgentRefusalWording::AgentRefusalWording(std::shared_ptr<const win32_ui::modern::ResourceBundle> bundle)
    : bundle_(std::move(bundle)) {}

void AgentRefusalWording::set_locale(std::wstring_view tag) {
    chinese_.store(normalize_locale(tag) == chinese_locale, std::memory_order_relaxed);
}

std::string AgentRefusalWording::describe(std::uint32_t service_exit_code) const {
    const wchar_t* locale = chinese_.load(std::memory_order_relaxed) ? chinese_locale : english_locale;
    const wchar_t* key = agent_refusal_key(service_exit_code);
    const std::wstring text = bundle_->lookup_text(locale, key).value_or(key);
    const std::array code{std::to_wstring(service_exit_code)};
    return utf16_to_utf8(win32_ui::modern::substitute_arguments(text, code), {InvalidText::replace});
}

runtime::AgentRefusalTexts AgentRefusalWording::texts(std::shared_ptr<const AgentRefusalWording> wording) {
    return [wording = std::move(wording)](std::uint32_t code) { return wording->describe(code); };
}

}  // namespace vantrel::ui
