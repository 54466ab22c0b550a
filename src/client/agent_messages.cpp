// Decoding of the agent's messages: one envelope routine shared by all of them, a payload
// reader per message and the checks each typed reply must pass.
#include "client/agent_messages.h"

#include <cstddef>
#include <utility>

namespace vantrel::client {
namespace {

inline constexpr std::uint64_t supported_protocol_version = 1;

// Each envelope key may occur once; a second one fails before its value is read.
void note_first(bool& seen, const char* duplicate_message) {
    if (seen) {
        throw std::runtime_error(duplicate_message);
    }
    seen = true;
}

// Reads the whole frame, handing the payload value to `read_payload(reader)` the moment it
// is met (before the message type is known), then applies the checks every message shares.
template <typename ReadPayload>
EnvelopeHeader read_envelope(std::string_view frame, ReadPayload&& read_payload) {
    JsonReader reader(frame);
    EnvelopeHeader header;
    bool has_version = false;
    bool has_type = false;
    bool has_sequence = false;
    bool has_payload = false;
    reader.read_object([&](std::string_view key) {
        if (key == "protocolVersion") {
            note_first(has_version, "Duplicate protocolVersion");
            header.protocolVersion = reader.read_unsigned();
        } else if (key == "messageType") {
            note_first(has_type, "Duplicate messageType");
            reader.read_string_into(header.messageType);
        } else if (key == "sequence") {
            note_first(has_sequence, "Duplicate sequence");
            header.sequence = reader.read_unsigned();
        } else if (key == "payload") {
            note_first(has_payload, "Duplicate payload");
            read_payload(reader);
        } else {
            reader.skip_value();
        }
    });
    reader.expect_end_of_text();
    if (!has_version || !has_type || !has_sequence || !has_payload) {
        throw std::runtime_error("Incomplete protocol envelope");
    }
    if (header.protocolVersion != supported_protocol_version) {
        throw std::runtime_error("Unsupported protocol version");
    }
    return header;
}

// A message whose payload object's members go to `read_member(reader, key, message)`,
// starting from `message` in its default state but for lists an earlier message left.
template <typename Message, typename ReadMember>
Message read_message(std::string_view frame, ReadMember&& read_member, Message message = {}) {
    static_cast<EnvelopeHeader&>(message) = read_envelope(frame, [&](JsonReader& reader) {
        reader.read_object([&](std::string_view key) { read_member(reader, key, message); });
    });
    return message;
}

// Raised for an "error" frame where a typed reply was expected. A frame that does not hold
// the agent's form of a refusal is reported like any other wrong reply.
[[noreturn]] void throw_agent_error(std::string_view frame, const char* invalid_reply_text) {
    std::string code;
    std::string message;
    bool retryable = false;
    try {
        read_envelope(frame, [&](JsonReader& reader) {
            reader.read_object([&](std::string_view key) {
                if (key == "code") {
                    reader.read_string_into(code);
                } else if (key == "message") {
                    reader.read_string_into(message);
                } else if (key == "retryable") {
                    retryable = reader.read_bool();
                } else {
                    reader.skip_value();
                }
            });
        });
    } catch (const std::runtime_error&) {
        throw std::runtime_error(invalid_reply_text);
    }
    const std::string text = !message.empty() ? message : !code.empty() ? code : invalid_reply_text;
    throw AgentError(text, std::move(code), retryable);
}

// What a typed reply must be: its message type, and the text that reports anything else.
struct ReplyKind {
    std::string_view message_type;
    const char* invalid_text;
};

template <typename Message, typename ReadMember, typename FollowsRules>
Message read_reply(std::string_view frame, ReplyKind kind, ReadMember&& read_member, FollowsRules&& follows_rules,
                   Message start = {}) {
    Message message = read_message<Message>(frame, read_member, std::move(start));
    if (message.messageType != kind.message_type || !follows_rules(message)) {
        if (message.messageType == "error") {
            throw_agent_error(frame, kind.invalid_text);
        }
        throw std::runtime_error(kind.invalid_text);
    }
    return message;
}

// How many records of each list of a live message its decode has read; the records past
// them are an earlier message's, left to be read into.
struct LiveListsFilled {
    std::size_t flows = 0;
    std::size_t buckets = 0;
    std::size_t aggregates = 0;
    std::size_t applications = 0;
    std::size_t processes = 0;
};

void read_live_member(JsonReader& reader, std::string_view key, LiveRecords& records, LiveListsFilled& filled) {
    if (key == "sequence") {
        records.payloadSequence = reader.read_unsigned();
    } else if (key == "flows") {
        read_flows(reader, records.flows, filled.flows);
    } else if (key == "buckets") {
        read_traffic_buckets(reader, records.buckets, filled.buckets);
    } else if (key == "applicationAggregates") {
        read_application_aggregates(reader, records.applicationAggregates, filled.aggregates);
    } else if (key == "applications") {
        read_application_descriptors(reader, records.applications, filled.applications);
    } else if (key == "processes") {
        read_processes(reader, records.processes, filled.processes);
    } else if (key == "health") {
        read_health(reader, records.health);
    } else {
        reader.skip_value();
    }
}

void read_delta_member(JsonReader& reader, std::string_view key, DeltaMessage& delta, LiveListsFilled& filled) {
    if (key == "previousSequence") {
        delta.previousSequence = reader.read_unsigned();
        return;
    }
    delta.hasProcesses |= key == "processes";
    delta.hasBuckets |= key == "buckets";
    delta.hasApplications |= key == "applications";
    delta.hasApplicationAggregates |= key == "applicationAggregates";
    read_live_member(reader, key, delta, filled);
}

template <typename Record>
void drop_past(std::vector<Record>& list, std::size_t filled) {
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(filled), list.end());
}

// Drops what an earlier message left in the lists past the records read.
void drop_unfilled(LiveRecords& records, const LiveListsFilled& filled) {
    drop_past(records.flows, filled.flows);
    drop_past(records.buckets, filled.buckets);
    drop_past(records.applicationAggregates, filled.aggregates);
    drop_past(records.applications, filled.applications);
    drop_past(records.processes, filled.processes);
}

// A delta whose lists start as `spare`'s, and nothing else of it.
DeltaMessage delta_over_spare_lists(LiveRecords spare) {
    DeltaMessage message;
    message.flows = std::move(spare.flows);
    message.buckets = std::move(spare.buckets);
    message.applicationAggregates = std::move(spare.applicationAggregates);
    message.applications = std::move(spare.applications);
    message.processes = std::move(spare.processes);
    return message;
}

// Both values are applied in the order of the text. The agent writes the time first, so a
// page has a successor exactly when both are numbers; the reverse order is not supported.
bool read_cursor_member(JsonReader& reader, std::string_view key, PageCursor& cursor) {
    if (key == "nextBeforeUtc100ns") {
        if (!reader.consume_null()) {
            cursor.nextBeforeUtc100ns = reader.read_unsigned();
            cursor.hasNextPage = true;
        }
        return true;
    }
    if (key == "nextBeforeId") {
        if (reader.consume_null()) {
            cursor.hasNextPage = false;
        } else {
            cursor.nextBeforeId = read_row_id(reader);
        }
        return true;
    }
    return false;
}

bool is_valid_cursor(const PageCursor& cursor) {
    return !cursor.hasNextPage || (cursor.nextBeforeUtc100ns != 0 && cursor.nextBeforeId > 0);
}

// "policy": null leaves the result without one; an object replaces any earlier one.
void read_result_policy(JsonReader& reader, NetworkPolicyOperationResult& result) {
    if (reader.consume_null()) {
        return;
    }
    NetworkPolicyRecord policy;
    read_network_policy(reader, policy);
    result.policy = std::move(policy);
    result.hasPolicy = true;
}

// "salvage": null leaves the status without one; an object replaces any earlier one.
void read_salvage(JsonReader& reader, StorageStatus& status) {
    if (reader.consume_null()) {
        return;
    }
    StorageSalvageRecord salvage;
    reader.read_object([&](std::string_view key) {
        if (key == "backupPath") {
            reader.read_string_into(salvage.backupPath);
        } else if (key == "rowsCarried") {
            salvage.rowsCarried = reader.read_unsigned();
        } else if (key == "rowsLeftOut") {
            salvage.rowsLeftOut = reader.read_unsigned();
        } else if (key == "completedUtc100ns") {
            salvage.completedUtc100ns = reader.read_unsigned();
        } else if (key == "rowsUnreadable") {
            salvage.rowsUnreadable = reader.read_bool();
        } else if (key == "failure") {
            reader.read_string_into(salvage.failure);
        } else {
            reader.skip_value();
        }
    });
    if (salvage.completedUtc100ns == 0) {
        throw std::runtime_error("Storage salvage record is incomplete");
    }
    status.salvage = std::move(salvage);
}

}  // namespace

