// A WfpApi that models the filtering engine in memory: it records every call and what
// each call passed, keeps transactions and dynamic sessions, tracks the memory it hands
// out, and can fail any call.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "agent/policy/wfp_api.h"

namespace vantrel::testing {

struct RecordedSession {
    bool has_record = false;  // false: opened without a session record
    std::wstring name;
    std::wstring description;
    UINT32 flags = 0;
    UINT32 wait_timeout = 0;
    bool local = false;  // no server name
    UINT32 authn_service = 0;
    bool has_identity = false;
};

struct RecordedProvider {
    GUID key{};
    std::wstring name;
    std::wstring description;
    UINT32 flags = 0;
    UINT32 data_size = 0;
    bool has_service = false;
    HANDLE owner = nullptr;
};

struct RecordedSublayer {
    GUID key{};
    std::wstring name;
    std::wstring description;
    UINT16 flags = 0;
    std::optional<GUID> provider;
    UINT32 data_size = 0;
    UINT16 weight = 0;
    HANDLE owner = nullptr;
};

struct RecordedCondition {
    GUID field{};
    FWP_MATCH_TYPE match = FWP_MATCH_EQUAL;
    FWP_DATA_TYPE type = FWP_EMPTY;
    UINT32 uint32 = 0;                // FWP_UINT32
    std::vector<std::uint8_t> bytes;  // FWP_BYTE_BLOB_TYPE and FWP_BYTE_ARRAY16_TYPE
};

struct RecordedFilter {
    UINT64 id = 0;
    GUID key{};
    std::wstring name;
    std::wstring description;
    UINT32 flags = 0;
    std::optional<GUID> provider;
    GUID layer{};
    GUID sublayer{};
    FWP_DATA_TYPE weight_type = FWP_EMPTY;
    UINT8 weight = 0;
    std::vector<RecordedCondition> conditions;
    FWP_ACTION_TYPE action = 0;
    UINT64 raw_context = 0;
    HANDLE owner = nullptr;
};

// Owned by one test, used on its thread only.
class RecordingWfpApi final : public WfpApi {
public:
    RecordingWfpApi() = default;
    ~RecordingWfpApi() override;  // frees whatever the code under test leaked

    // The `occurrence`-th call from now (1: the next) of the method named `call` returns
    // `code` and does nothing else.
    void fail(const std::string& call, DWORD code, int occurrence = 1);

    // The application id the fake gives an image: the bytes of its UTF-16 units.
    static std::vector<std::uint8_t> app_id_of(const std::wstring& path);

    // Installs `count` committed filters of `provider` on `layer`, as another program would.
    void install_filters(const GUID& provider, const GUID& layer, int count);

    std::size_t open_engines() const { return sessions_.size(); }
    std::size_t outstanding_memory() const { return memory_.size(); }
    std::size_t open_enumerations() const { return enumerations_.size(); }
    int count(const std::string& call) const;

    // Method names in call order.
    std::vector<std::string> calls;
    std::vector<RecordedSession> opened_sessions;
    std::optional<RecordedProvider> provider;  // committed
    std::optional<RecordedSublayer> sublayer;  // committed
    std::map<UINT64, RecordedFilter> filters;  // committed, by id

    DWORD engine_open(const wchar_t* server_name, UINT32 authn_service, SEC_WINNT_AUTH_IDENTITY_W* auth_identity,
                      const FWPM_SESSION0* session, HANDLE* engine) override;
    DWORD engine_close(HANDLE engine) override;
    DWORD transaction_begin(HANDLE engine, UINT32 flags) override;
    DWORD transaction_commit(HANDLE engine) override;
    DWORD transaction_abort(HANDLE engine) override;
    DWORD provider_add(HANDLE engine, const FWPM_PROVIDER0* provider, PSECURITY_DESCRIPTOR sd) override;
    DWORD sublayer_add(HANDLE engine, const FWPM_SUBLAYER0* sublayer, PSECURITY_DESCRIPTOR sd) override;
    DWORD filter_add(HANDLE engine, const FWPM_FILTER0* filter, PSECURITY_DESCRIPTOR sd, UINT64* id) override;
    DWORD filter_delete_by_id(HANDLE engine, UINT64 id) override;
    DWORD get_app_id_from_file_name(const wchar_t* file_name, FWP_BYTE_BLOB** app_id) override;
    void free_memory(void** memory) override;
    DWORD provider_get_by_key(HANDLE engine, const GUID* key, FWPM_PROVIDER0** provider) override;
    DWORD sublayer_get_by_key(HANDLE engine, const GUID* key, FWPM_SUBLAYER0** sublayer) override;
    DWORD filter_create_enum_handle(HANDLE engine, const FWPM_FILTER_ENUM_TEMPLATE0* enum_template,
                                    HANDLE* enum_handle) override;
    DWORD filter_enum(HANDLE engine, HANDLE enum_handle, UINT32 requested, FWPM_FILTER0*** entries,
                      UINT32* returned) override;
    DWORD filter_destroy_enum_handle(HANDLE engine, HANDLE enum_handle) override;

private:
    struct Transaction {
        std::optional<RecordedProvider> provider;
        std::optional<RecordedSublayer> sublayer;
        std::vector<RecordedFilter> added;
        std::vector<UINT64> deleted;
    };
    struct Session {
        bool dynamic = false;
        std::optional<Transaction> transaction;
    };

    // Records the call; returns the injected failure for it, or 0.
    DWORD enter(const std::string& call);
    Session& session(HANDLE engine);
    void commit(HANDLE owner, Transaction& transaction);
    template <typename T>
    T* track(T* memory, std::function<void()> release);

    std::map<std::string, std::map<int, DWORD>> failures_;
    std::map<std::string, int> counts_;
    std::map<HANDLE, Session> sessions_;
    std::map<HANDLE, std::deque<UINT64>> enumerations_;
    std::map<void*, std::function<void()>> memory_;
    std::uintptr_t next_handle_ = 0x1000;
    UINT64 next_filter_id_ = 100;
};

}  // namespace vantrel::testing

// Readable GUIDs in test failures.
void PrintTo(const GUID& guid, std::ostream* out);
