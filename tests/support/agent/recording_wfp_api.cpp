#include "support/agent/recording_wfp_api.h"

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

namespace vantrel::testing {

namespace {

std::wstring text_or_empty(const wchar_t* text) {
    return text == nullptr ? std::wstring() : std::wstring(text);
}

RecordedCondition record_condition(const FWPM_FILTER_CONDITION0& condition) {
    const FWP_CONDITION_VALUE0& value = condition.conditionValue;
    RecordedCondition recorded;
    recorded.field = condition.fieldKey;
    recorded.match = condition.matchType;
    recorded.type = value.type;
    if (value.type == FWP_UINT32) {
        recorded.uint32 = value.uint32;
    } else if (value.type == FWP_BYTE_BLOB_TYPE && value.byteBlob != nullptr) {
        recorded.bytes.assign(value.byteBlob->data, value.byteBlob->data + value.byteBlob->size);
    } else if (value.type == FWP_BYTE_ARRAY16_TYPE && value.byteArray16 != nullptr) {
        recorded.bytes.assign(std::begin(value.byteArray16->byteArray16), std::end(value.byteArray16->byteArray16));
    }
    return recorded;
}

// An application id as FwpmGetAppIdFromFileName0 hands it out: one block, freed at once.
struct AppIdBlock {
    FWP_BYTE_BLOB blob;  // first, so the block and the blob share an address
    std::vector<std::uint8_t> bytes;
};

}  // namespace

RecordingWfpApi::~RecordingWfpApi() {
    for (auto& [memory, release] : memory_) {
        release();
    }
}

void RecordingWfpApi::fail(const std::string& call, DWORD code, int occurrence) {
    failures_[call][counts_[call] + occurrence] = code;
}

std::vector<std::uint8_t> RecordingWfpApi::app_id_of(const std::wstring& path) {
    std::vector<std::uint8_t> bytes;
    for (const wchar_t unit : path) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

void RecordingWfpApi::install_filters(const GUID& provider_key, const GUID& layer, int count) {
    for (int i = 0; i < count; ++i) {
        RecordedFilter filter;
        filter.id = next_filter_id_++;
        filter.provider = provider_key;
        filter.layer = layer;
        filters.emplace(filter.id, filter);
    }
}

int RecordingWfpApi::count(const std::string& call) const {
    return static_cast<int>(std::ranges::count(calls, call));
}

DWORD RecordingWfpApi::enter(const std::string& call) {
    calls.push_back(call);
    const int occurrence = ++counts_[call];
    const auto planned = failures_.find(call);
    if (planned == failures_.end()) {
        return ERROR_SUCCESS;
    }
    const auto failure = planned->second.find(occurrence);
    return failure == planned->second.end() ? ERROR_SUCCESS : failure->second;
}

RecordingWfpApi::Session& RecordingWfpApi::session(HANDLE engine) {
    const auto found = sessions_.find(engine);
    if (found == sessions_.end()) {
        ADD_FAILURE() << "call on an engine handle that is not open";
        static Session closed;
        return closed;
    }
    return found->second;
}

template <typename T>
T* RecordingWfpApi::track(T* memory, std::function<void()> release) {
    memory_.emplace(memory, std::move(release));
    return memory;
}

void RecordingWfpApi::commit(HANDLE owner, Transaction& transaction) {
    if (transaction.provider) {
        provider = transaction.provider;
        provider->owner = owner;
    }
    if (transaction.sublayer) {
        sublayer = transaction.sublayer;
        sublayer->owner = owner;
    }
    for (const UINT64 id : transaction.deleted) {
        filters.erase(id);
    }
    for (RecordedFilter& filter : transaction.added) {
        filter.owner = owner;
        filters.emplace(filter.id, filter);
    }
}

DWORD RecordingWfpApi::engine_open(const wchar_t* server_name, UINT32 authn_service,
                                   SEC_WINNT_AUTH_IDENTITY_W* auth_identity, const FWPM_SESSION0* session_record,
                                   HANDLE* engine) {
    if (const DWORD code = enter("engine_open")) {
        return code;
    }
    RecordedSession recorded;
    recorded.local = server_name == nullptr;
    recorded.authn_service = authn_service;
    recorded.has_identity = auth_identity != nullptr;
    if (session_record != nullptr) {
        recorded.has_record = true;
        recorded.name = text_or_empty(session_record->displayData.name);
        recorded.description = text_or_empty(session_record->displayData.description);
        recorded.flags = session_record->flags;
        recorded.wait_timeout = session_record->txnWaitTimeoutInMSec;
    }
    opened_sessions.push_back(recorded);
    *engine = reinterpret_cast<HANDLE>(next_handle_++);
    sessions_[*engine].dynamic = recorded.has_record && (recorded.flags & 1) != 0;
    return ERROR_SUCCESS;
}

DWORD RecordingWfpApi::engine_close(HANDLE engine) {
    if (const DWORD code = enter("engine_close")) {
        return code;
    }
    const auto found = sessions_.find(engine);
    if (found == sessions_.end()) {
        ADD_FAILURE() << "closing an engine handle that is not open";
        return ERROR_INVALID_HANDLE;
    }
    if (found->second.dynamic) {  // the platform deletes what a dynamic session added
        std::erase_if(filters, [&](const auto& entry) { return entry.second.owner == engine; });
        if (provider && provider->owner == engine) {
            provider.reset();
        }
        if (sublayer && sublayer->owner == engine) {
            sublayer.reset();
        }
    }
    sessions_.erase(found);
    return ERROR_SUCCESS;
}

DWORD RecordingWfpApi::transaction_begin(HANDLE engine, UINT32 flags) {
    if (const DWORD code = enter("transaction_begin")) {
        return code;
    }
    EXPECT_EQ(flags, 0u);
    Session& target = session(engine);
    EXPECT_FALSE(target.transaction) << "nested transaction";
    target.transaction.emplace();
    return ERROR_SUCCESS;
}

DWORD RecordingWfpApi::transaction_commit(HANDLE engine) {
    Session& target = session(engine);
    if (const DWORD code = enter("transaction_commit")) {
        target.transaction.reset();  // a failed commit rolls everything back
        return code;
    }
    if (!target.transaction) {
        return static_cast<DWORD>(FWP_E_NO_TXN_IN_PROGRESS);
    }
    commit(engine, *target.transaction);
    target.transaction.reset();
    return ERROR_SUCCESS;
}

DWORD RecordingWfpApi::transaction_abort(HANDLE engine) {
    if (const DWORD code = enter("transaction_abort")) {
        return code;
    }
    Session& target = session(engine);
    if (!target.transaction) {
        return static_cast<DWORD>(FWP_E_NO_TXN_IN_PROGRESS);
    }
    target.transaction.reset();
    return ERROR_SUCCESS;
}

DWORD RecordingWfpApi::provider_add(HANDLE engine, const FWPM_PROVIDER0* added, PSECURITY_DESCRIPTOR sd) {
    if (const DWORD code = enter("provider_add")) {
        return code;
    }
    EXPECT_EQ(sd, nullptr);
    Session& target = session(engine);
    EXPECT_TRUE(target.transaction);
    if (target.transaction) {
        RecordedProvider recorded;
        recorded.key = added->providerKey;
        recorded.name = text_or_empty(added->displayData.name);
        recorded.description = text_or_empty(added->displayData.description);
        recorded.flags = added->flags;
        recorded.data_size = added->providerData.size;
        recorded.has_service = added->serviceName != nullptr;
        target.transaction->provider = recorded;
    }
    return ERROR_SUCCESS;
}

DWORD RecordingWfpApi::sublayer_add(HANDLE engine, const FWPM_SUBLAYER0* added, PSECURITY_DESCRIPTOR sd) {
    if (const DWORD code = enter("sublayer_add")) {
        return code;
    }
    EXPECT_EQ(sd, nullptr);
    Session& target = session(engine);
    EXPECT_TRUE(target.transaction);
    if (target.transaction) {
        RecordedSublayer recorded;
        recorded.key = added->subLayerKey;
        recorded.name = text_or_empty(added->displayData.name);
        recorded.description = text_or_empty(added->displayData.description);
        recorded.flags = added->flags;
        if (added->providerKey != nullptr) {
            recorded.provider = *added->providerKey;
        }
        recorded.data_size = added->providerData.size;
        recorded.weight = added->weight;
        target.transaction->sublayer = recorded;
    }
    return ERROR_SUCCESS;
}

DWORD RecordingWfpApi::filter_add(HANDLE engine, const FWPM_FILTER0* added, PSECURITY_DESCRIPTOR sd, UINT64* id) {
    if (const DWORD code = enter("filter_add")) {
        return code;
    }
    EXPECT_EQ(sd, nullptr);
    RecordedFilter recorded;
    recorded.id = next_filter_id_++;
    recorded.key = added->filterKey;
    recorded.name = text_or_empty(added->displayData.name);
    recorded.description = text_or_empty(added->displayData.description);
    recorded.flags = added->flags;
    if (added->providerKey != nullptr) {
        recorded.provider = *added->providerKey;
    }
    recorded.layer = added->layerKey;
    recorded.sublayer = added->subLayerKey;
    recorded.weight_type = added->weight.type;
    recorded.weight = added->weight.type == FWP_UINT8 ? added->weight.uint8 : 0;
    for (UINT32 i = 0; i < added->numFilterConditions; ++i) {
        recorded.conditions.push_back(record_condition(added->filterCondition[i]));
    }
    recorded.action = added->action.type;
    recorded.raw_context = added->rawContext;
    Session& target = session(engine);
    EXPECT_TRUE(target.transaction);
    if (target.transaction) {
        target.transaction->added.push_back(recorded);
    }
    *id = recorded.id;
    return ERROR_SUCCESS;
}

DWORD RecordingWfpApi::filter_delete_by_id(HANDLE engine, UINT64 id) {
    if (const DWORD code = enter("filter_delete_by_id")) {
        return code;
    }
    Session& target = session(engine);
    EXPECT_TRUE(target.transaction);
    if (!filters.contains(id) || !target.transaction || std::ranges::count(target.transaction->deleted, id) != 0) {
        return static_cast<DWORD>(FWP_E_FILTER_NOT_FOUND);
    }
    target.transaction->deleted.push_back(id);
    return ERROR_SUCCESS;
}

DWORD RecordingWfpApi::get_app_id_from_file_name(const wchar_t* file_name, FWP_BYTE_BLOB** app_id) {
    if (const DWORD code = enter("get_app_id_from_file_name")) {
        return code;
    }
    auto* block = new AppIdBlock{{}, app_id_of(file_name)};
    block->blob.size = static_cast<UINT32>(block->bytes.size());
    block->blob.data = block->bytes.data();
    *app_id = track(&block->blob, [block] { delete block; });
    return ERROR_SUCCESS;
}

void RecordingWfpApi::free_memory(void** memory) {
    calls.push_back("free_memory");
    if (*memory == nullptr) {
        return;
    }
    const auto found = memory_.find(*memory);
    if (found == memory_.end()) {
        ADD_FAILURE() << "freeing memory the fake did not hand out";
    } else {
        found->second();
        memory_.erase(found);
    }
    *memory = nullptr;
}

DWORD RecordingWfpApi::provider_get_by_key(HANDLE engine, const GUID* key, FWPM_PROVIDER0** found) {
    if (const DWORD code = enter("provider_get_by_key")) {
        return code;
    }
    session(engine);
    if (!provider || provider->key != *key) {
        return static_cast<DWORD>(FWP_E_PROVIDER_NOT_FOUND);
    }
    auto* copy = new FWPM_PROVIDER0{};
    copy->providerKey = provider->key;
    *found = track(copy, [copy] { delete copy; });
    return ERROR_SUCCESS;
}

DWORD RecordingWfpApi::sublayer_get_by_key(HANDLE engine, const GUID* key, FWPM_SUBLAYER0** found) {
    if (const DWORD code = enter("sublayer_get_by_key")) {
        return code;
    }
    session(engine);
    if (!sublayer || sublayer->key != *key) {
        return static_cast<DWORD>(FWP_E_SUBLAYER_NOT_FOUND);
    }
    auto* copy = new FWPM_SUBLAYER0{};
    copy->subLayerKey = sublayer->key;
    *found = track(copy, [copy] { delete copy; });
    return ERROR_SUCCESS;
}

DWORD RecordingWfpApi::filter_create_enum_handle(HANDLE engine, const FWPM_FILTER_ENUM_TEMPLATE0* enum_template,
                                                 HANDLE* enum_handle) {
    if (const DWORD code = enter("filter_create_enum_handle")) {
        return code;
    }
    session(engine);
    EXPECT_EQ(enum_template->enumType, FWP_FILTER_ENUM_FULLY_CONTAINED);
    EXPECT_EQ(enum_template->flags, 0u);
    EXPECT_EQ(enum_template->numFilterConditions, 0u);
    EXPECT_EQ(enum_template->actionMask, 0xFFFFFFFFu);
    std::deque<UINT64> matching;
    for (const auto& [id, filter] : filters) {
        const bool same_provider = enum_template->providerKey == nullptr ||
                                   (filter.provider && *filter.provider == *enum_template->providerKey);
        if (same_provider && filter.layer == enum_template->layerKey) {
            matching.push_back(id);
        }
    }
    *enum_handle = reinterpret_cast<HANDLE>(next_handle_++);
    enumerations_.emplace(*enum_handle, std::move(matching));
    return ERROR_SUCCESS;
}

DWORD RecordingWfpApi::filter_enum(HANDLE engine, HANDLE enum_handle, UINT32 requested, FWPM_FILTER0*** entries,
                                   UINT32* returned) {
    if (const DWORD code = enter("filter_enum")) {
        return code;
    }
    session(engine);
    std::deque<UINT64>& remaining = enumerations_.at(enum_handle);
    const auto count = static_cast<UINT32>(std::min<std::size_t>(requested, remaining.size()));
    remaining.erase(remaining.begin(), remaining.begin() + count);
    static FWPM_FILTER0 entry{};  // the engine counts entries and never reads them
    auto* array = new FWPM_FILTER0*[count == 0 ? 1 : count];
    std::fill_n(array, count, &entry);
    *entries = track(array, [array] { delete[] array; });
    *returned = count;
    return ERROR_SUCCESS;
}

DWORD RecordingWfpApi::filter_destroy_enum_handle(HANDLE engine, HANDLE enum_handle) {
    if (const DWORD code = enter("filter_destroy_enum_handle")) {
        return code;
    }
    session(engine);
    EXPECT_EQ(enumerations_.erase(enum_handle), 1u);
    return ERROR_SUCCESS;
}

}  // namespace vantrel::testing

void PrintTo(const GUID& guid, std::ostream* out) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    *out << text;
}