HelloMessage parse_hello_message(std::string_view frame) {
    return read_message<HelloMessage>(frame, [](JsonReader& reader, std::string_view key, HelloMessage& hello) {
        if (key == "selectedVersion") {
            hello.selectedVersion = reader.read_unsigned<std::uint32_t>();
        } else if (key == "agentVersion") {
            reader.read_string_into(hello.agentVersion);
        } else if (key == "elevated") {
            hello.elevated = reader.read_bool();
        } else {
            reader.skip_value();
        }
    });
}

EnvelopeHeader peek_message_type(std::string_view frame) {
    return read_envelope(frame, [](JsonReader& reader) { reader.skip_value(); });
}

SnapshotMessage parse_snapshot_message(std::string_view frame) {
    LiveListsFilled filled;
    return read_reply<SnapshotMessage>(
        frame, {"snapshot", "Invalid snapshot envelope"},
        [&](JsonReader& reader, std::string_view key, SnapshotMessage& snapshot) {
            read_live_member(reader, key, snapshot, filled);
        },
        [](const SnapshotMessage& snapshot) {
            return snapshot.sequence != 0 && snapshot.sequence == snapshot.payloadSequence;
        });
}

DeltaMessage parse_delta_message(std::string_view frame) {
    return parse_delta_message_over(frame, {});
}

