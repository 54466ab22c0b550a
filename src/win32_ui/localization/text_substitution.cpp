// Placeholder substitution in one pass.
#include "win32_ui/localization/text_substitution.h"

#include <optional>

namespace win32_ui::modern {
namespace {

struct Placeholder {
    std::size_t index = 0;
    std::size_t end = 0;  // just after the closing brace
};

// The placeholder that opens at `open` (a '{'), when it names one of `argument_count` arguments.
std::optional<Placeholder> placeholder_at(std::wstring_view text, std::size_t open, std::size_t argument_count) {
    std::size_t index = 0;
    std::size_t position = open + 1;
    for (; position < text.size() && text[position] >= L'0' && text[position] <= L'9'; ++position) {
        if (position > open + 1 && index == 0) {
            return std::nullopt;  // a leading zero
        }
        index = index * 10 + static_cast<std::size_t>(text[position] - L'0');
        if (index >= argument_count) {
            return std::nullopt;  // more digits only make it larger
        }
    }
    if (position == open + 1 || position == text.size() || text[position] != L'}') {
        return std::nullopt;
    }
    return Placeholder{index, position + 1};
}

}  // namespace

std::wstring replace_count_placeholder(std::wstring_view text, std::wstring_view count_text) {
    constexpr std::wstring_view placeholder = L"{count}";
    std::wstring result;
    result.reserve(text.size());
    std::size_t done = 0;
    for (auto found = text.find(placeholder); found != std::wstring_view::npos; found = text.find(placeholder, done)) {
        result.append(text.substr(done, found - done)).append(count_text);
        done = found + placeholder.size();
    }
    return result.append(text.substr(done));
}

std::wstring substitute_arguments(std::wstring_view text, std::span<const std::wstring> arguments) {
    std::wstring result;
    result.reserve(text.size());
    std::size_t done = 0;
    for (auto open = text.find(L'{'); open != std::wstring_view::npos; open = text.find(L'{', open + 1)) {
        if (const auto placeholder = placeholder_at(text, open, arguments.size())) {
            result.append(text.substr(done, open - done)).append(arguments[placeholder->index]);
            done = placeholder->end;
            open = done - 1;
        }
    }
    return result.append(text.substr(done));
}

}  // namespace win32_ui::modern
