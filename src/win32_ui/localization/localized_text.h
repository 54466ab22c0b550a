// A user-visible text as views hold it: a literal, a key with arguments, a plural key with a
// count, or texts of those kinds joined, resolved for a locale by a localisation context.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace win32_ui::modern {

enum class LocalizedTextKind : std::uint32_t {
    literal = 0,
    key = 1,  // any value other than literal, plural_key and joined resolves like a key
    plural_key = 2,
    joined = 3,  // the parts, each resolved, one after the other
};

struct LocalizedText {
    LocalizedTextKind kind = LocalizedTextKind::literal;
    std::wstring text;                    // the literal text, or the key
    std::vector<std::wstring> arguments;  // for the placeholders {0}, {1}, ...
    double count = 0;                     // of a plural key
    std::vector<LocalizedText> parts;     // of a joined text

    static LocalizedText literal(std::wstring text) { return {LocalizedTextKind::literal, std::move(text), {}, 0, {}}; }
    static LocalizedText key(std::wstring key, std::vector<std::wstring> arguments = {}) {
        return {LocalizedTextKind::key, std::move(key), std::move(arguments), 0, {}};
    }
    // A message made of several texts (a sentence, a blank line, a version), each of which
    // follows the language on its own.
    static LocalizedText joined(std::vector<LocalizedText> parts) {
        return {LocalizedTextKind::joined, {}, {}, 0, std::move(parts)};
    }

    friend bool operator==(const LocalizedText&, const LocalizedText&) = default;
};

}  // namespace win32_ui::modern
