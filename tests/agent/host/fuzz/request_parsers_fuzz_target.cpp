// libFuzzer target: every input is one request text given to each of the agent's request
// parsers, the privileged side's reading of what any local user may send. Each must accept
// it or refuse it, and an accepted request must hold only what its parser promises (a
// range checked, a text within its limit, UTF-8 and free of control characters but for a
// shown name's layout); a thrown exception, a broken promise, a crash or a sanitizer report
// is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent/host/json_reader.h"
#include "agent/host/request_parsers.h"
#include "base/utf.h"

namespace {

using namespace vantrel;

void require(bool promise) {
    if (!promise) {
        std::abort();
    }
}

// Within its limit, UTF-8, and free of the control characters a text of `kind` may not hold.
bool fits(const std::string& text, TextKind kind = TextKind::identifier) {
    return text.size() <= max_request_string_bytes && is_valid_utf8(text) && !holds_control_character(text, kind);
}

void check(const ProcessModuleRequest& request) {
    require(request.process_id != 0 && request.creation_time_100ns != 0);
}

void check(const StorageRequest& request) {
    require(!request.request_id.empty() && fits(request.request_id));
    const std::uint32_t days = request.retention_days;
    require(days == 0 || days == 1 || days == 7 || days == 30);
}

void check(const NetworkPolicyRequest& request) {
    const NetworkPolicyDefinition& definition = request.definition;
    if (request.kind == NetworkPolicyRequestKind::list) {
        require(request.request_id.empty() && definition == NetworkPolicyDefinition{});
        return;
    }
    require(!request.request_id.empty() && fits(request.request_id));
    require(!definition.policy_id.empty() && fits(definition.policy_id));
    if (request.kind != NetworkPolicyRequestKind::enable) {
        return;
    }
    require(static_cast<int>(definition.scope) <= 2);
    require(fits(definition.application_key) && fits(definition.display_name, TextKind::shown_name) &&
            fits(definition.source_surface));
    require(!definition.image_paths.empty() && definition.image_paths.size() <= max_request_array_strings);
    for (const std::string& path : definition.image_paths) {
        require(fits(path));
    }
    const std::size_t address_bytes = definition.target_address.size();
    require((definition.target_family == 0 && address_bytes == 0) ||
            (definition.target_family == 4 && address_bytes == 4) ||
            (definition.target_family == 6 && address_bytes == 16));
}

void check(const RecentActivityRequest& request) {
    require(request.before_id >= 0 && request.page_size >= 1 && request.page_size <= 1000);
    require(request.from_utc_100ns < request.to_utc_100ns && request.status_filter <= 2);
}

void check(const HistoryRequest& request) {
    require(!request.application_key.empty() && fits(request.application_key));
    require(request.before_id >= 0 && request.page_size >= 1 && request.page_size <= 500);
    require(request.from_utc_100ns < request.to_utc_100ns && request.today_from_utc_100ns <= request.to_utc_100ns);
    require(request.foreground_filter <= 2 && request.trend_bucket_seconds >= 60 &&
            request.trend_bucket_seconds <= 86400);
    require(!request.remote ||
            ((request.remote->family == 4 || request.remote->family == 6) && request.remote->port == 0));
}

template <typename Parse>
void parse_and_check(Parse parse, std::string_view text) {
    if (const auto request = parse(text)) {
        check(*request);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    parse_hello_request(text);
    parse_and_check(parse_process_module_request, text);
    parse_and_check(parse_storage_request, text);
    parse_and_check(parse_network_policy_request, text);
    parse_and_check(parse_recent_activity_request, text);
    parse_and_check(parse_history_request, text);
    return 0;
}
