// The built-in dialog and caption-button texts.
#include "win32_ui/scaffold/dialog_texts.h"

#include "win32_ui/platform/chrome_views.h"

namespace win32_ui::scaffold {
namespace {

struct DialogTextEntry {
    std::wstring_view name;
    std::wstring_view english;
    std::wstring_view chinese;
};

constexpr DialogTextEntry dialog_texts[] = {
    {L"ok", L"OK", L"确定"},
    {L"cancel", L"Cancel", L"取消"},
    {L"yes", L"Yes", L"是"},
    {L"no", L"No", L"否"},
    {L"retry", L"Retry", L"重试"},
    {L"abort", L"Abort", L"中止"},
    {L"ignore", L"Ignore", L"忽略"},
    {L"try_again", L"Try again", L"重试"},
    {L"continue", L"Continue", L"继续"},
    {L"information", L"Information", L"提示"},
    {L"warning", L"Warning", L"警告"},
    {L"error", L"Error", L"错误"},
    {L"question", L"Question", L"确认"},
};

// The caption buttons' names, by whole key.
constexpr DialogTextEntry caption_texts[] = {
    {modern::caption_minimize_key, L"Minimize", L"最小化"},
    {modern::caption_maximize_key, L"Maximize or restore", L"最大化或还原"},
    {modern::caption_close_key, L"Close", L"关闭"},
};

}  // namespace

modern::LocalizedText dialog_text(std::wstring_view name) {
    std::wstring key(dialog_key_prefix);
    key.append(name);
    return modern::LocalizedText::key(std::move(key));
}

bool uses_chinese_dialog_texts(std::wstring_view locale) noexcept {
    return locale.starts_with(L"zh") || locale.starts_with(L"ZH");
}

std::optional<std::wstring_view> builtin_dialog_text(std::wstring_view key, std::wstring_view locale) noexcept {
    for (const DialogTextEntry& entry : caption_texts) {
        if (entry.name == key) {
            return uses_chinese_dialog_texts(locale) ? entry.chinese : entry.english;
        }
    }
    if (!key.starts_with(dialog_key_prefix)) {
        return std::nullopt;
    }
    const std::wstring_view name = key.substr(dialog_key_prefix.size());
    for (const DialogTextEntry& entry : dialog_texts) {
        if (entry.name == name) {
            return uses_chinese_dialog_texts(locale) ? entry.chinese : entry.english;
        }
    }
    return std::nullopt;
}

}  // namespace win32_ui::scaffold