DeltaMessage parse_delta_message_over(std::string_view frame, LiveRecords spare) {
    LiveListsFilled filled;
    DeltaMessage delta = read_reply<DeltaMessage>(
        frame, {"delta", "Invalid delta envelope"},
        [&](JsonReader& reader, std::string_view key, DeltaMessage& message) {
            read_delta_member(reader, key, message, filled);
        },
        [](const DeltaMessage& message) {
            return message.sequence != 0 && message.sequence == message.payloadSequence;
        },
        delta_over_spare_lists(std::move(spare)));
    drop_unfilled(delta, filled);
    return delta;
}

HistoryPage parse_history_page(std::string_view frame) {
    return read_reply<HistoryPage>(
        frame, {"historyPage", "Invalid history page envelope"},
        [](JsonReader& reader, std::string_view key, HistoryPage& page) {
            if (key == "flows") {
                read_history_flows(reader, page.flows);
            } else if (!read_cursor_member(reader, key, page)) {
                reader.skip_value();
            }
        },
        is_valid_cursor);
}

RecentActivityPage parse_recent_activity_page(std::string_view frame) {
    return read_reply<RecentActivityPage>(
        frame, {"recentActivityPage", "Invalid recent activity page envelope"},
        [](JsonReader& reader, std::string_view key, RecentActivityPage& page) {
            if (key == "items") {
                read_recent_activity(reader, page.items);
            } else if (!read_cursor_member(reader, key, page)) {
                reader.skip_value();
            }
        },
        is_valid_cursor);
}

