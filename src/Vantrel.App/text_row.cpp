// Text rows: equality, kind rules, sorting and column filtering.
#include "Vantrel.App/text_row.h"

#include <algorithm>
#include <utility>

#include "Vantrel.App/name_order.h"

namespace vantrel::ui {
namespace {

using KindTexts = std::vector<std::pair<std::wstring, SemanticKind>>;

KindTexts resolve(const TextProvider& text, std::initializer_list<std::pair<const wchar_t*, SemanticKind>> keys) {
    KindTexts texts;
    texts.reserve(keys.size());
    for (const auto& [key, kind] : keys) {
        texts.emplace_back(text ? text(key) : std::wstring(key), kind);
    }
    return texts;
}

SemanticKind kind_of(const KindTexts& texts, std::wstring_view text, SemanticKind otherwise) {
    for (const auto& [candidate, kind] : texts) {
        if (candidate == text) {
            return kind;
        }
    }
    return otherwise;
}

// Keeps the elements whose index passes `keep`, in order. An element that stays where it is
// is left alone: a string moved onto itself comes out empty.
template <typename Element, typename Keep>
void keep_where(std::vector<Element>& elements, Keep keep) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (!keep(i)) {
            continue;
        }
        if (kept != i) {
            elements[kept] = std::move(elements[i]);
        }
        ++kept;
    }
    elements.resize(kept);
}

}  // namespace

void TextRow::add_cell(std::wstring text, SemanticKind kind, std::optional<std::uint64_t> sort_key) {
    cells.push_back(std::move(text));
    kinds.push_back(kind);
    sort_keys.push_back(sort_key);
}

bool operator==(const TextRow& left, const TextRow& right) {
    return left.key == right.key && left.cells == right.cells && left.kinds == right.kinds &&
           left.icon_cell == right.icon_cell && left.show_icon == right.show_icon &&
           left.use_default_icon == right.use_default_icon && left.icon_path == right.icon_path &&
           left.image_path == right.image_path && left.network_state == right.network_state;
}

CellKindRules::CellKindRules(const TextProvider& text)
    : status_(resolve(text, {{L"status.running", SemanticKind::active},
                             {L"status.enabled", SemanticKind::active},
                             {L"status.policy_active", SemanticKind::active},
                             {L"status.ended", SemanticKind::inactive},
                             {L"status.disabled", SemanticKind::inactive},
                             {L"status.policy_inactive", SemanticKind::inactive},
                             {L"status.policy_failed", SemanticKind::failed},
                             {L"status.policy_pending", SemanticKind::pending}})),
      activity_(resolve(
          text, {{L"filter.foreground", SemanticKind::active}, {L"filter.background", SemanticKind::inactive}})),
      address_type_(resolve(text, {{L"status.local", SemanticKind::local},
                                   {L"status.private", SemanticKind::private_network},
                                   {L"status.public", SemanticKind::public_network},
                                   {L"status.multicast", SemanticKind::multicast}})) {}

SemanticKind CellKindRules::status_text_kind(std::wstring_view text) const {
    return kind_of(status_, text, SemanticKind::secondary);
}

SemanticKind CellKindRules::activity_text_kind(std::wstring_view text) const {
    return kind_of(activity_, text, SemanticKind::pending);
}

SemanticKind CellKindRules::address_type_text_kind(std::wstring_view text) const {
    return kind_of(address_type_, text, SemanticKind::secondary);
}

SemanticKind protocol_text_kind(std::wstring_view text) noexcept {
    return text == L"TCP" ? SemanticKind::tcp : text == L"UDP" ? SemanticKind::udp : SemanticKind::secondary;
}

void sort_text_rows(std::vector<TextRow>& rows, std::size_t column, bool descending) {
    const auto less = [column](const TextRow& left, const TextRow& right) {
        const auto key_of = [column](const TextRow& row) {
            return column < row.sort_keys.size() && column < row.cells.size() ? row.sort_keys[column] : std::nullopt;
        };
        const std::optional<std::uint64_t> left_key = key_of(left);
        const std::optional<std::uint64_t> right_key = key_of(right);
        if (left_key && right_key) {
            return *left_key < *right_key;
        }
        const std::wstring_view left_text = column < left.cells.size() ? left.cells[column] : std::wstring_view();
        const std::wstring_view right_text = column < right.cells.size() ? right.cells[column] : std::wstring_view();
        return compare_names(left_text, right_text) < 0;
    };
    if (descending) {
        std::stable_sort(rows.begin(), rows.end(),
                         [&less](const TextRow& left, const TextRow& right) { return less(right, left); });
    } else {
        std::stable_sort(rows.begin(), rows.end(), less);
    }
}

void drop_hidden_columns(std::vector<TextRow>& rows, const std::vector<bool>& visible) {
    if (visible.empty()) {
        return;
    }
    const auto keep = [&visible](std::size_t i) { return i >= visible.size() || visible[i]; };
    for (TextRow& row : rows) {
        if (!visible[0]) {
            row.icon_cell = false;
        }
        keep_where(row.cells, keep);
        keep_where(row.kinds, keep);
        keep_where(row.sort_keys, keep);
    }
}

}  // namespace vantrel::ui
