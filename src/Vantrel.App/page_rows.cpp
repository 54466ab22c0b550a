// The row builders of the table pages.
#include "Vantrel.App/page_rows.h"

#include <algorithm>
#include <cinttypes>
#include <cwchar>
#include <iterator>

#include "Vantrel.App/display_format.h"
#include "Vantrel.App/local_time.h"
#include "Vantrel.App/name_order.h"

namespace vantrel::ui {
namespace {

using client::ApplicationSummary;

bool contains(std::wstring_view text, std::wstring_view search) {
    return text.find(search) != std::wstring_view::npos;
}

bool contains(std::string_view text, std::string_view query) {
    return text.find(query) != std::string_view::npos;
}

// The cell helpers: each puts the text, its kind and the value it sorts by.
void add_text(TextRow& row, std::wstring text, SemanticKind kind = SemanticKind::plain) {
    row.add_cell(std::move(text), kind);
}

void add_decimal(TextRow& row, std::uint64_t value, SemanticKind kind = SemanticKind::plain) {
    row.add_cell(std::to_wstring(value), kind, value);
}

void add_bytes(TextRow& row, std::uint64_t bytes, SemanticKind kind) {
    row.add_cell(format_bytes(bytes), kind, bytes);
}

void add_rate(TextRow& row, std::uint64_t bytes_per_second, SemanticKind kind) {
    row.add_cell(format_rate(bytes_per_second), kind, bytes_per_second);
}

// 0, the instant of the dash, sorts before every real time.
void add_time(TextRow& row, std::uint64_t instant, SemanticKind kind) {
    row.add_cell(format_local_time(instant), kind, instant);
}

// The texts that repeat on every row, resolved once per build.
class RepeatedTexts {
public:
    explicit RepeatedTexts(const RowContext& context)
        : foreground_(context.lookup(L"filter.foreground")),
          background_(context.lookup(L"filter.background")),
          unknown_(context.lookup(L"filter.unknown")),
          running_(context.lookup(L"status.running")),
          ended_(context.lookup(L"status.ended")) {}