NetworkPolicySnapshot parse_policy_snapshot(std::string_view frame) {
    return read_reply<NetworkPolicySnapshot>(
        frame, {"networkPolicySnapshot", "Invalid network policy snapshot envelope"},
        [](JsonReader& reader, std::string_view key, NetworkPolicySnapshot& snapshot) {
            if (key == "policies") {
                read_network_policies(reader, snapshot.policies);
            } else if (key == "actualFilterCount") {
                snapshot.actualFilterCount = reader.read_unsigned<std::uint32_t>();
            } else if (key == "inspectionErrorCode") {
                snapshot.inspectionErrorCode = reader.read_unsigned<std::uint32_t>();
            } else {
                reader.skip_value();
            }
        },
        [](const NetworkPolicySnapshot&) { return true; });
}

NetworkPolicyOperationResult parse_policy_operation_result(std::string_view frame) {
    return read_reply<NetworkPolicyOperationResult>(
        frame, {"networkPolicyOperationResult", "Invalid network policy operation envelope"},
        [](JsonReader& reader, std::string_view key, NetworkPolicyOperationResult& result) {
            if (key == "requestId") {
                reader.read_string_into(result.requestId);
            } else if (key == "policy") {
                read_result_policy(reader, result);
            } else if (key == "errorCode") {
                reader.read_string_into(result.errorCode);
            } else if (key == "errorMessage") {
                reader.read_string_into(result.errorMessage);
            } else if (key == "retryable") {
                result.retryable = reader.read_bool();
            } else {
                reader.skip_value();
            }
        },
        [](const NetworkPolicyOperationResult& result) { return !result.requestId.empty(); });
}

ProcessModuleSnapshot parse_process_module_snapshot(std::string_view frame) {
    return read_reply<ProcessModuleSnapshot>(
        frame, {"processModuleSnapshot", "Invalid process module snapshot envelope"},
        [](JsonReader& reader, std::string_view key, ProcessModuleSnapshot& snapshot) {
            if (key == "processId") {
                snapshot.processId = reader.read_unsigned<std::uint32_t>();
            } else if (key == "creationTime100ns") {
                snapshot.creationTime100ns = reader.read_unsigned();
            } else if (key == "capturedUtc100ns") {
                snapshot.capturedUtc100ns = reader.read_unsigned();
            } else if (key == "errorCode") {
                reader.read_string_into(snapshot.errorCode);
            } else if (key == "errorMessage") {
                reader.read_string_into(snapshot.errorMessage);
            } else if (key == "modules") {
                read_process_modules(reader, snapshot.modules);
            } else {
                reader.skip_value();
            }
        },
        [](const ProcessModuleSnapshot& snapshot) {
            return snapshot.processId != 0 && snapshot.creationTime100ns != 0 && snapshot.capturedUtc100ns != 0;
        });
}

StorageStatus parse_storage_status(std::string_view frame) {
    return read_reply<StorageStatus>(
        frame, {"storageStatus", "Invalid storage status envelope"},
        [](JsonReader& reader, std::string_view key, StorageStatus& status) {
            if (key == "requestId") {
                reader.read_string_into(status.requestId);
            } else if (key == "retentionDays") {
                status.retentionDays = reader.read_unsigned<std::uint32_t>();
            } else if (key == "databaseBytes") {
                status.databaseBytes = reader.read_unsigned();
            } else if (key == "cacheBytes") {
                status.cacheBytes = reader.read_unsigned();
            } else if (key == "errorCode") {
                reader.read_string_into(status.errorCode);
            } else if (key == "errorMessage") {
                reader.read_string_into(status.errorMessage);
            } else if (key == "salvage") {
                read_salvage(reader, status);
            } else {
                reader.skip_value();
            }
        },
        [](const StorageStatus& status) { return !status.requestId.empty(); });
}

}  // namespace vantrel::client
