// The rows of every table page, built from plain inputs (records, policies, search text,
// the text lookup, an address describer): which records become rows, what each cell shows
// with its colour kind and numeric sort key, the row's key, icon and network badge. The
// window only gathers the inputs and hands the rows to its table model. UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Vantrel.App/network_block_state.h"
#include "Vantrel.App/string_table.h"
#include "Vantrel.App/target_aggregation.h"
#include "Vantrel.App/text_row.h"
#include "client/application_summaries.h"
#include "client/query_records.h"

namespace vantrel::ui {

// A table column as its page declares it, beside the builder of the page's rows: the cell at
// the column's position comes from the same place in the builder.
struct ColumnSpec {
    const wchar_t* title_key;
    float width;  // DIPs
    bool sortable = true;
    bool needs_ip_information = false;  // shown only while the window has GeoIP data
};

// What the rows of every page are built with besides their records.
struct RowContext {
    TextProvider text;  // the current language's texts; without one a key stands for its text
    std::span<const client::NetworkPolicyRecord> policies;  // the window's last policy list

    std::wstring lookup(std::wstring_view key) const;
};

// One network interface of the adapters page, with rates from two readings.
struct AdapterRow {
    std::uint64_t luid = 0;  // the row's key
    std::wstring alias;
    std::wstring description;
    std::uint32_t type = 0;                // IANA ifType: 6 Ethernet, 71 IEEE 802.11
    std::uint32_t oper_status = 0;         // 1 up
    std::uint64_t receive_link_speed = 0;  // bits per second
    std::uint64_t received_octets = 0;
    std::uint64_t sent_octets = 0;
    std::vector<std::wstring> addresses;
    std::uint64_t receive_rate = 0;  // octets per second
    std::uint64_t send_rate = 0;
};

// The details and target pages' window: its application and how it describes an address.
struct ApplicationTargets {
    std::string_view application_key;
    std::string_view image_path;  // of the application's summary; empty without one
    // The GeoIP text of a public or unknown address; empty when the window has no GeoIP data,
    // which also drops the page's IP-information column.
    std::function<std::wstring(const std::string& address_text)> describe_address;
};

// A built-in system application's own name in the context's language, whatever name the
// agent stored for it; empty for every other application key.
std::optional<std::wstring> system_application_name(std::string_view application_key, const RowContext& context);

// A system application's own name; else the display name, else the image path's file name
// (empty when the path ends with a separator), else the publisher, else the text of
// "app.unknown".
std::wstring application_display_name(const client::ApplicationSummary& summary, const RowContext& context);

// The name a window shows for the application under `key`: its summary's display name as
// above; without a summary a system application's own name, else `known_name` (UTF-8, the
// name a row gave it when the window opened), else the name the applications list gives an
// application without a descriptor's name (client::fallback_display_name). Never the key.
std::wstring application_name_for_key(std::string_view application_key, const client::ApplicationSummary* summary,
                                      std::string_view known_name, const RowContext& context);

// The key of a policy's enforcement state's status text.
const wchar_t* policy_status_key(std::uint8_t enforcement_state) noexcept;

inline constexpr ColumnSpec application_columns[] = {
    {L"column.application", 330}, {L"column.publisher", 200},   {L"column.download_rate", 130},
    {L"column.upload_rate", 130}, {L"column.uploaded", 130},    {L"column.downloaded", 130},
    {L"column.targets", 90},      {L"column.connections", 105}, {L"column.recent", 175},
    {L"column.first", 175},       {L"column.activity", 125}};
// Applications page: the summaries whose key, shown name, publisher or image path holds the
// UTF-8 query (ASCII case ignored) and that `keep` keeps, sorted by the page's column when the
// direction (1 ascending, 2 descending) is not 0, else in the snapshot's order. The copies of
// system applications carry their own name as display name. Names and publishers sort as
// Windows lists names, the other columns by value. The copies are made over `recycled`, the
// rows of an earlier refresh, so that their texts' buffers serve again.
std::vector<client::ApplicationSummary> select_applications(
    std::span<const client::ApplicationSummary> summaries, std::string_view query,
    const std::function<bool(const client::ApplicationSummary&)>& keep, std::optional<std::uint64_t> sort_column,
    int sort_direction, const RowContext& context, std::vector<client::ApplicationSummary> recycled = {});
void append_application_rows(std::vector<TextRow>& rows, std::span<const client::ApplicationSummary> applications,
                             const RowContext& context);

inline constexpr ColumnSpec recent_activity_columns[] = {
    {L"column.application", 330}, {L"column.publisher", 190},  {L"column.started", 170},
    {L"column.ended", 170},       {L"column.uploaded", 120},   {L"column.downloaded", 120},
    {L"column.targets", 90},      {L"column.connections", 90}, {L"column.status", 110}};
// Recent-activity page: items whose shown name, else publisher, holds the search text.
void append_recent_activity_rows(std::vector<TextRow>& rows, std::span<const client::RecentActivityRecord> items,
                                 std::wstring_view search, const RowContext& context);

inline constexpr ColumnSpec adapter_columns[] = {
    {L"column.name", 250},          {L"column.type", 110},        {L"column.status", 110},
    {L"column.download_rate", 130}, {L"column.upload_rate", 130}, {L"column.received", 130},
    {L"column.sent", 130},          {L"column.link_speed", 125},  {L"column.addresses", 320, false}};
// Adapters page: adapters whose alias, else description, holds the search text.
void append_adapter_rows(std::vector<TextRow>& rows, std::span<const AdapterRow> adapters, std::wstring_view search,
                         const RowContext& context);

inline constexpr ColumnSpec policy_columns[] = {
    {L"column.name", 300}, {L"column.status", 115}, {L"column.scope", 110}, {L"column.target", 180},
    {L"column.path", 280}, {L"column.added", 170},  {L"column.result", 220}};
// Policies page: the context's policies that the status filter keeps (1 enabled, 2
// disabled, else all) and whose name holds the search text; icons from the summaries.
void append_policy_rows(std::vector<TextRow>& rows, int status_filter, std::wstring_view search,
                        std::span<const client::ApplicationSummary> summaries, const RowContext& context);

// The IP-information text of a target: its kind for local, private and multicast
// addresses, the describer's text for the others.
std::wstring ip_information_text(const TargetRow& target, const ApplicationTargets& window, const RowContext& context);

// 2 when the target or the whole application is blocked by an enforced policy, else 0.
NetworkBlockState target_network_state(const TargetRow& target, const ApplicationTargets& window,
                                       const PolicyIndex& policies);

inline constexpr ColumnSpec target_columns[] = {
    {L"column.ip", 310},           {L"column.domain", 190},     {L"column.ip_information", 340, true, true},
    {L"column.address_type", 130}, {L"column.protocol", 100},   {L"column.download_rate", 120},
    {L"column.upload_rate", 120},  {L"column.downloaded", 120}, {L"column.uploaded", 120},
    {L"column.connections", 110},  {L"column.recent", 175}};
// Details page: targets whose address text, else domain, holds the UTF-8 query.
void append_target_rows(std::vector<TextRow>& rows, std::span<const TargetRow> targets, std::string_view query,
                        const ApplicationTargets& window, const RowContext& context);

inline constexpr ColumnSpec flow_columns[] = {{L"column.local", 310},         {L"column.remote", 210},
                                              {L"column.protocol", 90},       {L"column.pid", 85},
                                              {L"column.download_rate", 120}, {L"column.upload_rate", 120},
                                              {L"column.downloaded", 120},    {L"column.uploaded", 120},
                                              {L"column.started", 175},       {L"column.status", 110}};
// Target page: flows whose local, else remote, text holds the UTF-8 query; every row carries
// the blocked badge when the target is still among `targets` and is blocked.
void append_flow_rows(std::vector<TextRow>& rows, std::span<const FlowRow> flows, std::span<const TargetRow> targets,
                      std::string_view target_key, std::string_view query, const ApplicationTargets& window,
                      const RowContext& context);

inline constexpr ColumnSpec history_columns[] = {
    {L"column.started", 175},  {L"column.ended", 175},      {L"column.local", 210},
    {L"column.remote", 210},   {L"column.protocol", 90},    {L"column.pid", 80},
    {L"column.uploaded", 120}, {L"column.downloaded", 120}, {L"column.activity", 120}};
// History page: items whose remote endpoint text (format_endpoint: the name, else the
// readable address) holds the search text.
void append_history_rows(std::vector<TextRow>& rows, std::span<const client::HistoryFlowRecord> items,
                         std::wstring_view search, const RowContext& context);

inline constexpr ColumnSpec module_columns[] = {
    {L"column.module", 260}, {L"column.path", 390}, {L"column.base", 125}, {L"column.size", 110}};
// Modules page: modules whose name, else path, holds the search text.
void append_module_rows(std::vector<TextRow>& rows, std::span<const client::ProcessModuleRecord> modules,
                        std::wstring_view search, const RowContext& context);

}  // namespace vantrel::ui
