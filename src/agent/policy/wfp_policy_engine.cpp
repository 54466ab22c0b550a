#include "agent/policy/wfp_policy_engine.h"

#include <algorithm>
#include <span>

#include "agent/policy/policy_image_path.h"
#include "agent/policy/wfp_filter_key.h"
#include "compat/win32_compat.h"

namespace vantrel {

namespace {

constexpr GUID provider_key = {0x5a8a6f50, 0xd75f, 0x4a54, {0xa7, 0x6c, 0x6a, 0xb7, 0x94, 0x25, 0x5e, 0x31}};
constexpr GUID sublayer_key = {0x736ee8f8, 0x2e7a, 0x49dd, {0xaf, 0x31, 0x51, 0x04, 0x5e, 0xef, 0x74, 0x8c}};
constexpr UINT16 sublayer_weight = 0x6FFF;
constexpr UINT8 filter_weight = 15;

constexpr std::size_t max_image_paths = 64;
constexpr std::size_t max_image_path_units = 32768;
constexpr UINT32 enum_batch = 256;

constexpr DWORD filter_not_found = static_cast<DWORD>(FWP_E_FILTER_NOT_FOUND);
constexpr DWORD provider_not_found = static_cast<DWORD>(FWP_E_PROVIDER_NOT_FOUND);
constexpr DWORD sublayer_not_found = static_cast<DWORD>(FWP_E_SUBLAYER_NOT_FOUND);

struct Layer {
    GUID key;
    std::uint8_t family;
};

// In the order filters are added.
constexpr std::array<Layer, 4> layers = {{{FWPM_LAYER_ALE_AUTH_CONNECT_V4, 4},
                                          {FWPM_LAYER_ALE_AUTH_RECV_ACCEPT_V4, 4},
                                          {FWPM_LAYER_ALE_AUTH_CONNECT_V6, 6},
                                          {FWPM_LAYER_ALE_AUTH_RECV_ACCEPT_V6, 6}}};

std::span<const Layer> layers_for(const std::optional<WfpTarget>& target) {
    if (!target) {
        return layers;
    }
    return std::span<const Layer>(layers).subspan(target->family == 4 ? 0 : 2, 2);
}

WfpEngineResult failure(DWORD code, WfpStage stage) {
    return {false, code, 0, stage};
}

bool is_valid(const WfpPolicyRequest& request) {
    const auto valid_path = [](const std::wstring& path) {
        return path.size() <= max_image_path_units && is_local_drive_path(path);
    };
    return !request.policy_id.empty() && request.policy_id.size() <= max_policy_id_bytes &&
           !request.image_paths.empty() && request.image_paths.size() <= max_image_paths &&
           std::ranges::all_of(request.image_paths, valid_path) &&
           (!request.target || request.target->family == 4 || request.target->family == 6);
}

// The two texts WFP shows for a filter; the filter record points into them.
struct FilterTexts {
    std::wstring name;
    std::wstring description;
};

FilterTexts filter_texts(std::string_view policy_id, const std::wstring& image_path) {
    FilterTexts texts{L"Vantrel block ", L"Managed by Vantrel for " + image_path};
    for (const char byte : policy_id) {  // ids are ASCII: one unit per byte
        texts.name.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
    }
    return texts;
}

// The conditions of one block filter: the application id, and the remote address when the
// policy names a target. The filter records point into it, so it outlives every filter_add.
class BlockConditions {
public:
    explicit BlockConditions(const std::optional<WfpTarget>& target) : targeted_(target.has_value()) {
        conditions_[0].fieldKey = FWPM_CONDITION_ALE_APP_ID;
        conditions_[0].matchType = FWP_MATCH_EQUAL;
        conditions_[0].conditionValue.type = FWP_BYTE_BLOB_TYPE;
        if (target) {
            const auto& address = target->address;
            remote_v4_ =
                (UINT32{address[0]} << 24) | (UINT32{address[1]} << 16) | (UINT32{address[2]} << 8) | address[3];
            std::ranges::copy(address, remote_v6_.byteArray16);
            conditions_[1].fieldKey = FWPM_CONDITION_IP_REMOTE_ADDRESS;
            conditions_[1].matchType = FWP_MATCH_EQUAL;
        }
    }
    BlockConditions(const BlockConditions&) = delete;
    BlockConditions& operator=(const BlockConditions&) = delete;

    void set_application(FWP_BYTE_BLOB* app_id) { conditions_[0].conditionValue.byteBlob = app_id; }