    const std::wstring& activity(std::uint8_t foreground_state) const noexcept {
        return foreground_state == 1 ? foreground_ : foreground_state == 2 ? background_ : unknown_;
    }
    const std::wstring& status(bool ended) const noexcept { return ended ? ended_ : running_; }

private:
    std::wstring foreground_;
    std::wstring background_;
    std::wstring unknown_;
    std::wstring running_;
    std::wstring ended_;
};

// A new row with room for its cells.
TextRow& new_row(std::vector<TextRow>& rows, std::uint64_t key, std::size_t cells) {
    TextRow& row = rows.emplace_back();
    row.key = key;
    row.cells.reserve(cells);
    row.kinds.reserve(cells);
    row.sort_keys.reserve(cells);
    return row;
}

std::wstring protocol_text(std::uint8_t protocol) {
    return protocol == 6 ? L"TCP" : L"UDP";
}

const wchar_t* address_type_key(AddressScope scope) noexcept {
    switch (scope) {
    case AddressScope::local: return L"status.local";
    case AddressScope::private_network: return L"status.private";
    case AddressScope::public_network: return L"status.public";
    case AddressScope::multicast: return L"status.multicast";
    default: return L"status.unknown";
    }
}

// The first summary whose key matches, ASCII case ignored.
const ApplicationSummary* summary_of(std::span<const ApplicationSummary> summaries, std::string_view key) {
    const auto found = std::find_if(summaries.begin(), summaries.end(), [key](const ApplicationSummary& summary) {
        return policy_texts_match(summary.key, key);
    });
    return found == summaries.end() ? nullptr : &*found;
}

// The readable form of a rule's target address; empty for a rule without one.
std::wstring policy_target_text(const client::NetworkPolicyRecord& policy) {
    if (policy.targetAddressHex.empty()) {
        return {};
    }
    client::EndpointRecord target;
    target.family = policy.targetFamily;
    target.addressHex = policy.targetAddressHex;
    return to_utf16(address_text(target));
}

constexpr std::uint64_t name_column = 0;  // of the applications page, counted from 0
constexpr std::uint64_t publisher_column = 1;

// Sorts the applications by the name or publisher they show, as Windows lists names; rows
// equal there follow by name and then key bytes, ascending in either direction.
void sort_by_name(std::vector<ApplicationSummary>& applications, bool by_publisher, bool descending,
                  const RowContext& context) {
    struct SortTexts {
        std::wstring name;
        std::wstring publisher;
        std::size_t index = 0;
    };
    std::vector<SortTexts> texts;
    texts.reserve(applications.size());
    for (std::size_t i = 0; i < applications.size(); ++i) {
        texts.push_back({application_display_name(applications[i], context),
                         by_publisher ? to_utf16(applications[i].publisher) : std::wstring(), i});
    }
    std::sort(texts.begin(), texts.end(), [&](const SortTexts& left, const SortTexts& right) {
        if (by_publisher) {
            if (const int order = compare_names(left.publisher, right.publisher); order != 0) {
                return descending ? order > 0 : order < 0;
            }
        }
        if (const int order = compare_names(left.name, right.name); order != 0) {
            return by_publisher || !descending ? order < 0 : order > 0;
        }
        return applications[left.index].key < applications[right.index].key;
    });
    std::vector<ApplicationSummary> sorted;
    sorted.reserve(applications.size());
    for (const SortTexts& entry : texts) {
        sorted.push_back(std::move(applications[entry.index]));
    }
    applications = std::move(sorted);
}

}  // namespace

std::wstring RowContext::lookup(std::wstring_view key) const {
    return text ? text(key) : std::wstring(key);
}

std::optional<std::wstring> system_application_name(std::string_view application_key, const RowContext& context) {
    if (const wchar_t* key = system_application_name_key(application_key)) {
        return context.lookup(key);
    }
    return std::nullopt;
}

std::wstring application_display_name(const ApplicationSummary& summary, const RowContext& context) {
    if (std::optional<std::wstring> own = system_application_name(summary.key, context)) {
        return *std::move(own);
    }
    if (!summary.display_name.empty()) {
        return to_utf16(summary.display_name);
    }
    if (!summary.image_path.empty()) {
        const std::size_t separator = summary.image_path.find_last_of("\\/");
        return to_utf16(separator == std::string::npos ? summary.image_path : summary.image_path.substr(separator + 1));
    }
    if (!summary.publisher.empty()) {
        return to_utf16(summary.publisher);
    }
    return context.lookup(L"app.unknown");
}

const wchar_t* policy_status_key(std::uint8_t enforcement_state) noexcept {
    switch (enforcement_state) {
    case 0:
    case 2: return L"status.policy_pending";
    case 1: return L"status.policy_active";
    case 3: return L"status.policy_inactive";
    case 4: return L"status.policy_failed";
    case 5: return L"status.policy_unsupported";
    default: return L"status.unknown";
    }
}

std::wstring application_name_for_key(std::string_view application_key, const ApplicationSummary* summary,
                                      std::string_view known_name, const RowContext& context) {
    if (summary != nullptr) {
        return application_display_name(*summary, context);
    }
    if (std::optional<std::wstring> own = system_application_name(application_key, context)) {
        return *std::move(own);
    }
    if (!known_name.empty()) {
        return to_utf16(known_name);
    }
    return to_utf16(client::fallback_display_name(application_key));
}

std::vector<ApplicationSummary> select_applications(std::span<const ApplicationSummary> summaries,
                                                    std::string_view query,
                                                    const std::function<bool(const ApplicationSummary&)>& keep,
                                                    std::optional<std::uint64_t> sort_column, int sort_direction,
                                                    const RowContext& context,
                                                    std::vector<ApplicationSummary> recycled) {
    const client::SummaryQuery search(query);
    std::vector<ApplicationSummary> selected = std::move(recycled);
    if (query.empty()) {
        selected.reserve(summaries.size());
    }
    std::size_t kept_count = 0;
    for (const ApplicationSummary& summary : summaries) {
        // A system application is searched, sorted and shown by the desktop's own name.
        std::optional<std::string> own_name;
        if (std::optional<std::wstring> own = system_application_name(summary.key, context)) {
            own_name = to_utf8(*own);
        }
        if (!search.matches(summary, own_name ? *own_name : summary.display_name) || (keep && !keep(summary))) {
            continue;
        }
        if (kept_count == selected.size()) {
            selected.emplace_back();
        }
        ApplicationSummary& kept = selected[kept_count++];
        kept = summary;
        if (own_name) {
            kept.display_name = *std::move(own_name);
        }
    }
    selected.resize(kept_count);
    if (sort_direction != 0) {
        const std::uint64_t column = std::min<std::uint64_t>(sort_column.value_or(1) - 1, 10);
        if (column == name_column || column == publisher_column) {
            sort_by_name(selected, column == publisher_column, sort_direction == 2, context);
        } else {
            client::sort_application_summaries(selected, static_cast<int>(column), sort_direction == 2);
        }
    }
    return selected;
}

void append_application_rows(std::vector<TextRow>& rows, std::span<const ApplicationSummary> applications,
                             const RowContext& context) {
    const CellKindRules kinds(context.text);
    const RepeatedTexts texts(context);
    const PolicyIndex policies(context.policies);
    rows.reserve(rows.size() + applications.size());
    for (const ApplicationSummary& summary : applications) {
        TextRow& row = new_row(rows, row_key_hash(summary.key), std::size(application_columns));
        row.icon_cell = true;
        row.icon_path = summary.icon_path;
        row.image_path = summary.image_path;
        row.network_state = policies.match(summary.key, summary.image_path);
        add_text(row, application_display_name(summary, context));
        add_text(row, to_utf16(summary.publisher));
        add_rate(row, summary.receive_rate, SemanticKind::download_rate);
        add_rate(row, summary.send_rate, SemanticKind::upload_rate);
        add_bytes(row, summary.bytes_sent, SemanticKind::uploaded);
        add_bytes(row, summary.bytes_received, SemanticKind::downloaded);
        add_decimal(row, summary.target_count);
        add_decimal(row, summary.connection_count);
        add_time(row, summary.last_observed_utc100ns, SemanticKind::secondary);
        add_time(row, summary.first_observed_utc100ns, SemanticKind::secondary);
        const std::wstring& activity = texts.activity(summary.foreground_state);
        add_text(row, activity, kinds.activity_text_kind(activity));
    }
}

void append_recent_activity_rows(std::vector<TextRow>& rows, std::span<const client::RecentActivityRecord> items,
                                 std::wstring_view search, const RowContext& context) {
    const CellKindRules kinds(context.text);
    const RepeatedTexts texts(context);
    const PolicyIndex policies(context.policies);
    for (const client::RecentActivityRecord& item : items) {
        std::wstring name = system_application_name(item.applicationKey, context).value_or(to_utf16(item.displayName));
        std::wstring publisher = to_utf16(item.publisher);
        if (!contains(name, search) && !contains(publisher, search)) {
            continue;
        }
        TextRow& row = new_row(rows, static_cast<std::uint64_t>(item.id), std::size(recent_activity_columns));
        row.icon_cell = true;
        row.icon_path = item.iconPath;
        row.image_path = item.imagePath;
        row.network_state = policies.match(item.applicationKey, item.imagePath);
        add_text(row, std::move(name));
        add_text(row, std::move(publisher));
        add_time(row, item.startedUtc100ns, SemanticKind::secondary);
        add_time(row, item.endedUtc100ns.value_or(0), SemanticKind::secondary);
        add_bytes(row, item.bytesSent, SemanticKind::uploaded);
        add_bytes(row, item.bytesReceived, SemanticKind::downloaded);
        add_decimal(row, item.targetCount);
        add_decimal(row, item.connectionCount);
        const std::wstring& status = texts.status(item.endedUtc100ns.has_value());
        add_text(row, status, kinds.status_text_kind(status));
    }
}

void append_adapter_rows(std::vector<TextRow>& rows, std::span<const AdapterRow> adapters, std::wstring_view search,
                         const RowContext& context) {
    const CellKindRules kinds(context.text);
    for (const AdapterRow& adapter : adapters) {
        if (!contains(adapter.alias, search) && !contains(adapter.description, search)) {
            continue;
        }
        TextRow& row = new_row(rows, adapter.luid, std::size(adapter_columns));
        row.icon_cell = true;
        row.use_default_icon = true;
        add_text(row, adapter.alias);
        add_text(row, context.lookup(adapter.type == 6    ? L"adapter.ethernet"
                                     : adapter.type == 71 ? L"adapter.wifi"
                                                          : L"adapter.other"));
        std::wstring status = context.lookup(adapter.oper_status == 1 ? L"status.enabled" : L"status.disabled");
        const SemanticKind status_kind = kinds.status_text_kind(status);
        add_text(row, std::move(status), status_kind);
        add_rate(row, adapter.receive_rate, SemanticKind::download_rate);
        add_rate(row, adapter.send_rate, SemanticKind::upload_rate);
        add_bytes(row, adapter.received_octets, SemanticKind::downloaded);
        add_bytes(row, adapter.sent_octets, SemanticKind::uploaded);
        add_rate(row, adapter.receive_link_speed / 8, SemanticKind::plain);
        std::wstring addresses;
        for (const std::wstring& address : adapter.addresses) {
            if (!addresses.empty()) {
                addresses += L", ";
            }
            addresses += address;
        }
        add_text(row, std::move(addresses));
    }
}

void append_policy_rows(std::vector<TextRow>& rows, int status_filter, std::wstring_view search,
                        std::span<const ApplicationSummary> summaries, const RowContext& context) {
    const CellKindRules kinds(context.text);
    for (const client::NetworkPolicyRecord& policy : context.policies) {
        if ((status_filter == 1 && !policy.enabled) || (status_filter == 2 && policy.enabled)) {
            continue;
        }
        std::wstring name =
            system_application_name(policy.applicationKey, context)
                .value_or(to_utf16(policy.displayName.empty() ? policy.applicationKey : policy.displayName));
        if (!contains(name, search)) {
            continue;
        }
        TextRow& row = new_row(rows, row_key_hash(policy.policyId), std::size(policy_columns));
        row.icon_cell = true;
        // A canonical path ends the walk; display paths stand in until one comes.
        for (const client::NetworkPolicySubjectRecord& subject : policy.subjects) {
            if (!subject.canonicalImagePath.empty()) {
                row.image_path = subject.canonicalImagePath;
                break;
            }
            if (!subject.displayPath.empty()) {
                row.image_path = subject.displayPath;
            }
        }
        if (const ApplicationSummary* summary = summary_of(summaries, policy.applicationKey)) {
            row.icon_path = summary->icon_path;
            if (row.image_path.empty()) {
                row.image_path = summary->image_path;
            }
        }
        add_text(row, std::move(name));
        std::wstring status = context.lookup(policy_status_key(policy.enforcementState));
        const SemanticKind status_kind = kinds.status_text_kind(status);
        add_text(row, std::move(status), status_kind);
        add_text(row, context.lookup(policy.scope == 0   ? L"scope.application"
                                     : policy.scope == 1 ? L"scope.executable"
                                                         : L"scope.target"));
        add_text(row, policy_target_text(policy));
        add_text(row, policy.subjects.empty() ? std::wstring() : to_utf16(policy.subjects.front().displayPath));
        add_time(row, policy.createdUtc100ns, SemanticKind::secondary);
        add_text(row, to_utf16(policy.lastErrorMessage), SemanticKind::failed);
    }
}

std::wstring ip_information_text(const TargetRow& target, const ApplicationTargets& window, const RowContext& context) {
    switch (target.scope) {
    case AddressScope::local: return context.lookup(L"ip.local_computer");
    case AddressScope::private_network: return context.lookup(L"ip.local_network");
    case AddressScope::multicast: return context.lookup(L"ip.multicast_address");
    case AddressScope::public_network:
    case AddressScope::unknown: return window.describe_address ? window.describe_address(target.address_text) : L"";
    }
    return {};
}

NetworkBlockState target_network_state(const TargetRow& target, const ApplicationTargets& window,
                                       const PolicyIndex& policies) {
    return policies.match_target(window.application_key, window.image_path, target.family, target.address_hex)
               ? NetworkBlockState::blocked
               : NetworkBlockState::none;
}

void append_target_rows(std::vector<TextRow>& rows, std::span<const TargetRow> targets, std::string_view query,
                        const ApplicationTargets& window, const RowContext& context) {
    const CellKindRules kinds(context.text);
    const PolicyIndex policies(context.policies);
    for (const TargetRow& target : targets) {
        if (!contains(target.address_text, query) && !contains(target.domain, query)) {
            continue;
        }
        TextRow& row = new_row(rows, row_key_hash(target.key), std::size(target_columns));
        row.icon_cell = true;
        row.show_icon = false;
        row.network_state = target_network_state(target, window, policies);
        add_text(row, to_utf16(target.address_text));
        add_text(row, to_utf16(target.domain));
        if (window.describe_address) {
            add_text(row, ip_information_text(target, window, context), SemanticKind::secondary);
        }
        std::wstring address_type = context.lookup(address_type_key(target.scope));
        const SemanticKind address_kind = kinds.address_type_text_kind(address_type);
        add_text(row, std::move(address_type), address_kind);
        std::wstring protocol = target.tcp && target.udp ? L"TCP / UDP" : target.tcp ? L"TCP" : L"UDP";
        const SemanticKind protocol_kind = protocol_text_kind(protocol);
        add_text(row, std::move(protocol), protocol_kind);
        add_rate(row, target.download_rate, SemanticKind::download_rate);
        add_rate(row, target.upload_rate, SemanticKind::upload_rate);
        add_bytes(row, target.bytes_received, SemanticKind::downloaded);
        add_bytes(row, target.bytes_sent, SemanticKind::uploaded);
        add_decimal(row, target.open_connections);
        add_time(row, target.last_activity, SemanticKind::secondary);
    }
}

void append_flow_rows(std::vector<TextRow>& rows, std::span<const FlowRow> flows, std::span<const TargetRow> targets,
                      std::string_view target_key, std::string_view query, const ApplicationTargets& window,
                      const RowContext& context) {
    const CellKindRules kinds(context.text);
    const RepeatedTexts texts(context);
    const auto target = std::find_if(targets.begin(), targets.end(),
                                     [target_key](const TargetRow& row) { return row.key == target_key; });
    const NetworkBlockState state = target == targets.end()
                                        ? NetworkBlockState::none
                                        : target_network_state(*target, window, PolicyIndex(context.policies));
    for (const FlowRow& flow : flows) {
        if (!contains(flow.local_text, query) && !contains(flow.remote_text, query)) {
            continue;
        }
        TextRow& row = new_row(rows, flow.id, std::size(flow_columns));
        row.icon_cell = true;
        row.show_icon = false;
        row.network_state = state;
        add_text(row, to_utf16(flow.local_text));
        add_text(row, to_utf16(flow.remote_text));
        std::wstring protocol = protocol_text(flow.protocol);
        const SemanticKind protocol_kind = protocol_text_kind(protocol);
        add_text(row, std::move(protocol), protocol_kind);
        add_decimal(row, flow.process_id);
        add_rate(row, flow.download_rate, SemanticKind::download_rate);
        add_rate(row, flow.upload_rate, SemanticKind::upload_rate);
        add_bytes(row, flow.bytes_received, SemanticKind::downloaded);
        add_bytes(row, flow.bytes_sent, SemanticKind::uploaded);
        add_time(row, flow.started, SemanticKind::plain);
        const std::wstring& status = texts.status(flow.has_ended);
        add_text(row, status, kinds.status_text_kind(status));
    }
}

void append_history_rows(std::vector<TextRow>& rows, std::span<const client::HistoryFlowRecord> items,
                         std::wstring_view search, const RowContext& context) {
    const CellKindRules kinds(context.text);
    const RepeatedTexts texts(context);
    for (const client::HistoryFlowRecord& item : items) {
        std::wstring remote = format_endpoint(item.remote);
        if (!contains(remote, search)) {
            continue;
        }
        TextRow& row = new_row(rows, static_cast<std::uint64_t>(item.id), std::size(history_columns));
        add_time(row, item.startedUtc100ns, SemanticKind::secondary);
        add_time(row, item.endedUtc100ns.value_or(0), SemanticKind::secondary);
        add_text(row, format_endpoint(item.local));
        add_text(row, std::move(remote));
        std::wstring protocol = protocol_text(item.protocol);
        const SemanticKind protocol_kind = protocol_text_kind(protocol);
        add_text(row, std::move(protocol), protocol_kind);
        add_decimal(row, item.processId);
        add_bytes(row, item.bytesSent, SemanticKind::uploaded);
        add_bytes(row, item.bytesReceived, SemanticKind::downloaded);
        const std::wstring& activity = texts.activity(item.lastForegroundState);
        add_text(row, activity, kinds.activity_text_kind(activity));
    }
}

void append_module_rows(std::vector<TextRow>& rows, std::span<const client::ProcessModuleRecord> modules,
                        std::wstring_view search, const RowContext&) {
    for (const client::ProcessModuleRecord& module : modules) {
        std::wstring name = to_utf16(module.name);
        std::wstring path = to_utf16(module.path);
        if (!contains(name, search) && !contains(path, search)) {
            continue;
        }
        TextRow& row = new_row(rows, row_key_hash(module.path), std::size(module_columns));
        row.icon_cell = true;
        row.image_path = module.path;
        add_text(row, std::move(name));
        add_text(row, std::move(path), SemanticKind::secondary);
        wchar_t base[32]{};
        std::swprintf(base, std::size(base), L"0x%llX", static_cast<unsigned long long>(module.baseAddress));
        row.add_cell(base, SemanticKind::secondary, module.baseAddress);
        add_bytes(row, module.imageSize, SemanticKind::secondary);
    }
}

}  // namespace vantrel::ui
