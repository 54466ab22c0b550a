// Per-subtree overrides of single colours and lengths, looked up by an opaque 64-bit token
// through a chain of parent scopes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "win32_ui/graphics/drawing_values.h"

namespace win32_ui::ui::graphics {

// Built once and then shared read-only by the views of a subtree (std::shared_ptr<const
// StyleScope>); tokens are chosen by the drawing code that asks for them. UI thread.
class StyleScope {
public:
    explicit StyleScope(std::shared_ptr<const StyleScope> parent = nullptr);

    StyleScope& set_color(std::uint64_t token, Color color);
    StyleScope& set_metric(std::uint64_t token, float value);

    // This scope's own value, else the nearest parent's; empty when no scope on the chain has
    // the token, and the asker then uses its own default.
    std::optional<Color> find_color(std::uint64_t token) const;
    std::optional<float> find_metric(std::uint64_t token) const;

private:
    template <typename Value>
    using TokenMap = std::unordered_map<std::uint64_t, Value>;

    template <typename Value>
    std::optional<Value> find_in_chain(TokenMap<Value> StyleScope::*values, std::uint64_t token) const;

    std::shared_ptr<const StyleScope> parent_;
    TokenMap<Color> colors_;
    TokenMap<float> metrics_;
};

}  // namespace win32_ui::ui::graphics