    // A block filter of the agent's provider and sublayer on the layer, with these conditions.
    FWPM_FILTER0 block_filter(const Layer& layer) {
        if (layer.family == 4) {
            conditions_[1].conditionValue.type = FWP_UINT32;
            conditions_[1].conditionValue.uint32 = remote_v4_;
        } else {
            conditions_[1].conditionValue.type = FWP_BYTE_ARRAY16_TYPE;
            conditions_[1].conditionValue.byteArray16 = &remote_v6_;
        }
        FWPM_FILTER0 filter{};
        filter.flags = FWPM_FILTER_FLAG_CLEAR_ACTION_RIGHT;
        filter.providerKey = &provider_key_;
        filter.layerKey = layer.key;
        filter.subLayerKey = sublayer_key;
        filter.weight.type = FWP_UINT8;
        filter.weight.uint8 = filter_weight;
        filter.numFilterConditions = targeted_ ? 2 : 1;
        filter.filterCondition = conditions_;
        filter.action.type = FWP_ACTION_BLOCK;
        return filter;
    }

private:
    bool targeted_;
    GUID provider_key_ = provider_key;  // the records want a mutable key
    FWPM_FILTER_CONDITION0 conditions_[2]{};
    UINT32 remote_v4_ = 0;  // host order, as WFP compares IPv4 addresses
    FWP_BYTE_ARRAY16 remote_v6_{};
};

}  // namespace

WfpPolicyEngine::WfpPolicyEngine(WfpApi& api) : api_(api), engine_(api) {}

WfpPolicyEngine::~WfpPolicyEngine() {
    close();
}

WfpEngineResult WfpPolicyEngine::open() {
    std::lock_guard lock(mutex_);
    if (engine_) {
        return {true, 0, 0, WfpStage::none};
    }

    wchar_t session_name[] = L"Vantrel network management";
    wchar_t session_description[] = L"Temporary network controls owned by Vantrel";
    FWPM_SESSION0 session{};
    session.displayData.name = session_name;
    session.displayData.description = session_description;
    session.flags = FWPM_SESSION_FLAG_DYNAMIC;
    DWORD code = api_.engine_open(nullptr, RPC_C_AUTHN_WINNT, nullptr, &session, engine_.put());
    if (code != ERROR_SUCCESS) {
        return failure(code, WfpStage::session);
    }

    const HANDLE engine = engine_.get();
    code = api_.transaction_begin(engine, 0);
    if (code != ERROR_SUCCESS) {
        api_.transaction_abort(engine);
        engine_.reset();
        return failure(code, WfpStage::transaction);
    }

    GUID provider_key_value = provider_key;  // the records want a mutable key
    wchar_t provider_name[] = L"Vantrel";
    wchar_t provider_description[] = L"Vantrel user-requested network controls";
    FWPM_PROVIDER0 provider{};
    provider.providerKey = provider_key_value;
    provider.displayData.name = provider_name;
    provider.displayData.description = provider_description;

    wchar_t sublayer_name[] = L"Vantrel network controls";
    wchar_t sublayer_description[] = L"Explicit and reversible Vantrel block policies";
    FWPM_SUBLAYER0 sublayer{};
    sublayer.subLayerKey = sublayer_key;
    sublayer.displayData.name = sublayer_name;
    sublayer.displayData.description = sublayer_description;
    sublayer.providerKey = &provider_key_value;
    sublayer.weight = sublayer_weight;

    code = api_.provider_add(engine, &provider, nullptr);
    if (code == ERROR_SUCCESS) {
        code = api_.sublayer_add(engine, &sublayer, nullptr);
    }
    if (code != ERROR_SUCCESS) {
        api_.transaction_abort(engine);
    } else {
        code = api_.transaction_commit(engine);
    }
    if (code != ERROR_SUCCESS) {
        engine_.reset();
        return failure(code, WfpStage::objects);
    }
    return {true, 0, 0, WfpStage::none};
}

bool WfpPolicyEngine::is_open() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(engine_);
}

WfpEngineResult WfpPolicyEngine::apply(const WfpPolicyRequest& request) {
    std::lock_guard lock(mutex_);
    if (!engine_) {
        return failure(ERROR_INVALID_HANDLE, WfpStage::session);
    }
    if (!is_valid(request)) {
        return failure(ERROR_INVALID_PARAMETER, WfpStage::identity);
    }
    const HANDLE engine = engine_.get();
    if (const DWORD code = api_.transaction_begin(engine, 0); code != ERROR_SUCCESS) {
        return failure(code, WfpStage::transaction);
    }
    std::vector<std::uint64_t> added;
    WfpEngineResult written = replace_filters(engine, request, added);
    if (!written.filters_active) {
        api_.transaction_abort(engine);
        return written;
    }
    if (const DWORD code = api_.transaction_commit(engine); code != ERROR_SUCCESS) {
        return failure(code, WfpStage::transaction);  // the platform has already rolled the transaction back
    }
    const auto count = static_cast<std::uint32_t>(added.size());
    filter_ids_.insert_or_assign(request.policy_id, std::move(added));
    return {true, 0, count, WfpStage::none};
}

