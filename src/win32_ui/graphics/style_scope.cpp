// Token lookup through a chain of style scopes.
#include "win32_ui/graphics/style_scope.h"

#include <utility>

namespace win32_ui::ui::graphics {

StyleScope::StyleScope(std::shared_ptr<const StyleScope> parent) : parent_(std::move(parent)) {}

StyleScope& StyleScope::set_color(std::uint64_t token, Color color) {
    colors_[token] = color;
    return *this;
}

StyleScope& StyleScope::set_metric(std::uint64_t token, float value) {
    metrics_[token] = value;
    return *this;
}

std::optional<Color> StyleScope::find_color(std::uint64_t token) const {
    return find_in_chain(&StyleScope::colors_, token);
}

std::optional<float> StyleScope::find_metric(std::uint64_t token) const {
    return find_in_chain(&StyleScope::metrics_, token);
}

template <typename Value>
std::optional<Value> StyleScope::find_in_chain(TokenMap<Value> StyleScope::*values, std::uint64_t token) const {
    for (const StyleScope* scope = this; scope != nullptr; scope = scope->parent_.get()) {
        const TokenMap<Value>& map = scope->*values;
        if (const auto found = map.find(token); found != map.end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

}  // namespace win32_ui::ui::graphics
