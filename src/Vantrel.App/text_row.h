// One row of a table page as texts with colour kinds, sort keys, an icon and a network
// badge; the rules that give status, activity, protocol and address-type texts their kinds;
// and the sorting and column filtering a refresh applies to the rows of a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Vantrel.App/network_block_state.h"
#include "Vantrel.App/string_table.h"

namespace vantrel::ui {

// The colour role of a cell text, which the cell views turn into a colour for the theme.
enum class SemanticKind : std::uint32_t {
    plain = 0,  // names, publishers, addresses, domains, counts
    secondary = 1,
    download_rate = 2,
    upload_rate = 3,
    downloaded = 4,
    uploaded = 5,
    active = 6,
    inactive = 7,
    pending = 8,
    failed = 9,
    tcp = 10,
    udp = 11,
    local = 12,
    private_network = 13,
    public_network = 14,
    multicast = 15,
};

// Plain data, moved from the builders through the sort into the table model.
struct TextRow {
    std::uint64_t key = 0;            // the row's identity; the table keeps its selection by it
    std::vector<std::wstring> cells;  // in the page's column order
    std::vector<SemanticKind> kinds;  // parallel to cells; a missing kind is plain
    // Parallel to cells: the value a numeric cell (a count, size, rate, instant, id or
    // address) sorts by, so that "900 B/s" sorts below "1.5 KB/s"; empty for a cell that
    // sorts by its text. Not part of the row's equality: it changes nothing shown.
    std::vector<std::optional<std::uint64_t>> sort_keys;
    bool icon_cell = false;         // the first cell shows an icon and the network badge
    bool show_icon = true;          // false: the icon cell shows no image
    bool use_default_icon = false;  // the icon cache's default icon instead of a lookup
    std::string icon_path;          // UTF-8, for the icon lookup
    std::string image_path;         // UTF-8, for the icon lookup
    NetworkBlockState network_state = NetworkBlockState::none;

    void add_cell(std::wstring text, SemanticKind kind, std::optional<std::uint64_t> sort_key = std::nullopt);

    friend bool operator==(const TextRow& left, const TextRow& right);
};

// The kinds that follow a cell's displayed text: each compares the text in full with the
// current language's text of its keys, which are resolved once at construction.
class CellKindRules {
public:
    explicit CellKindRules(const TextProvider& text);

    // active for "status.running", "status.enabled", "status.policy_active"; inactive for
    // "status.ended", "status.disabled", "status.policy_inactive"; failed for
    // "status.policy_failed"; pending for "status.policy_pending"; else secondary.
    SemanticKind status_text_kind(std::wstring_view text) const;
    // active for "filter.foreground", inactive for "filter.background", else pending.
    SemanticKind activity_text_kind(std::wstring_view text) const;
    // local, private_network, public_network or multicast for the texts of "status.local",
    // "status.private", "status.public" and "status.multicast"; else secondary.
    SemanticKind address_type_text_kind(std::wstring_view text) const;

private:
    std::vector<std::pair<std::wstring, SemanticKind>> status_;
    std::vector<std::pair<std::wstring, SemanticKind>> activity_;
    std::vector<std::pair<std::wstring, SemanticKind>> address_type_;
};

// tcp for exactly "TCP", udp for exactly "UDP", else secondary.
SemanticKind protocol_text_kind(std::wstring_view text) noexcept;

// Stable sort by cell `column`: by the cells' sort keys when both rows have one, else by the
// texts in the order Windows lists names (compare_names; a missing cell counts as empty text).
// Descending swaps the operands, so equal rows keep their order in both directions.
void sort_text_rows(std::vector<TextRow>& rows, std::size_t column, bool descending);

// Keeps cell i (with its kind and sort key) where i is past the end of `visible` or
// visible[i] is set; a hidden first column also clears icon_cell. An empty vector keeps all.
void drop_hidden_columns(std::vector<TextRow>& rows, const std::vector<bool>& visible);

}  // namespace vantrel::ui