WfpEngineResult WfpPolicyEngine::replace_filters(HANDLE engine, const WfpPolicyRequest& request,
                                                 std::vector<std::uint64_t>& added) {
    if (const auto recorded = filter_ids_.find(request.policy_id); recorded != filter_ids_.end()) {
        if (const DWORD code = delete_filters(engine, recorded->second); code != ERROR_SUCCESS) {
            return failure(code, WfpStage::objects);
        }
    }
    BlockConditions conditions(request.target);
    for (const std::wstring& image_path : request.image_paths) {
        WfpMemory<FWP_BYTE_BLOB> app_id(api_);
        if (const DWORD code = api_.get_app_id_from_file_name(image_path.c_str(), app_id.put());
            code != ERROR_SUCCESS) {
            return failure(code, WfpStage::identity);
        }
        conditions.set_application(app_id.get());
        FilterTexts texts = filter_texts(request.policy_id, image_path);
        for (const Layer& layer : layers_for(request.target)) {
            FWPM_FILTER0 filter = conditions.block_filter(layer);
            filter.filterKey = wfp_filter_key(request.policy_id, image_path, layer.key);
            filter.displayData.name = texts.name.data();
            filter.displayData.description = texts.description.data();
            UINT64 id = 0;
            if (const DWORD code = api_.filter_add(engine, &filter, nullptr, &id); code != ERROR_SUCCESS) {
                return failure(code, WfpStage::objects);
            }
            added.push_back(id);
        }
    }
    return {true, 0, static_cast<std::uint32_t>(added.size()), WfpStage::none};
}

DWORD WfpPolicyEngine::delete_filters(HANDLE engine, const std::vector<std::uint64_t>& ids) {
    for (const std::uint64_t id : ids) {
        const DWORD code = api_.filter_delete_by_id(engine, id);
        if (code != ERROR_SUCCESS && code != filter_not_found) {  // someone else may have deleted it
            return code;
        }
    }
    return ERROR_SUCCESS;
}

WfpEngineResult WfpPolicyEngine::remove(std::string_view policy_id) {
    std::lock_guard lock(mutex_);
    if (!engine_) {
        return failure(ERROR_INVALID_HANDLE, WfpStage::session);
    }
    const auto recorded = filter_ids_.find(policy_id);
    if (recorded == filter_ids_.end()) {
        return {false, 0, 0, WfpStage::none};
    }
    const HANDLE engine = engine_.get();
    const auto remaining = static_cast<std::uint32_t>(recorded->second.size());
    DWORD code = api_.transaction_begin(engine, 0);
    if (code != ERROR_SUCCESS) {
        return {true, code, remaining, WfpStage::transaction};
    }
    code = delete_filters(engine, recorded->second);
    if (code != ERROR_SUCCESS) {
        api_.transaction_abort(engine);
        return {true, code, remaining, WfpStage::objects};
    }
    code = api_.transaction_commit(engine);
    if (code != ERROR_SUCCESS) {
        return {true, code, remaining, WfpStage::transaction};
    }
    filter_ids_.erase(recorded);
    return {false, 0, 0, WfpStage::none};
}

void WfpPolicyEngine::close() {
    std::lock_guard lock(mutex_);
    engine_.reset();
    filter_ids_.clear();
}

WfpFilterInspection inspect_policy_filters(WfpApi& api) {
    WfpFilterInspection inspection;
    WfpEngineHandle engine(api);
    // No session record: an ordinary session, which must not take the agent's objects along
    // when it closes.
    const DWORD opened = api.engine_open(nullptr, RPC_C_AUTHN_WINNT, nullptr, nullptr, engine.put());
    if (opened != ERROR_SUCCESS) {
        inspection.error_code = opened;
        return inspection;
    }
    inspection.engine_opened = true;
    const auto note = [&](DWORD code) {
        if (inspection.error_code == 0) {
            inspection.error_code = code;
        }
    };

    {
        WfpMemory<FWPM_PROVIDER0> provider(api);
        const DWORD code = api.provider_get_by_key(engine.get(), &provider_key, provider.put());
        inspection.provider_present = code == ERROR_SUCCESS;
        if (code != ERROR_SUCCESS && code != provider_not_found) {
            note(code);
        }
    }
    {
        WfpMemory<FWPM_SUBLAYER0> sublayer(api);
        const DWORD code = api.sublayer_get_by_key(engine.get(), &sublayer_key, sublayer.put());
        inspection.sublayer_present = code == ERROR_SUCCESS;
        if (code != ERROR_SUCCESS && code != sublayer_not_found) {
            note(code);
        }
    }
    if (!inspection.provider_present) {
        return inspection;
    }

    for (const Layer& layer : layers) {
        GUID provider_key_value = provider_key;
        FWPM_FILTER_ENUM_TEMPLATE0 filter_template{};
        filter_template.providerKey = &provider_key_value;
        filter_template.layerKey = layer.key;
        filter_template.enumType = FWP_FILTER_ENUM_FULLY_CONTAINED;
        filter_template.actionMask = 0xFFFFFFFF;
        WfpFilterEnumHandle enumeration(api, engine.get());
        const DWORD created = api.filter_create_enum_handle(engine.get(), &filter_template, enumeration.put());
        if (created != ERROR_SUCCESS) {
            note(created);
            continue;
        }
        for (;;) {
            WfpMemory<FWPM_FILTER0*> entries(api);
            UINT32 returned = 0;
            const DWORD code = api.filter_enum(engine.get(), enumeration.get(), enum_batch, entries.put(), &returned);
            if (code != ERROR_SUCCESS) {
                note(code);
                break;
            }
            inspection.filter_count += returned;
            if (returned < enum_batch) {
                break;
            }
        }
    }
    return inspection;
}

}  // namespace vantrel
