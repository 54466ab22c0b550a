// Building, filtering and sorting the application summaries.
#include "client/application_summaries.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

#include "base/position_table.h"
#include "base/saturating_math.h"
#include "client/endpoint_address.h"
#include "client/row_order.h"

namespace vantrel::client {
namespace {

constexpr std::uint64_t rate_window_seconds = 3;

// The byte sums of the three newest seconds of one application's samples, which may come
// in any order. Slot k holds second `latest_ - k`.
class RecentSeconds {
public:
    void add(const TrafficBucketRecord& sample) {
        if (sample.utcSecond > latest_ || !present_[0]) {
            shift_to(sample.utcSecond);
        }
        const std::uint64_t age = latest_ - sample.utcSecond;
        if (age < rate_window_seconds) {
            sent_[age] = saturating_add(sent_[age], sample.bytesSent);
            received_[age] = saturating_add(received_[age], sample.bytesReceived);
            present_[age] = true;
        }
    }

    // Weighted towards the newest second: each second's sum counts half, the estimate so
    // far the other half, except that a 0 estimate is replaced outright. Only consecutive
    // seconds count, from the newest back to the first gap, and none before the window
    // that ends at `newest_second`.
    CurrentRates estimate(std::uint64_t newest_second) const {
        const std::uint64_t window_start =
            newest_second >= rate_window_seconds - 1 ? newest_second - (rate_window_seconds - 1) : 0;
        if (!present_[0] || latest_ == 0 || latest_ < window_start) {
            return {};
        }
        std::size_t seconds = 0;
        while (seconds < rate_window_seconds && present_[seconds] && seconds <= latest_ &&
               latest_ - seconds >= window_start) {
            ++seconds;
        }
        double send_estimate = 0;
        double receive_estimate = 0;
        for (std::size_t age = seconds; age-- > 0;) {
            send_estimate = folded(send_estimate, sent_[age]);
            receive_estimate = folded(receive_estimate, received_[age]);
        }
        return {rounded(send_estimate), rounded(receive_estimate)};
    }

private:
    void shift_to(std::uint64_t second) {
        const std::uint64_t distance = present_[0] ? second - latest_ : rate_window_seconds;
        for (std::size_t age = rate_window_seconds; age-- > 0;) {
            const bool kept = age >= distance;
            sent_[age] = kept ? sent_[age - distance] : 0;
            received_[age] = kept ? received_[age - distance] : 0;
            present_[age] = kept && present_[age - distance];
        }
        latest_ = second;
    }

    static double folded(double estimate, std::uint64_t bytes) {
        const auto value = static_cast<double>(bytes);
        return estimate == 0 ? value : 0.5 * value + 0.5 * estimate;
    }

    // To the nearest integer, halves away from zero.
    static std::uint64_t rounded(double estimate) {
        constexpr double beyond_u64 = 18446744073709551616.0;
        const double value = std::round(estimate);
        return value >= beyond_u64 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(value);
    }

    std::uint64_t latest_ = 0;
    std::array<std::uint64_t, rate_window_seconds> sent_{};
    std::array<std::uint64_t, rate_window_seconds> received_{};
    std::array<bool, rate_window_seconds> present_{};
};

// What is gathered for one row before it is written. Kept apart from the rows, which an
// earlier build left all over the heap: the joins below touch only these, and each row is
// written once, at the end.
struct RowState {
    std::string_view key;                                     // the text of the record that made the row; not owned
    const ApplicationDescriptorRecord* descriptor = nullptr;  // the last one of the key; not owned
    std::uint64_t bytes_sent = 0;
    std::uint64_t bytes_received = 0;
    std::uint64_t first_observed_utc100ns = 0;
    std::uint64_t last_observed_utc100ns = 0;
    std::uint64_t target_count = 0;
    std::uint64_t connection_count = 0;
    bool has_aggregate = false;
    bool has_open_flow = false;
    bool any_foreground = false;
    bool all_background = true;
};

std::uint64_t key_hash(std::string_view key) noexcept {
    return std::hash<std::string_view>{}(key);
}

// The rows being gathered, one per application key in the order the keys are first met,
// and the index that finds a row by its key. The keys view the records' own texts and are
// read only by the build that set them. Kept in a workspace (the index points into it).
class RowStates {
    // Whether the row at a position has `key`.
    struct KeyMatches {
        const std::vector<RowState>* states;  // not owned: the rows'
        std::string_view key;
        bool operator()(std::uint32_t row) const { return (*states)[row].key == key; }
    };

public:
    RowStates() : index_(0, HashOfRow{&states_}) {}
    RowStates(const RowStates&) = delete;
    RowStates& operator=(const RowStates&) = delete;

