#include "support/agent/scripted_storage.h"

#include "agent/host/protocol_messages.h"
#include "agent/host/request_parsers.h"
#include "base/envelope_writer.h"

namespace vantrel::testing {
namespace {

constexpr std::uint64_t reply_sequence = 2;  // after the hello's
constexpr char preparing_text[] = "The history is being prepared: checking the database";
constexpr std::uint64_t salvage_completed_utc_100ns = 133500000000000000;

std::int64_t steady_nanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::optional<ScriptedStorage::Script> ScriptedStorage::named(std::string_view name) {
    if (name == "preparing") {
        return Script::preparing;
    }
    if (name == "storage-full") {
        return Script::failing;
    }
    if (name == "salvaged") {
        return Script::salvaged;
    }
    return std::nullopt;
}

void ScriptedStorage::begin() {
    std::int64_t none = 0;
    begun_.compare_exchange_strong(none, steady_nanoseconds());
}

bool ScriptedStorage::preparing() const {
    if (script_ != Script::salvaged) {
        return script_ == Script::preparing;
    }
    const std::int64_t begun = begun_.load();
    return begun == 0 || std::chrono::nanoseconds(steady_nanoseconds() - begun) < salvage_preparation;
}

bool ScriptedStorage::available() const {
    return script_ != Script::failing && !preparing();
}

std::optional<std::string> ScriptedStorage::reply(std::string_view request) const {
    if (script_ == Script::working) {
        return std::nullopt;
    }
    if (const std::optional<StorageRequest> storage = parse_storage_request(request);
        storage && storage->kind == StorageRequestKind::get_status) {
        std::string text;
        EnvelopeWriter envelope(text, "storageStatus", reply_sequence);
        JsonObjectWriter& payload = envelope.payload();
        payload.string("requestId", storage->request_id);
        payload.number("retentionDays", 30);
        payload.number("databaseBytes", 0);
        payload.number("cacheBytes", 0);
        payload.string("errorCode", preparing() ? "historyPreparing" : available() ? "" : "storageUnavailable");
        payload.string("errorMessage", preparing() ? preparing_text : available() ? "" : failure_text);
        if (script_ == Script::salvaged && !preparing()) {
            JsonObjectWriter salvage(payload.member("salvage"));
            salvage.string("backupPath", std::string_view(backup_path));
            salvage.number("rowsCarried", rows_carried);
            salvage.number("rowsLeftOut", rows_left_out);
            salvage.number("completedUtc100ns", salvage_completed_utc_100ns);
            salvage.end();
        } else {
            payload.null("salvage");
        }
        envelope.end();
        return text;
    }
    const bool asks_history = parse_history_request(request) || parse_recent_activity_request(request);
    if (!asks_history || available()) {
        return std::nullopt;
    }
    return preparing() ? write_error(reply_sequence, "historyPreparing", preparing_text, true)
                       : write_error(reply_sequence, "historyUnavailable", failure_text, true);
}

}  // namespace vantrel::testing