    // No rows, and room for about `expected`.
    void reset(std::size_t expected) {
        states_.clear();
        states_.reserve(expected);
        index_.reset(expected);
    }

    // The row of `key`, made on first sight.
    RowState& row_of(std::string_view key) {
        const auto [row, added] =
            index_.insert(key_hash(key), static_cast<std::uint32_t>(states_.size()), KeyMatches{&states_, key});
        if (added) {
            states_.emplace_back().key = key;
        }
        return states_[row];
    }

    std::optional<std::size_t> find(std::string_view key) const {
        return index_.find(key_hash(key), KeyMatches{&states_, key});
    }

    std::size_t size() const { return states_.size(); }
    std::size_t index_of(const RowState& row) const { return static_cast<std::size_t>(&row - states_.data()); }
    RowState& operator[](std::size_t row) { return states_[row]; }
    const RowState& operator[](std::size_t row) const { return states_[row]; }

private:
    struct HashOfRow {
        const std::vector<RowState>* states;  // not owned: the rows'
        std::uint64_t operator()(std::uint32_t row) const noexcept { return key_hash((*states)[row].key); }
    };

    std::vector<RowState> states_;
    PositionTable<HashOfRow> index_;
};

constexpr std::uint8_t foreground = 1;
constexpr std::uint8_t background = 2;

void add_flow(RowState& row, std::size_t row_index, const FlowRecord& flow, EndpointAddressSet& targets) {
    if (!row.has_aggregate) {
        row.bytes_sent = saturating_add(row.bytes_sent, flow.bytesSent);
        row.bytes_received = saturating_add(row.bytes_received, flow.bytesReceived);
        if (flow.startedUtc100ns != 0 &&
            (row.first_observed_utc100ns == 0 || row.first_observed_utc100ns > flow.startedUtc100ns)) {
            row.first_observed_utc100ns = flow.startedUtc100ns;
        }
        row.last_observed_utc100ns = std::max(row.last_observed_utc100ns, flow.lastActivityUtc100ns);
    }
    // Every flow's address counts as a target, ended ones too: the application's details
    // list one row per address of all its flows, and the row must name as many.
    if (targets.insert(row_index, flow.remote)) {
        ++row.target_count;
    }
    if (!flow.endedUtc100ns) {
        row.connection_count = saturating_add(row.connection_count, 1);
        row.has_open_flow = true;
        row.any_foreground |= flow.lastForegroundState == foreground;
        row.all_background &= flow.lastForegroundState == background;
    }
}

bool is_path_separator(char byte) {
    return byte == '\\' || byte == '/';
}

// The stem of a Windows path, read from its UTF-8 bytes: the file name after any drive or
// server prefix, up to an alternate data stream's ":", without its extension.
std::string_view windows_path_stem(std::string_view path) {
    std::size_t prefix = 0;
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        prefix = 2;
    } else if (path.size() >= 3 && is_path_separator(path[0]) && is_path_separator(path[1]) &&
               !is_path_separator(path[2])) {
        prefix = std::min(path.find_first_of("\\/", 2), path.size());
    }
    std::string_view name = path.substr(prefix);
    const std::size_t last_separator = name.find_last_of("\\/");
    if (last_separator != std::string_view::npos) {
        name.remove_prefix(last_separator + 1);
    }
    name = name.substr(0, name.find(':'));
    if (name == "." || name == "..") {
        return name;
    }
    const std::size_t extension = name.rfind('.');
    return extension == std::string_view::npos || extension == 0 ? name : name.substr(0, extension);
}

// fallback_display_name, as a part of the key or a fixed text.
std::string_view fallback_name_of(std::string_view application_key) {
    if (application_key == "system:unowned-network") {
        return "Windows network activity";
    }
    if (application_key == "system:kernel") {
        return "Windows system";
    }
    if (application_key.starts_with("file:")) {
        const std::string_view stem = windows_path_stem(application_key.substr(5));
        return stem.empty() ? "Unidentified application" : stem;
    }
    if (application_key.starts_with("service:")) {
        return application_key.substr(8);
    }
    if (application_key.starts_with("package:")) {
        const std::string_view rest = application_key.substr(8);
        return rest.substr(0, rest.find('_'));
    }
    return "Unidentified application";
}

// The display name of a row: its descriptor's, or the fallback name of its key.
std::string_view display_name_of(const RowState& row) {
    return row.descriptor != nullptr && !row.descriptor->displayName.empty() ? row.descriptor->displayName
                                                                             : fallback_name_of(row.key);
}

// Writes the row gathered in `state` into `row`, which may be a row of an earlier build:
// its texts and service list keep their buffers (so a build each second does not allocate
// them anew), every text is assigned, and every other value is a new row's unless set here,
// so nothing of the application the row stood for before stays.
void write_row(ApplicationSummary& row, const RowState& state, std::string_view display_name, CurrentRates rates) {
    static const ApplicationDescriptorRecord no_descriptor;
    const ApplicationDescriptorRecord& descriptor = state.descriptor != nullptr ? *state.descriptor : no_descriptor;
    ApplicationSummary written;
    for (std::string ApplicationSummary::*text :
         {&ApplicationSummary::key, &ApplicationSummary::display_name, &ApplicationSummary::publisher,
          &ApplicationSummary::image_path, &ApplicationSummary::icon_path, &ApplicationSummary::product_version}) {
        (written.*text).swap(row.*text);
    }
    written.services.swap(row.services);
    written.key.assign(state.key);
    written.display_name.assign(display_name);
    written.publisher = descriptor.publisher;
    written.image_path = descriptor.imagePath;
    written.icon_path = descriptor.iconPath;
    written.product_version = descriptor.productVersion;
    written.services = descriptor.services;
    if (state.descriptor != nullptr) {
        written.signature_status = descriptor.signatureStatus;
    }
    written.bytes_sent = state.bytes_sent;
    written.bytes_received = state.bytes_received;
    written.send_rate = rates.send_rate;
    written.receive_rate = rates.receive_rate;
    written.target_count = state.target_count;
    written.connection_count = state.connection_count;
    written.first_observed_utc100ns = state.first_observed_utc100ns;
    written.last_observed_utc100ns = state.last_observed_utc100ns;
    written.foreground_state = state.any_foreground                          ? foreground
                               : state.has_open_flow && state.all_background ? background
                                                                             : 0;
    row = std::move(written);
}

char fold_ascii(char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

// Byte order after folding ASCII letters; a prefix comes first. Bytes equal as they stand
// fold equally, so a run of them is passed over eight at a time before folding the rest.
int compare_folded(std::string_view left, std::string_view right) {
    const std::size_t common = std::min(left.size(), right.size());
    std::size_t i = 0;
    while (i + sizeof(std::uint64_t) <= common &&
           std::memcmp(left.data() + i, right.data() + i, sizeof(std::uint64_t)) == 0) {
        i += sizeof(std::uint64_t);
    }
    for (; i < common; ++i) {
        const auto a = static_cast<unsigned char>(fold_ascii(left[i]));
        const auto b = static_cast<unsigned char>(fold_ascii(right[i]));
        if (a != b) {
            return a < b ? -1 : 1;
        }
    }
    return left.size() < right.size() ? -1 : left.size() > right.size() ? 1 : 0;
}

// Display names with ASCII letters folded, one after another in one buffer, each with eight
// bytes as a number: most comparisons of a sort end at those numbers, and the rest read
// neighbouring bytes where the rows' own texts lie all over the heap. The eight bytes are
// those after the part every name begins with (a whole table of one vendor's names, or of
// "Application 1" to "Application 10000", would otherwise compare the same bytes each time).
// Plain byte order on the folded names is the folded order of the names.
class FoldedNames {
public:
    FoldedNames() = default;

    // `name_at(i)` gives the name of row i, for i below `count`.
    template <typename NameAt>
    FoldedNames(std::size_t count, NameAt name_at) {
        assign(count, name_at);
    }

    // The names of `count` rows in place of those held, in the memory they took.
    template <typename NameAt>
    void assign(std::size_t count, NameAt name_at) {
        text_.clear();
        names_.clear();
        std::size_t total = 0;
        for (std::size_t row = 0; row < count; ++row) {
            total += name_at(row).size();
        }
        text_.reserve(total);
        names_.reserve(count);
        std::size_t shared = std::numeric_limits<std::size_t>::max();
        for (std::size_t row = 0; row < count; ++row) {
            const std::string_view name = name_at(row);
            names_.push_back({0, text_.size(), name.size()});
            std::transform(name.begin(), name.end(), std::back_inserter(text_), fold_ascii);
            const std::string_view folded = text(names_.back());
            const std::string_view first = text(names_.front());
            shared = std::min(
                {shared, folded.size(),
                 static_cast<std::size_t>(
                     std::mismatch(folded.begin(), folded.end(), first.begin(), first.end()).first - folded.begin())});
        }
        for (Name& name : names_) {
            for (std::size_t i = shared; i < shared + sizeof name.head; ++i) {
                const std::uint64_t byte = i < name.size ? static_cast<unsigned char>(text_[name.offset + i]) : 0;
                name.head = name.head << 8 | byte;
            }
        }
    }

    std::uint64_t head(std::uint32_t row) const { return names_[row].head; }

    int compare(std::uint32_t left_row, std::uint32_t right_row) const {
        const Name& left = names_[left_row];
        const Name& right = names_[right_row];
        // Heads differ only where the names do, or where one ends (padded with 0) and the
        // other goes on with a byte above 0: either way they order as the names do.
        if (left.head != right.head) {
            return left.head < right.head ? -1 : 1;
        }
        return compare_text(text(left), text(right));
    }

private:
    struct Name {
        std::uint64_t head = 0;  // the eight bytes after the shared beginning, big-endian, padded with 0
        std::size_t offset = 0;  // in `text_`
        std::size_t size = 0;
    };

    std::string_view text(const Name& name) const { return {text_.data() + name.offset, name.size}; }

    std::string text_;
    std::vector<Name> names_;  // one per row
};

// Ascending by name, then by key in plain byte order: the order of the table's first column
// and the tie order of every other. `key_at(row)` gives the key of a row.
template <typename KeyAt>
bool name_then_key_less(const FoldedNames& names, KeyAt key_at, std::uint32_t left, std::uint32_t right) {
    if (const int by_name = names.compare(left, right); by_name != 0) {
        return by_name < 0;
    }
    return compare_text(key_at(left), key_at(right)) < 0;
}

template <typename Value>
int compare_values(Value left, Value right) {
    return left < right ? -1 : left > right ? 1 : 0;
}

// 0 when the rows are equal in the column, or the column is not one of the table's; the
// sort compares column 0, the names, through its folded copies instead.
int compare_in_column(const ApplicationSummary& left, const ApplicationSummary& right, int column) {
    switch (column) {
    case 1: return compare_folded(left.publisher, right.publisher);
    case 2: return compare_values(left.receive_rate, right.receive_rate);
    case 3: return compare_values(left.send_rate, right.send_rate);
    case 4: return compare_values(left.bytes_sent, right.bytes_sent);
    case 5: return compare_values(left.bytes_received, right.bytes_received);
    case 6: return compare_values(left.target_count, right.target_count);
    case 7: return compare_values(left.connection_count, right.connection_count);
    case 8: return compare_values(left.last_observed_utc100ns, right.last_observed_utc100ns);
    case 9: return compare_values(left.first_observed_utc100ns, right.first_observed_utc100ns);
    case 10: return compare_values(left.foreground_state, right.foreground_state);
    default: return 0;
    }
}

}  // namespace

// A row to be ordered, with the quick part of its name beside it, so that most comparisons
// of the sort read nothing but the two items they compare.
struct HeadOfRow {
    std::uint64_t head = 0;  // FoldedNames::head
    std::uint32_t row = 0;
};

struct SummaryWorkspace::Buffers {
    RowStates rows;
    EndpointAddressSet targets{0};
    std::vector<RecentSeconds> seconds;   // beside the rows
    std::vector<std::string_view> names;  // beside the rows: their display names
    FoldedNames folded_names;
    std::vector<HeadOfRow> order;  // the rows in the order of the result
};

SummaryWorkspace::SummaryWorkspace() = default;
SummaryWorkspace::~SummaryWorkspace() = default;
SummaryWorkspace::SummaryWorkspace(SummaryWorkspace&&) noexcept = default;
SummaryWorkspace& SummaryWorkspace::operator=(SummaryWorkspace&&) noexcept = default;

SummaryWorkspace::Buffers& SummaryWorkspace::buffers() {
    if (!buffers_) {
        buffers_ = std::make_unique<Buffers>();
    }
    return *buffers_;
}

std::vector<ApplicationSummary> build_application_summaries(std::span<const FlowRecord> flows,
                                                            std::span<const TrafficBucketRecord> traffic_samples,
                                                            std::span<const ApplicationAggregateRecord> aggregates,
                                                            std::span<const ApplicationDescriptorRecord> descriptors,
                                                            std::vector<ApplicationSummary> recycled,
                                                            SummaryWorkspace* workspace) {
    std::optional<SummaryWorkspace> own_workspace;
    SummaryWorkspace::Buffers& work = (workspace != nullptr ? *workspace : own_workspace.emplace()).buffers();

    // Rows come from the aggregates and the flows; the descriptors and the samples only
    // join the rows that exist.
    RowStates& rows = work.rows;
    rows.reset(aggregates.size());
    for (const ApplicationAggregateRecord& aggregate : aggregates) {
        RowState& row = rows.row_of(aggregate.application);
        row.bytes_sent = aggregate.bytesSent;
        row.bytes_received = aggregate.bytesReceived;
        row.first_observed_utc100ns = aggregate.firstObservedUtc100ns;
        row.last_observed_utc100ns = aggregate.lastObservedUtc100ns;
        row.has_aggregate = true;
    }
    work.targets.reset(flows.size());
    for (const FlowRecord& flow : flows) {
        RowState& row = rows.row_of(flow.application);
        add_flow(row, rows.index_of(row), flow, work.targets);
    }
    for (const ApplicationDescriptorRecord& descriptor : descriptors) {
        if (const std::optional<std::size_t> row = rows.find(descriptor.key)) {
            rows[*row].descriptor = &descriptor;  // a later one counts
        }
    }
    std::vector<RecentSeconds>& seconds = work.seconds;
    seconds.assign(rows.size(), RecentSeconds{});
    std::uint64_t newest_second = 0;
    for (const TrafficBucketRecord& sample : traffic_samples) {
        if (const std::optional<std::size_t> row = rows.find(sample.application)) {
            seconds[*row].add(sample);
        }
        newest_second = std::max(newest_second, sample.utcSecond);
    }

    // The rows are ordered before they are written, so that each is written once, in its
    // place: moving rows that own a dozen texts about is what a sort of them costs most.
    std::vector<std::string_view>& names = work.names;
    names.resize(rows.size());
    for (std::size_t row = 0; row < rows.size(); ++row) {
        names[row] = display_name_of(rows[row]);
    }
    work.folded_names.assign(names.size(), [&](std::size_t row) { return names[row]; });
    std::vector<HeadOfRow>& order = work.order;
    order.resize(rows.size());
    for (std::uint32_t row = 0; row < order.size(); ++row) {
        order[row] = {work.folded_names.head(row), row};
    }
    const auto key_at = [&](std::uint32_t row) { return rows[row].key; };
    std::sort(order.begin(), order.end(), [&](const HeadOfRow& left, const HeadOfRow& right) {
        if (left.head != right.head) {
            return left.head < right.head;
        }
        return name_then_key_less(work.folded_names, key_at, left.row, right.row);
    });
    std::vector<ApplicationSummary> summaries = std::move(recycled);
    summaries.resize(rows.size());
    for (std::size_t place = 0; place < order.size(); ++place) {
        const std::uint32_t row = order[place].row;
        write_row(summaries[place], rows[row], names[row], seconds[row].estimate(newest_second));
    }
    return summaries;
}

CurrentRates estimate_current_rates(std::span<const TrafficBucketRecord> samples, std::uint64_t newest_second) {
    RecentSeconds seconds;
    for (const TrafficBucketRecord& sample : samples) {
        seconds.add(sample);
    }
    return seconds.estimate(newest_second);
}

std::string fallback_display_name(std::string_view application_key) {
    return std::string(fallback_name_of(application_key));
}

FoldedQuery::FoldedQuery(std::string_view query) : folded_(query) {
    std::transform(folded_.begin(), folded_.end(), folded_.begin(), fold_ascii);
}

bool FoldedQuery::found_in(std::string_view text) const {
    const auto same = [](char text_byte, char query_byte) { return fold_ascii(text_byte) == query_byte; };
    return folded_.empty() || std::search(text.begin(), text.end(), folded_.begin(), folded_.end(), same) != text.end();
}

bool SummaryQuery::matches(const ApplicationSummary& row, std::string_view display_name) const {
    return query_.found_in(display_name) || query_.found_in(row.publisher) || query_.found_in(row.image_path) ||
           query_.found_in(row.key);
}

void sort_application_summaries(std::vector<ApplicationSummary>& rows, int column, bool descending) {
    const FoldedNames names(rows.size(), [&](std::size_t row) -> std::string_view { return rows[row].display_name; });
    sort_rows_by_position(std::span<ApplicationSummary>(rows), [&](std::uint32_t left, std::uint32_t right) {
        const int column_order =
            column == 0 ? names.compare(left, right) : compare_in_column(rows[left], rows[right], column);
        if (column_order != 0) {
            return descending ? column_order > 0 : column_order < 0;
        }
        return name_then_key_less(
            names, [&](std::uint32_t row) -> std::string_view { return rows[row].key; }, left, right);
    });
}

}  // namespace vantrel::client
