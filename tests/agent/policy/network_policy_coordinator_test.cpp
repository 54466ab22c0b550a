#include "agent/policy/network_policy_coordinator.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "agent/store/history_store.h"
#include "agent/store/policies/network_policy_journal.h"
#include "agent/store/policies/network_policy_store.h"
#include "agent/store/sqlite/database_location.h"
#include "agent/store/sqlite/store_error.h"
#include "base/unique_handle.h"
#include "base/win32_error.h"
#include "compat/win32_compat.h"
#include "support/agent/agent_log_file.h"
#include "support/agent/fake_image_path_resolver.h"
#include "support/agent/held_file.h"
#include "support/agent/other_program_locks.h"
#include "support/agent/recording_wfp_api.h"
#include "support/temporary_folder.h"

namespace vantrel {

void PrintTo(const PolicyOperationResult& result, std::ostream* out) {
    *out << "{policy " << (result.policy ? result.policy->policy_id : "none") << ", code \"" << result.error_code
         << "\", message \"" << result.error_message << "\", retryable " << result.retryable << "}";
}

namespace {

namespace texts = policy_error_texts;
using testing::RecordingWfpApi;

constexpr std::uint64_t start_utc_100ns = 133500000000000000;  // 2024
constexpr std::uint32_t invalid_parameter = 87;

NetworkPolicyDefinition definition(std::string id, std::vector<std::string> paths) {
    NetworkPolicyDefinition result;
    result.policy_id = std::move(id);
    result.scope = PolicyScope::application;
    result.application_key = "file:" + paths.front();
    result.image_paths = std::move(paths);
    return result;
}

NetworkPolicyDefinition target_definition(std::string id, std::string path, std::uint8_t family,
                                          std::vector<std::uint8_t> address) {
    NetworkPolicyDefinition result = definition(std::move(id), {std::move(path)});
    result.scope = PolicyScope::target;
    result.target_family = family;
    result.target_address = std::move(address);
    return result;
}

std::string app_path(std::string_view name) {
    std::string path = "c:\\apps\\";
    path.append(name).append(".exe");
    return path;
}

PolicyOperationResult success(std::string id) {
    NetworkPolicy policy;
    policy.policy_id = std::move(id);
    return {policy, "", "", false};
}

// The parts of a result a client acts on.
PolicyOperationResult outcome(const PolicyOperationResult& result) {
    PolicyOperationResult reduced = result;
    if (reduced.policy) {
        NetworkPolicy only_id;
        only_id.policy_id = reduced.policy->policy_id;
        reduced.policy = only_id;
    }
    return reduced;
}

PolicyOperationResult failure(std::optional<std::string> id, std::string_view code, std::string message,
                              bool retryable) {
    PolicyOperationResult result{std::nullopt, std::string(code), std::move(message), retryable};
    if (id) {
        result.policy = NetworkPolicy{};
        result.policy->policy_id = *id;
    }
    return result;
}

PolicyOperationResult refusal(const PolicyErrorText& text) {
    return failure(std::nullopt, text.code, std::string(text.message), false);
}

// The state, error and filter count of a row.
struct Enforcement {
    bool desired;
    EnforcementState state;
    std::uint32_t code;
    std::string message;
    std::uint32_t filters;

    bool operator==(const Enforcement&) const = default;
};

void PrintTo(const Enforcement& e, std::ostream* out) {
    *out << "{desired " << e.desired << ", state " << static_cast<int>(e.state) << ", code " << e.code << ", message \""
         << e.message << "\", filters " << e.filters << "}";
}

Enforcement enforced(std::uint32_t filters) {
    return {true, EnforcementState::enforced, 0, "", filters};
}

Enforcement failed(std::uint32_t code, std::string message = {}) {
    if (message.empty()) {
        message = system_message(code);
    }
    return {true, EnforcementState::failed, code, std::move(message), 0};
}

const Enforcement unavailable{true, EnforcementState::not_enforced, 6, "The WFP management session is unavailable.", 0};
const Enforcement suspended{true, EnforcementState::not_enforced, 0, "", 0};
const Enforcement disabled{false, EnforcementState::not_enforced, 0, "", 0};

// A row as a user could write it with any SQLite tool.
NetworkPolicy planted(std::string id, std::vector<std::string> paths) {
    NetworkPolicy policy;
    policy.policy_id = std::move(id);
    policy.application_key = "file:" + paths.front();
    policy.display_name = "planted";
    policy.desired_state = true;
    policy.created_utc_100ns = start_utc_100ns;
    policy.updated_utc_100ns = start_utc_100ns;
    policy.source_surface = "sqlite";
    policy.enforcement_state = EnforcementState::enforced;
    for (std::string& path : paths) {
        policy.subjects.push_back({0, path, path});
    }
    return policy;
}

// A coordinator on a database in a temporary folder, with a recording WFP engine, a
// resolver that needs no files and a clock the test moves; a second connection to the
// same database reads and plants rows.
class NetworkPolicyCoordinatorTest : public ::testing::Test {
protected:
    NetworkPolicyCoordinator& coordinator() { return *coordinator_; }

    NetworkPolicy row(const std::string& id) {
        const std::optional<NetworkPolicy> policy = rows_.find(id);
        if (!policy) {
            throw std::runtime_error("no row " + id);
        }
        return *policy;
    }

    Enforcement enforcement_of(const std::string& id) {
        const NetworkPolicy policy = row(id);
        return {policy.desired_state, policy.enforcement_state, policy.last_error_code, policy.last_error_message,
                policy.filter_count};
    }

    // The layers of the filters committed for a policy, in filter id order.
    std::vector<GUID> layers_of(const std::string& id) {
        const std::wstring name = L"Vantrel block " + std::wstring(id.begin(), id.end());
        std::vector<GUID> layers;
        for (const auto& [filter_id, filter] : api_.filters) {
            if (filter.name == name) {
                layers.push_back(filter.layer);
            }
        }
        return layers;
    }

    testing::TemporaryFolder folder_;
    std::filesystem::path database_ = folder_.path() / L"vantrel.db";
    RecordingWfpApi api_;
    testing::FakeImagePathResolver resolver_;
    std::uint64_t now_ = start_utc_100ns;
    std::optional<NetworkPolicyCoordinator> coordinator_{std::in_place, database_, api_, resolver_,
                                                         [this] { return now_; }};
    HistoryStore inspection_{database_, StoreOpenMode::reader};
    NetworkPolicyStore rows_{inspection_};
};

TEST_F(NetworkPolicyCoordinatorTest, EnableBlocksEveryImageOnAllFourLayersInOneTransaction) {
    coordinator().restore();
    api_.calls.clear();

    const PolicyOperationResult result =
        coordinator().enable(definition("p1", {"C:\\Apps\\Zed.exe", "c:\\apps\\alpha.exe"}));

    EXPECT_EQ(outcome(result), success("p1"));
    const NetworkPolicy policy = row("p1");
    EXPECT_EQ(result.policy, policy);
    EXPECT_EQ(enforcement_of("p1"), enforced(8));
    EXPECT_EQ(policy.subjects, (std::vector<NetworkPolicySubject>{{0, "c:\\apps\\alpha.exe", "c:\\apps\\alpha.exe"},
                                                                  {0, "c:\\apps\\zed.exe", "c:\\apps\\zed.exe"}}));
    EXPECT_EQ(policy.display_name, "zed");
    EXPECT_EQ(policy.source_surface, "unknown");
    EXPECT_EQ(policy.created_utc_100ns, start_utc_100ns);
    EXPECT_EQ(policy.last_attempt_utc_100ns, start_utc_100ns);
    EXPECT_EQ(api_.count("transaction_begin"), 1);
    EXPECT_EQ(api_.count("transaction_commit"), 1);
    EXPECT_EQ(layers_of("p1"), (std::vector<GUID>{FWPM_LAYER_ALE_AUTH_CONNECT_V4, FWPM_LAYER_ALE_AUTH_RECV_ACCEPT_V4,
                                                  FWPM_LAYER_ALE_AUTH_CONNECT_V6, FWPM_LAYER_ALE_AUTH_RECV_ACCEPT_V6,
                                                  FWPM_LAYER_ALE_AUTH_CONNECT_V4, FWPM_LAYER_ALE_AUTH_RECV_ACCEPT_V4,
                                                  FWPM_LAYER_ALE_AUTH_CONNECT_V6, FWPM_LAYER_ALE_AUTH_RECV_ACCEPT_V6}));
    EXPECT_EQ(coordinator().list(), std::vector<NetworkPolicy>{policy});
}

TEST_F(NetworkPolicyCoordinatorTest, TargetIsBlockedOnTheLayersOfItsFamily) {
    const std::vector<std::uint8_t> v6 = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const std::vector<std::uint8_t> mapped = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 0, 2, 1};
    const std::vector<GUID> v4_layers = {FWPM_LAYER_ALE_AUTH_CONNECT_V4, FWPM_LAYER_ALE_AUTH_RECV_ACCEPT_V4};
    const std::vector<GUID> v6_layers = {FWPM_LAYER_ALE_AUTH_CONNECT_V6, FWPM_LAYER_ALE_AUTH_RECV_ACCEPT_V6};
    struct Case {
        const char* id;
        std::uint8_t family;
        std::vector<std::uint8_t> address;
        std::uint8_t stored_family;
        std::vector<std::uint8_t> stored_address;
        std::vector<GUID> layers;
    };
    const Case cases[] = {
        {"ipv6", 6, v6, 6, v6, v6_layers},
        {"mapped", 6, mapped, 4, {192, 0, 2, 1}, v4_layers},
        {"ipv4", 4, {198, 51, 100, 7}, 4, {198, 51, 100, 7}, v4_layers},
    };
    coordinator().restore();
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(coordinator().enable(target_definition(c.id, app_path(c.id), c.family, c.address))),
                  success(c.id));
        const NetworkPolicy policy = row(c.id);
        EXPECT_EQ(policy.target_family, c.stored_family) << c.id;
        EXPECT_EQ(policy.target_address, c.stored_address) << c.id;
        EXPECT_EQ(policy.filter_count, 2u) << c.id;
        EXPECT_EQ(layers_of(c.id), c.layers) << c.id;
    }
    const auto mapped_filter = std::ranges::find_if(api_.filters, [](const auto& entry) {
        return entry.second.name == L"Vantrel block mapped" && entry.second.layer == FWPM_LAYER_ALE_AUTH_CONNECT_V4;
    });
    ASSERT_NE(mapped_filter, api_.filters.end());
    EXPECT_EQ(mapped_filter->second.conditions.at(1).uint32, 0xC0000201u);
}

TEST_F(NetworkPolicyCoordinatorTest, RefusedDefinitionIsNeitherStoredNorApplied) {
    coordinator().restore();
    const std::pair<NetworkPolicyDefinition, PolicyErrorText> cases[] = {
        {definition("p1", {"C:\\Windows\\System32\\svchost.exe"}), texts::protected_image},
        {definition("p1", {"c:\\apps\\tool.exe", "c:\\windows\\SYSTEM"}), texts::protected_image},
        {definition("p1", {"\\\\server\\share\\tool.exe"}), texts::image_path_not_local},
        {definition("p1", {"tool.exe"}), texts::image_path_not_absolute},
        {definition("p 1", {"c:\\apps\\tool.exe"}), texts::invalid_policy_id},
    };
    for (const auto& [refused, text] : cases) {
        EXPECT_EQ(coordinator().enable(refused), refusal(text));
    }
    EXPECT_TRUE(rows_.list(false).empty());
    EXPECT_TRUE(api_.filters.empty());
}

TEST_F(NetworkPolicyCoordinatorTest, EnablingTheSameImagesAgainReusesTheStoredPolicy) {
    coordinator().restore();
    ASSERT_EQ(outcome(coordinator().enable(definition("first", {"c:\\apps\\a.exe", "c:\\apps\\b.exe"}))),
              success("first"));
    now_ += 1000;

    NetworkPolicyDefinition again = definition("second", {"C:\\Apps\\B.exe", "c:\\apps\\a.exe", "c:\\apps\\A.EXE"});
    again.display_name = "Renamed";
    EXPECT_EQ(outcome(coordinator().enable(again)), success("first"));
    NetworkPolicy policy = row("first");
    EXPECT_EQ(policy.created_utc_100ns, start_utc_100ns);
    EXPECT_EQ(policy.updated_utc_100ns, start_utc_100ns + 1000);
    EXPECT_EQ(policy.display_name, "Renamed");
    EXPECT_EQ(rows_.list(false).size(), 1u);
    EXPECT_EQ(api_.filters.size(), 8u);  // replaced, not added

    ASSERT_EQ(outcome(coordinator().disable("first")), success("first"));
    now_ += 1000;
    EXPECT_EQ(outcome(coordinator().enable(definition("third", {"c:\\apps\\b.exe", "c:\\apps\\a.exe"}))),
              success("first"));
    EXPECT_EQ(enforcement_of("first"), enforced(8));
    EXPECT_EQ(rows_.list(false).size(), 1u);
}

TEST_F(NetworkPolicyCoordinatorTest, IdOfAPolicyForOtherImagesIsRefused) {
    coordinator().restore();
    ASSERT_EQ(outcome(coordinator().enable(definition("p1", {"c:\\apps\\a.exe"}))), success("p1"));
    const NetworkPolicy before = row("p1");
    now_ += 1000;

    EXPECT_EQ(coordinator().enable(definition("p1", {"c:\\apps\\b.exe"})), refusal(texts::policy_id_in_use));
    EXPECT_EQ(coordinator().enable(target_definition("p1", "c:\\apps\\a.exe", 4, {192, 0, 2, 1})),
              refusal(texts::policy_id_in_use));
    EXPECT_EQ(rows_.list(false), std::vector<NetworkPolicy>{before});
}

TEST_F(NetworkPolicyCoordinatorTest, EnableBeforeRestoreStoresThePolicyUntilRestoreAppliesIt) {
    EXPECT_EQ(outcome(coordinator().enable(definition("p1", {"c:\\apps\\a.exe"}))),
              failure("p1", texts::wfp_unavailable.code, std::string(texts::wfp_unavailable.message), true));
    EXPECT_EQ(enforcement_of("p1"), unavailable);
    EXPECT_TRUE(api_.calls.empty());

    coordinator().restore();
    EXPECT_EQ(enforcement_of("p1"), enforced(4));
}

TEST_F(NetworkPolicyCoordinatorTest, EngineFailureIsRecordedAndRetryable) {
    struct Case {
        const char* call;
        DWORD code;
        std::string_view error_code;
    };
    const Case cases[] = {
        {"filter_add", static_cast<DWORD>(FWP_E_ALREADY_EXISTS), policy_error_codes::wfp_apply_failed},
        {"transaction_begin", 5, policy_error_codes::permission_denied},
        {"get_app_id_from_file_name", 2, policy_error_codes::wfp_identity_failed},
        {"transaction_commit", 1722, policy_error_codes::bfe_unavailable},
        {"transaction_commit", static_cast<DWORD>(FWP_E_TXN_ABORTED), policy_error_codes::wfp_transaction_failed},
    };
    coordinator().restore();
    int n = 0;
    for (const Case& c : cases) {
        std::string id = "p";  // built in two steps: GCC 12 warns falsely (-Wrestrict) on "p" + string
        id += std::to_string(++n);
        api_.fail(c.call, c.code);
        EXPECT_EQ(outcome(coordinator().enable(definition(id, {app_path(id)}))),
                  failure(id, c.error_code, system_message(c.code), true))
            << c.call;
        EXPECT_EQ(enforcement_of(id), failed(c.code)) << c.call;

        EXPECT_EQ(outcome(coordinator().retry(id)), success(id)) << c.call;
        EXPECT_EQ(enforcement_of(id), enforced(4)) << c.call;
    }
}

TEST_F(NetworkPolicyCoordinatorTest, FailedOpenMarksEveryEnabledPolicyUntilReconcileOpens) {
    coordinator().enable(definition("p1", {"c:\\apps\\a.exe"}));
    coordinator().enable(definition("p2", {"c:\\apps\\b.exe"}));
    api_.fail("engine_open", 1062);
    coordinator().restore();
    EXPECT_EQ(enforcement_of("p1"), failed(1062));
    EXPECT_EQ(enforcement_of("p2"), failed(1062));

    api_.fail("engine_open", 1764);
    EXPECT_EQ(outcome(coordinator().enable(definition("p3", {"c:\\apps\\c.exe"}))),
              failure("p3", policy_error_codes::wfp_unavailable, system_message(1764), true));
    EXPECT_EQ(enforcement_of("p3"), failed(1764));

    now_ += 50000000;
    coordinator().reconcile();
    for (const char* id : {"p1", "p2", "p3"}) {
        EXPECT_EQ(enforcement_of(id), enforced(4)) << id;
        EXPECT_EQ(row(id).last_attempt_utc_100ns, now_) << id;
    }
}

TEST_F(NetworkPolicyCoordinatorTest, ReconcileAppliesOnlyWhatIsNotEnforced) {
    coordinator().reconcile();
    EXPECT_TRUE(api_.calls.empty());

    coordinator().restore();
    coordinator().enable(definition("p1", {"c:\\apps\\a.exe"}));
    api_.fail("filter_add", static_cast<DWORD>(FWP_E_ALREADY_EXISTS));
    coordinator().enable(definition("p2", {"c:\\apps\\b.exe"}));
    api_.calls.clear();

    coordinator().reconcile();
    EXPECT_EQ(api_.count("transaction_begin"), 1);
    EXPECT_EQ(enforcement_of("p1"), enforced(4));
    EXPECT_EQ(enforcement_of("p2"), enforced(4));
    EXPECT_EQ(layers_of("p2").size(), 4u);
}

TEST_F(NetworkPolicyCoordinatorTest, DisableEndsTheBlockOnceTheFiltersAreGone) {
    coordinator().restore();
    coordinator().enable(definition("p1", {"c:\\apps\\a.exe"}));
    now_ += 1000;

    EXPECT_EQ(outcome(coordinator().disable("p1")), success("p1"));
    EXPECT_EQ(enforcement_of("p1"), disabled);
    EXPECT_EQ(row("p1").updated_utc_100ns, now_);
    EXPECT_TRUE(api_.filters.empty());
    EXPECT_TRUE(coordinator().list().empty());

    now_ += 1000;
    const NetworkPolicy before = row("p1");
    EXPECT_EQ(outcome(coordinator().disable("p1")), success("p1"));
    EXPECT_EQ(row("p1"), before);
    EXPECT_EQ(coordinator().disable("missing"), (PolicyOperationResult{}));
    EXPECT_EQ(outcome(coordinator().retry("p1")),
              failure("p1", texts::policy_not_found.code, std::string(texts::policy_not_found.message), false));
    EXPECT_EQ(coordinator().retry("missing"), refusal(texts::policy_not_found));
    EXPECT_EQ(row("p1"), before);
}

TEST_F(NetworkPolicyCoordinatorTest, FailedRemovalKeepsThePolicyEnabled) {
    struct Case {
        const char* call;
        DWORD code;
        std::string_view error_code;
    };
    const Case cases[] = {
        {"filter_delete_by_id", 5, policy_error_codes::permission_denied},
        {"filter_delete_by_id", static_cast<DWORD>(FWP_E_IN_USE), policy_error_codes::wfp_remove_failed},
        {"transaction_begin", 1722, policy_error_codes::bfe_unavailable},
        {"transaction_commit", static_cast<DWORD>(FWP_E_TXN_ABORTED), policy_error_codes::wfp_transaction_failed},
    };
    coordinator().restore();
    coordinator().enable(definition("p1", {"c:\\apps\\a.exe"}));
    for (const Case& c : cases) {
        api_.fail(c.call, c.code);
        EXPECT_EQ(outcome(coordinator().disable("p1")), failure("p1", c.error_code, system_message(c.code), true))
            << c.call;
        EXPECT_EQ(enforcement_of("p1"),
                  (Enforcement{true, EnforcementState::failed, c.code, system_message(c.code), 4}))
            << c.call;
        EXPECT_EQ(api_.filters.size(), 4u) << c.call;
        EXPECT_EQ(coordinator().list().size(), 1u) << c.call;
    }
    EXPECT_EQ(outcome(coordinator().disable("p1")), success("p1"));
    EXPECT_EQ(enforcement_of("p1"), disabled);
}

TEST_F(NetworkPolicyCoordinatorTest, DisableWithoutASessionHasNothingToRemove) {
    coordinator().enable(definition("p1", {"c:\\apps\\a.exe"}));

    EXPECT_EQ(outcome(coordinator().disable("p1")), success("p1"));
    EXPECT_EQ(enforcement_of("p1"), disabled);
    EXPECT_EQ(api_.count("engine_open"), 0);
}

TEST_F(NetworkPolicyCoordinatorTest, SuspendRemovesEveryFilterAndDeactivates) {
    coordinator().restore();
    coordinator().enable(definition("p1", {"c:\\apps\\a.exe"}));
    coordinator().enable(definition("p2", {"c:\\apps\\b.exe"}));
    coordinator().enable(definition("p3", {"c:\\apps\\c.exe"}));
    coordinator().disable("p3");

    now_ += 1000;
    coordinator().suspend_all();
    EXPECT_TRUE(api_.filters.empty());
    EXPECT_EQ(api_.open_engines(), 0u);
    EXPECT_EQ(enforcement_of("p1"), suspended);
    EXPECT_EQ(enforcement_of("p2"), suspended);
    EXPECT_EQ(enforcement_of("p3"), disabled);
    EXPECT_EQ(row("p1").last_attempt_utc_100ns, now_);

    const std::vector<NetworkPolicy> before = rows_.list(false);
    now_ += 1000;
    api_.calls.clear();
    coordinator().suspend_all();
    coordinator().reconcile();
    EXPECT_EQ(rows_.list(false), before);
    EXPECT_TRUE(api_.calls.empty());

    EXPECT_EQ(outcome(coordinator().retry("p1")),
              failure("p1", texts::wfp_unavailable.code, std::string(texts::wfp_unavailable.message), true));
    coordinator().restore();
    EXPECT_EQ(enforcement_of("p1"), enforced(4));
}

TEST_F(NetworkPolicyCoordinatorTest, DestructionSuspends) {
    coordinator().restore();
    coordinator().enable(definition("p1", {"c:\\apps\\a.exe"}));

    coordinator_.reset();
    EXPECT_EQ(enforcement_of("p1"), suspended);
    EXPECT_EQ(api_.open_engines(), 0u);
}

TEST_F(NetworkPolicyCoordinatorTest, StoredPolicyPassesTheChecksOfEnableBeforeItIsApplied) {
    struct Case {
        NetworkPolicy row;
        Enforcement expected;
    };
    NetworkPolicy unknown_scope = planted("scope9", {"c:\\apps\\nine.exe"});
    unknown_scope.scope = static_cast<PolicyScope>(9);
    unknown_scope.application_key = "package:contoso";
    const Case cases[] = {
        {planted("svchost", {"c:\\apps\\a.exe", "c:\\windows\\system32\\svchost.exe"}),
         failed(invalid_parameter, std::string(texts::protected_image.message))},
        {planted("share", {"\\\\server\\share\\tool.exe"}),
         failed(invalid_parameter, std::string(texts::image_path_not_local.message))},
        {planted("bad id!", {"c:\\apps\\b.exe"}),
         failed(invalid_parameter, std::string(texts::invalid_policy_id.message))},
        {planted("not-text", {"c:\\apps\\\xFF.exe"}), failed(1113)},
        {planted("valid", {"c:\\apps\\valid.exe"}), enforced(4)},
        {unknown_scope, enforced(4)},  // treated like an executable policy
    };
    for (const Case& c : cases) {
        rows_.save(c.row);
    }

    coordinator().restore();
    for (const Case& c : cases) {
        EXPECT_EQ(enforcement_of(c.row.policy_id), c.expected) << c.row.policy_id;
    }
    EXPECT_EQ(api_.filters.size(), 8u);
    EXPECT_TRUE(std::ranges::none_of(api_.filters, [](const auto& entry) {
        return entry.second.description.ends_with(L"svchost.exe") ||
               entry.second.description.find(L"\\\\") != std::wstring::npos;
    }));
    EXPECT_TRUE(resolver_.asked.end() ==
                std::ranges::find_if(resolver_.asked, [](const std::wstring& p) { return p.starts_with(L"\\\\"); }));

    api_.calls.clear();
    coordinator().reconcile();
    EXPECT_EQ(api_.count("filter_add"), 0);
    EXPECT_EQ(enforcement_of("svchost"), cases[0].expected);
    EXPECT_EQ(coordinator().retry("svchost"),
              (PolicyOperationResult{row("svchost"), std::string(texts::protected_image.code),
                                     std::string(texts::protected_image.message), false}));
    EXPECT_EQ(outcome(coordinator().retry("not-text")),
              failure("not-text", policy_error_codes::invalid_image_path, system_message(1113), false));
}

TEST_F(NetworkPolicyCoordinatorTest, StoredMappedTargetIsAppliedAsIPv4) {
    NetworkPolicy stored = planted("mapped", {"c:\\apps\\a.exe"});
    stored.scope = PolicyScope::target;
    stored.target_family = 6;
    stored.target_address = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 0, 2, 1};
    rows_.save(stored);

    coordinator().restore();
    EXPECT_EQ(enforcement_of("mapped"), enforced(2));
    EXPECT_EQ(layers_of("mapped"),
              (std::vector<GUID>{FWPM_LAYER_ALE_AUTH_CONNECT_V4, FWPM_LAYER_ALE_AUTH_RECV_ACCEPT_V4}));
}

TEST_F(NetworkPolicyCoordinatorTest, StoreFailureLeavesTheOperationAndReleasesTheLock) {
    coordinator().restore();
    NetworkPolicyDefinition long_name = definition("p1", {"c:\\apps\\a.exe"});
    long_name.display_name.assign(4097, 'n');
    try {
        coordinator().enable(long_name);
        FAIL() << "enabled";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Invalid network policy");
    }
    EXPECT_TRUE(coordinator().list().empty());
    EXPECT_TRUE(api_.filters.empty());
}

TEST_F(NetworkPolicyCoordinatorTest, SystemTimeBefore1970CountsAs1970) {
    now_ = 1;
    coordinator().enable(definition("p1", {"c:\\apps\\a.exe"}));
    EXPECT_EQ(row("p1").created_utc_100ns, 116444736000000000u);
}

// A policy as a run that was killed while it enforced it leaves its row: enabled and enforced.
NetworkPolicy left_enforced(std::string id, std::string path) {
    NetworkPolicy policy = planted(std::move(id), {std::move(path)});
    policy.last_attempt_utc_100ns = start_utc_100ns;
    policy.filter_count = 4;
    return policy;
}

void plant(const std::filesystem::path& database, const std::vector<NetworkPolicy>& policies) {
    HistoryStore store(database, StoreOpenMode::reader);
    NetworkPolicyStore rows(store);
    for (const NetworkPolicy& policy : policies) {
        rows.save(policy);
    }
}

std::vector<NetworkPolicy> stored(const std::filesystem::path& database) {
    HistoryStore store(database, StoreOpenMode::reader);
    return NetworkPolicyStore(store).list(false);
}

std::size_t filters_of(const RecordingWfpApi& api, std::string_view id) {
    const std::wstring name = L"Vantrel block " + std::wstring(id.begin(), id.end());
    return static_cast<std::size_t>(
        std::ranges::count_if(api.filters, [&](const auto& entry) { return entry.second.name == name; }));
}

Enforcement enforcement_in(const NetworkPolicy& policy) {
    return {policy.desired_state, policy.enforcement_state, policy.last_error_code, policy.last_error_message,
            policy.filter_count};
}

// At a start the policies are restored before the storage thread checks the whole file, which
// may be damaged: their filters are committed at once and the list says what is in force, but
// nothing is recorded into the file until the check has passed. A row that a killed run left
// "enforced" is listed as in force only once this run's filters exist.
TEST(NetworkPolicyCoordinatorSharingTest, EnforcesAtOnceButRecordsNothingUntilTheFileHasPassedItsCheck) {
    const struct {
        const char* name;
        std::optional<DWORD> open_failure;
        Enforcement in_force;
        std::size_t filters;
    } cases[] = {
        {"the engine opens", std::nullopt, enforced(4), 4},
        {"the engine is unavailable", 1764, failed(1764), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::TemporaryFolder folder;
        const std::filesystem::path database = folder.path() / L"vantrel.db";
        plant(database, {left_enforced("p1", app_path("a"))});
        RecordingWfpApi api;
        if (c.open_failure) {
            api.fail("engine_open", *c.open_failure);
        }
        testing::FakeImagePathResolver resolver;
        HistoryAccess history;
        history.await_first_open();  // as the live agent does before its threads start
        NetworkPolicyCoordinator coordinator(
            database, api, resolver, [] { return start_utc_100ns + 1; }, &history);

        coordinator.restore();
        history.preparing(PreparationStage::checking, std::nullopt, false);
        EXPECT_EQ(filters_of(api, "p1"), c.filters);
        const std::vector<NetworkPolicy> listed = coordinator.list();
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(enforcement_in(listed[0]), c.in_force);
        EXPECT_EQ(listed[0].last_attempt_utc_100ns, start_utc_100ns + 1);
        coordinator.reconcile();
        EXPECT_EQ(stored(database), std::vector<NetworkPolicy>{left_enforced("p1", app_path("a"))});

        history.prepared();
        history.check_passed();
        coordinator.reconcile();
        EXPECT_EQ(stored(database), coordinator.list());
    }
}

// A block and an unblock asked while the file is checked act on the filters at once and are
// answered as done. Nothing is written into the file meanwhile; kept beside it, they outlast
// the run (here it ends while the file is still unchecked, so nothing more is written, as after
// a kill): the next start enforces and lists what the replies said, and its rows take it once
// its check has passed.
TEST(NetworkPolicyCoordinatorSharingTest, ChangesAnsweredDuringTheCheckOutlastTheRunAndReachTheRowsAfterIt) {
    const testing::TemporaryFolder folder;
    const std::filesystem::path database = folder.path() / L"vantrel.db";
    plant(database, {left_enforced("p1", app_path("a"))});
    RecordingWfpApi api;
    testing::FakeImagePathResolver resolver;
    std::uint64_t now = start_utc_100ns + 1;
    {
        HistoryAccess history;
        history.await_first_open();
        NetworkPolicyCoordinator coordinator(
            database, api, resolver, [&now] { return now; }, &history);
        coordinator.restore();
        history.preparing(PreparationStage::checking, std::nullopt, false);

        const PolicyOperationResult blocked = coordinator.enable(definition("p2", {app_path("b")}));
        EXPECT_EQ(outcome(blocked), success("p2"));
        ASSERT_TRUE(blocked.policy);
        EXPECT_EQ(enforcement_in(*blocked.policy), enforced(4));
        EXPECT_EQ(outcome(coordinator.disable("p1")), success("p1"));
        EXPECT_EQ(filters_of(api, "p1"), 0u);
        EXPECT_EQ(filters_of(api, "p2"), 4u);
        ASSERT_EQ(coordinator.list().size(), 1u);
        EXPECT_EQ(coordinator.list()[0].policy_id, "p2");
        coordinator.reconcile();
    }
    EXPECT_EQ(stored(database), std::vector<NetworkPolicy>{left_enforced("p1", app_path("a"))});
    EXPECT_TRUE(std::filesystem::exists(folder.path() / L"vantrel.db.policies"));

    now += 1000;
    HistoryAccess history;
    history.await_first_open();
    NetworkPolicyCoordinator coordinator(
        database, api, resolver, [&now] { return now; }, &history);
    coordinator.restore();
    history.preparing(PreparationStage::checking, std::nullopt, false);
    const std::vector<NetworkPolicy> listed = coordinator.list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].policy_id, "p2");
    EXPECT_EQ(enforcement_in(listed[0]), enforced(4));
    EXPECT_EQ(listed[0].last_attempt_utc_100ns, now);
    EXPECT_EQ(filters_of(api, "p1"), 0u);
    EXPECT_EQ(filters_of(api, "p2"), 4u);

    history.prepared();
    history.check_passed();
    coordinator.reconcile();
    const std::vector<NetworkPolicy> rows = stored(database);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(enforcement_in(rows[0]), disabled);
    EXPECT_EQ(rows[1], listed[0]);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / L"vantrel.db.policies"));
}

// The coordinator keeps no connection between its operations, so the storage thread can
// move a damaged file aside while it lives (Windows refuses to rename a file a connection
// holds). While the storage thread has the file to itself the coordinator answers from what it
// restored, and the rows take its changes once the file may be written again.
TEST(NetworkPolicyCoordinatorSharingTest, HoldsNoConnectionAndAnswersWhileTheStorageThreadHasTheFile) {
    const testing::TemporaryFolder folder;
    const std::filesystem::path database = folder.path() / L"vantrel.db";
    const std::filesystem::path moved = folder.path() / L"moved.db";
    const auto move_there_and_back = [&] {
        std::filesystem::rename(database, moved);
        std::filesystem::rename(moved, database);
    };
    plant(database, {left_enforced("p1", app_path("a"))});
    RecordingWfpApi api;
    testing::FakeImagePathResolver resolver;
    HistoryAccess history;
    history.await_first_open();
    NetworkPolicyCoordinator coordinator(
        database, api, resolver, [] { return start_utc_100ns + 1; }, &history);
    coordinator.restore();
    move_there_and_back();

    history.preparing(PreparationStage::setting_aside, std::nullopt, true);
    ASSERT_EQ(outcome(coordinator.enable(definition("p2", {app_path("b")}))), success("p2"));
    move_there_and_back();
    EXPECT_EQ(coordinator.list().size(), 2u);
    move_there_and_back();
    EXPECT_EQ(stored(database).size(), 1u);

    history.prepared();
    history.check_passed();
    coordinator.reconcile();
    move_there_and_back();
    EXPECT_EQ(stored(database), coordinator.list());
}

// A damaged file whose policies SQLite cannot read at the start: they come from the new file
// once the salvage has carried them over, restored by the first operation that can read them.
TEST(NetworkPolicyCoordinatorSharingTest, PoliciesUnreadableAtTheStartAreRestoredOnceTheSalvageCarriedThem) {
    const testing::TemporaryFolder folder;
    const std::filesystem::path database = folder.path() / L"vantrel.db";
    std::ofstream(database, std::ios::binary) << std::string(8192, 'x');
    RecordingWfpApi api;
    testing::FakeImagePathResolver resolver;
    HistoryAccess history;
    history.await_first_open();
    NetworkPolicyCoordinator coordinator(
        database, api, resolver, [] { return start_utc_100ns + 1; }, &history);
    EXPECT_THROW(coordinator.restore(), StoreError);

    history.preparing(PreparationStage::setting_aside, std::nullopt, true);
    try {
        coordinator.list();
        FAIL() << "listed policies it could not read";
    } catch (const HistoryPreparingError& error) {
        EXPECT_STREQ(error.what(), "The history is being prepared: setting the damaged database aside");
    }
    std::filesystem::remove(database);
    plant(database, {left_enforced("p1", app_path("a"))});  // as the carry-over leaves it
    history.prepared();
    history.check_passed();

    const std::vector<NetworkPolicy> listed = coordinator.list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(enforcement_in(listed[0]), enforced(4));
    EXPECT_EQ(filters_of(api, "p1"), 4u);
}

// The journal beside the history is a side file: while another program holds it without sharing,
// the policies the rows keep are restored and listed, and the agent log says why the journal could
// not be read, naming it. While the history cannot be
// written either, a block is enforced and listed all the same, and its reply says why it will
// not outlast a stop; once the history may be written, the rows take it with the next block,
// waiting for a lock on them if need be.
TEST(NetworkPolicyCoordinatorSharingTest, AJournalThatCannotBeOpenedTurnsNoPolicyOff) {
    const struct {
        const char* name;
        std::function<std::shared_ptr<void>(const std::filesystem::path& journal)> obstruct;
    } cases[] = {
        {"another program holds it without sharing",
         [](const std::filesystem::path& journal) {
             auto held = std::make_shared<testing::HeldWithoutSharing>(journal);
             EXPECT_TRUE(held->held());
             return std::shared_ptr<void>(held);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::TemporaryFolder folder;
        const std::filesystem::path database = folder.path() / L"vantrel.db";
        plant(database, {left_enforced("p1", app_path("a"))});
        const std::shared_ptr<void> obstruction = c.obstruct(folder.path() / L"vantrel.db.policies");
        RecordingWfpApi api;
        testing::FakeImagePathResolver resolver;
        HistoryAccess history;
        history.await_first_open();
        const testing::AgentLogMark log;
        std::optional<testing::WriteLock> write_lock;  // let go after three slices of a wait for it
        std::size_t slept = 0;
        NetworkPolicyCoordinator coordinator(
            database, api, resolver, [] { return start_utc_100ns + 1; }, &history,
            [&](std::chrono::milliseconds) {
                if (++slept == 3) {
                    write_lock.reset();
                }
            });

        coordinator.restore();
        EXPECT_EQ(filters_of(api, "p1"), 4u);
        ASSERT_EQ(coordinator.list().size(), 1u);
        EXPECT_EQ(enforcement_in(coordinator.list()[0]), enforced(4));
        const std::string logged = log.logged_since();
        EXPECT_NE(logged.find("VANTREL-WFP-001 The network policies kept in "), std::string::npos) << logged;
        EXPECT_NE(logged.find("vantrel.db.policies cannot be read (CreateFileW failed"), std::string::npos) << logged;

        history.preparing(PreparationStage::checking, std::nullopt, false);
        try {
            coordinator.enable(definition("p2", {app_path("b")}));
            FAIL() << "a block that cannot outlast a stop was answered as done";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("The change is in force until the Agent stops"), std::string::npos)
                << error.what();
        }
        EXPECT_EQ(filters_of(api, "p2"), 4u);
        EXPECT_EQ(coordinator.list().size(), 2u);

        history.prepared();
        history.check_passed();
        EXPECT_EQ(outcome(coordinator.enable(definition("p3", {app_path("c")}))), success("p3"));
        EXPECT_EQ(stored(database), coordinator.list());

        // With the rows locked a moment (as the storage thread's own step holds them), the rows
        // are waited for: the only way left to keep the block.
        write_lock.emplace(database);
        ASSERT_TRUE(write_lock->locked());
        EXPECT_EQ(outcome(coordinator.enable(definition("p4", {app_path("d")}))), success("p4"));
        EXPECT_EQ(slept, 3u);
        EXPECT_EQ(stored(database), coordinator.list());
    }
}

// As the agent starts after a kill, another connection reads the long log the kill left into its
// index (here: one that keeps the database to itself meanwhile), and the restore's read meets its
// lock: it waits that out as any statement of the agent waits for a lock, and the block is
// enforced as soon as the lock goes, not postponed to a later reconcile.
TEST(NetworkPolicyCoordinatorSharingTest, TheRestoreWaitsOutAnotherConnectionReadingALongLogIntoItsIndex) {
    const testing::TemporaryFolder folder;
    const std::filesystem::path database = folder.path() / L"vantrel.db";
    plant(database, {left_enforced("p1", app_path("a"))});
    std::optional<testing::ExclusiveHold> hold(std::in_place, database);
    ASSERT_TRUE(hold->holding());
    RecordingWfpApi api;
    testing::FakeImagePathResolver resolver;
    HistoryAccess history;
    history.await_first_open();
    std::size_t slept = 0;
    NetworkPolicyCoordinator coordinator(
        database, api, resolver, [] { return start_utc_100ns + 1; }, &history,
        [&](std::chrono::milliseconds) {
            ++slept;
            hold.reset();
        });

    coordinator.restore();

    EXPECT_EQ(slept, 1u);
    EXPECT_EQ(filters_of(api, "p1"), 4u);
    ASSERT_EQ(coordinator.list().size(), 1u);
    EXPECT_EQ(enforcement_in(coordinator.list()[0]), enforced(4));
}

// Another program holds the history's write lock: a block and an unblock change the filters and
// are answered at once, without a slice of waiting for that lock, kept beside the history
// meanwhile, and the list answers from memory. Once the lock is gone, a reconcile gives the rows
// both. Only the stop waits for such a lock, a second at most.
TEST(NetworkPolicyCoordinatorSharingTest, ABlockAnUnblockAndTheListNeverWaitForAnotherProgramsLock) {
    const testing::TemporaryFolder folder;
    const std::filesystem::path database = folder.path() / L"vantrel.db";
    const std::filesystem::path journal = folder.path() / L"vantrel.db.policies";
    plant(database, {left_enforced("p1", app_path("a"))});
    RecordingWfpApi api;
    testing::FakeImagePathResolver resolver;
    HistoryAccess history;
    history.await_first_open();
    history.preparing(PreparationStage::checking, std::nullopt, false);
    history.prepared();
    history.check_passed();
    std::size_t slept = 0;
    NetworkPolicyCoordinator coordinator(
        database, api, resolver, [] { return start_utc_100ns + 1; }, &history,
        [&](std::chrono::milliseconds) { ++slept; });
    coordinator.restore();
    {
        const testing::WriteLock lock(database);
        ASSERT_TRUE(lock.locked());
        EXPECT_EQ(outcome(coordinator.enable(definition("p2", {app_path("b")}))), success("p2"));
        EXPECT_EQ(outcome(coordinator.disable("p1")), success("p1"));
        ASSERT_EQ(coordinator.list().size(), 1u);
        coordinator.reconcile();
        EXPECT_EQ(slept, 0u);
        EXPECT_EQ(filters_of(api, "p1"), 0u);
        EXPECT_EQ(filters_of(api, "p2"), 4u);
        EXPECT_TRUE(std::filesystem::exists(journal));
    }
    coordinator.reconcile();
    const std::vector<NetworkPolicy> rows = stored(database);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(enforcement_in(rows[0]), disabled);
    EXPECT_EQ(rows[1], coordinator.list()[0]);
    EXPECT_FALSE(std::filesystem::exists(journal));

    const testing::WriteLock lock(database);
    coordinator.stop_waiting_for_locks();
    coordinator.suspend_all();
    EXPECT_EQ(slept, static_cast<std::size_t>(stopping_lock_wait_limit / lock_wait_slice));
}

// A salvage carried rows this run could not read as it started: once it has, the next reconcile
// takes the policies it carried into what the run enforces and lists, and the rows record this
// run's attempts, never the state a killed run left in them.
TEST(NetworkPolicyCoordinatorSharingTest, PoliciesASalvageCarriedAreEnforcedAndRecordedAsThisRunsAttempts) {
    const testing::TemporaryFolder folder;
    const std::filesystem::path database = folder.path() / L"vantrel.db";
    plant(database, {});
    RecordingWfpApi api;
    testing::FakeImagePathResolver resolver;
    HistoryAccess history;
    history.await_first_open();
    const std::uint64_t now = start_utc_100ns + 5;
    NetworkPolicyCoordinator coordinator(
        database, api, resolver, [now] { return now; }, &history);
    coordinator.restore();
    EXPECT_TRUE(coordinator.list().empty());

    history.preparing(PreparationStage::carrying_over, std::nullopt, true);
    plant(database, {left_enforced("p1", app_path("a"))});  // as the carry-over leaves it
    history.salvaged(SalvageReport{folder.path() / L"vantrel.db.corrupt-1", 1, 0, now}, true);
    history.prepared();
    history.check_passed();
    coordinator.reconcile();

    EXPECT_EQ(filters_of(api, "p1"), 4u);
    const std::vector<NetworkPolicy> listed = coordinator.list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(enforcement_in(listed[0]), enforced(4));
    EXPECT_EQ(listed[0].last_attempt_utc_100ns, now);
    EXPECT_EQ(stored(database), listed);
}

// The coordinator of a run that the test ends on the spot: neither its stop nor its destruction
// writes anything, as after a kill.
struct KilledRun {
    KilledRun(const std::filesystem::path& database, RecordingWfpApi& api, std::uint64_t now) {
        history.await_first_open();
        history.preparing(PreparationStage::checking, std::nullopt, false);
        history.prepared();
        history.check_passed();
        coordinator = new NetworkPolicyCoordinator(
            database, api, resolver, [now] { return now; }, &history);
        coordinator->restore();
    }
    KilledRun(const KilledRun&) = delete;
    KilledRun& operator=(const KilledRun&) = delete;

    testing::FakeImagePathResolver resolver;
    HistoryAccess history;
    NetworkPolicyCoordinator* coordinator;  // left behind, as a killed process leaves its memory
};

std::vector<std::string> listed_at_the_next_start(const std::filesystem::path& database) {
    RecordingWfpApi api;
    testing::FakeImagePathResolver resolver;
    HistoryAccess history;
    history.await_first_open();
    NetworkPolicyCoordinator coordinator(
        database, api, resolver, [] { return start_utc_100ns + 9; }, &history);
    coordinator.restore();
    std::vector<std::string> ids;
    for (const NetworkPolicy& policy : coordinator.list()) {
        ids.push_back(policy.policy_id);
    }
    return ids;
}

// A block the rows keep and an unblock kept beside them in the same tick of the clock (another
// program held the rows' lock a moment), then the run is ended on the spot: the later change is
// what the next start enforces, whatever the clock said.
TEST(NetworkPolicyCoordinatorSharingTest, TheLaterOfTwoChangesWinsInTheSameTickOfTheClock) {
    const testing::TemporaryFolder folder;
    const std::filesystem::path database = folder.path() / L"vantrel.db";
    plant(database, {});
    RecordingWfpApi api;
    KilledRun run(database, api, start_utc_100ns + 1);
    ASSERT_EQ(outcome(run.coordinator->enable(definition("p1", {app_path("a")}))), success("p1"));
    ASSERT_EQ(stored(database).size(), 1u);
    {
        const testing::WriteLock lock(database);
        ASSERT_TRUE(lock.locked());
        ASSERT_EQ(outcome(run.coordinator->disable("p1")), success("p1"));
    }
    ASSERT_TRUE(std::filesystem::exists(folder.path() / L"vantrel.db.policies"));
    EXPECT_EQ(listed_at_the_next_start(database), std::vector<std::string>{});
}

// A row planted with an instant no row may hold (created before 1601, read back beyond SQLite's
// integers): an unblock answered as done is kept all the same, outlasting the run, and the journal
// that kept it goes only once the rows have it.
TEST(NetworkPolicyCoordinatorSharingTest, AnUnblockOfARowWithAnInstantOutOfRangeIsKept) {
    const testing::TemporaryFolder folder;
    const std::filesystem::path database = folder.path() / L"vantrel.db";
    plant(database, {left_enforced("p1", app_path("a"))});
    {
        HistoryStore store(database, StoreOpenMode::reader);
        store.exec("UPDATE network_policy SET created_utc_100ns=-5;");
    }
    RecordingWfpApi api;
    KilledRun run(database, api, start_utc_100ns + 1);
    ASSERT_EQ(run.coordinator->list().size(), 1u);
    ASSERT_EQ(outcome(run.coordinator->disable("p1")), success("p1"));
    EXPECT_EQ(listed_at_the_next_start(database), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(folder.path() / L"vantrel.db.policies"));
}

// Journal records no change of the agent writes, as a damaged file or another program may leave
// them: refused, said in the log naming the journal, and the policies stay as the rows keep them.
TEST(NetworkPolicyCoordinatorSharingTest, JournalRecordsNoChangeWritesTurnNoBlockOff) {
    constexpr std::uint64_t a_century = 36525ull * 864000000000;
    NetworkPolicy unblock_ahead = left_enforced("p1", app_path("a"));
    unblock_ahead.desired_state = false;
    unblock_ahead.updated_utc_100ns = start_utc_100ns + a_century;
    NetworkPolicy unblock = left_enforced("p1", app_path("a"));
    unblock.desired_state = false;
    unblock.updated_utc_100ns += 3;
    NetworkPolicy block_ahead = left_enforced("p2", app_path("b"));
    block_ahead.created_utc_100ns = start_utc_100ns + a_century;
    block_ahead.updated_utc_100ns = block_ahead.created_utc_100ns;
    const struct {
        const char* name;
        std::vector<NetworkPolicy> kept;
    } cases[] = {
        {"an unblock dated a century ahead", {unblock_ahead}},
        {"two records of one policy", {left_enforced("p1", app_path("a")), unblock}},
        {"a block dated a century ahead", {block_ahead}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::TemporaryFolder folder;
        const std::filesystem::path database = folder.path() / L"vantrel.db";
        plant(database, {left_enforced("p1", app_path("a"))});
        const std::filesystem::path journal = folder.path() / L"vantrel.db.policies";
        std::ofstream(journal, std::ios::binary) << encode_policy_journal(c.kept);
        const testing::AgentLogMark log;

        EXPECT_EQ(listed_at_the_next_start(database), std::vector<std::string>{"p1"});
        EXPECT_NE(log.logged_since_naming(sqlite_file_name(journal)).find("which are not taken"), std::string::npos);
        const std::vector<NetworkPolicy> rows = stored(database);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_TRUE(rows[0].desired_state);
        EXPECT_LT(rows[0].updated_utc_100ns, start_utc_100ns + a_century);
    }
}

// A folder where the journal belongs is set aside, said in the log naming it, and keeps nothing
// from being kept: a block answered while the history cannot take it is in the journal.
TEST(NetworkPolicyCoordinatorSharingTest, AFolderWhereTheJournalBelongsIsSetAside) {
    const testing::TemporaryFolder folder;
    const std::filesystem::path database = folder.path() / L"vantrel.db";
    plant(database, {left_enforced("p1", app_path("a"))});
    const std::filesystem::path journal = folder.path() / L"vantrel.db.policies";
    std::filesystem::create_directory(journal);
    RecordingWfpApi api;
    testing::FakeImagePathResolver resolver;
    HistoryAccess history;
    history.await_first_open();
    const testing::AgentLogMark log;
    NetworkPolicyCoordinator coordinator(
        database, api, resolver, [] { return start_utc_100ns + 1; }, &history);
    coordinator.restore();
    EXPECT_EQ(filters_of(api, "p1"), 4u);
    EXPECT_NE(
        log.logged_since_naming(sqlite_file_name(journal)).find("unreadable (A folder lies where the file belongs)"),
        std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(journal) += L".unreadable"));

    history.preparing(PreparationStage::checking, std::nullopt, false);
    EXPECT_EQ(outcome(coordinator.enable(definition("p2", {app_path("b")}))), success("p2"));
    EXPECT_TRUE(std::filesystem::is_regular_file(journal));
}

// Resolves paths as the fake does, and asks the coordinator to stop once it was asked `count`
// times: a Ctrl+C in the middle of a start's round of the policies.
class StoppingResolver final : public ImagePathResolver {
public:
    explicit StoppingResolver(std::size_t count) : count_(count) {}
    std::optional<std::wstring> resolve(std::wstring_view path) const override {
        if (++asked_ == count_ && coordinator != nullptr) {
            coordinator->stop_waiting_for_locks();
        }
        return fake_.resolve(path);
    }

    NetworkPolicyCoordinator* coordinator = nullptr;  // not owned

private:
    std::size_t count_;
    mutable std::size_t asked_ = 0;
    testing::FakeImagePathResolver fake_;
};

// A stop asked while the start restores many policies ends its round at the next policy: the
// agent stops within moments, however many it keeps.
TEST(NetworkPolicyCoordinatorSharingTest, AStopEndsTheRoundOfTheRestoreAtTheNextPolicy) {
    const testing::TemporaryFolder folder;
    const std::filesystem::path database = folder.path() / L"vantrel.db";
    std::vector<NetworkPolicy> kept;
    for (int n = 0; n < 200; ++n) {
        const std::string number = std::to_string(n);
        kept.push_back(
            left_enforced(std::string("policy-").append(number), app_path(std::string("app-").append(number))));
    }
    plant(database, kept);
    RecordingWfpApi api;
    StoppingResolver resolver(3);
    NetworkPolicyCoordinator coordinator(
        database, api, resolver, [] { return start_utc_100ns + 1; }, nullptr);
    resolver.coordinator = &coordinator;
    coordinator.restore();
    EXPECT_EQ(api.count("filter_add"), 3 * 4);
}

// After a kill that left a long log, an unblock the log keeps and the file does not yet: the
// start enforces the block the file keeps at once, and the next reconcile takes the unblock from
// the rows and ends the block.
TEST(NetworkPolicyCoordinatorSharingTest, AChangeInALongLogIsTakenByTheNextReconcile) {
    const testing::TemporaryFolder folder;
    const std::filesystem::path database = folder.path() / L"vantrel.db";
    plant(database, {left_enforced("p1", app_path("a"))});
    {
        HistoryStore store(database, StoreOpenMode::reader);
        store.exec("PRAGMA wal_checkpoint(TRUNCATE);");
    }
    {
        // A kill leaves the log as it was: the connection closes without copying it back.
        sqlite3* writer = nullptr;
        ASSERT_EQ(sqlite3_open_v2(sqlite_file_name(database).c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        sqlite3_db_config(writer, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        EXPECT_EQ(sqlite3_exec(writer,
                               "PRAGMA wal_autocheckpoint=0;UPDATE network_policy SET desired_state=0,"
                               "enforcement_state=3,updated_utc_100ns=updated_utc_100ns+7;CREATE TABLE filler(b BLOB);"
                               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2500) "
                               "INSERT INTO filler SELECT zeroblob(4000) FROM n;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(writer);
    }
    RecordingWfpApi api;
    testing::FakeImagePathResolver resolver;
    NetworkPolicyCoordinator coordinator(
        database, api, resolver, [] { return start_utc_100ns + 1; }, nullptr);
    coordinator.restore();
    EXPECT_EQ(filters_of(api, "p1"), 4u) << "the block the file keeps";
    coordinator.reconcile();
    EXPECT_EQ(filters_of(api, "p1"), 0u);
    EXPECT_TRUE(coordinator.list().empty());
}

bool running_under_wine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(NetworkPolicyCoordinatorSystemTest, EnableUnderWineEndsFailedWithTheMissingEngine) {
    if (!running_under_wine()) {
        GTEST_SKIP() << "Windows has a filtering engine";
    }
    constexpr std::uint32_t cannot_support = 1764;  // RPC_S_CANNOT_SUPPORT
    const testing::TemporaryFolder folder;
    NetworkPolicyCoordinator coordinator(folder.path() / L"vantrel.db");

    EXPECT_EQ(outcome(coordinator.enable(definition("p1", {"c:\\windows\\notepad.exe"}))),
              failure("p1", texts::wfp_unavailable.code, std::string(texts::wfp_unavailable.message), true));
    coordinator.restore();
    const PolicyOperationResult result = coordinator.enable(definition("p1", {"c:\\windows\\notepad.exe"}));

    EXPECT_EQ(outcome(result),
              failure("p1", policy_error_codes::wfp_unavailable, system_message(cannot_support), true));
    ASSERT_TRUE(result.policy);
    EXPECT_EQ(result.policy->enforcement_state, EnforcementState::failed);
    EXPECT_EQ(result.policy->last_error_code, cannot_support);
    EXPECT_FALSE(result.policy->last_error_message.empty());
    EXPECT_EQ(result.policy->filter_count, 0u);
}

}  // namespace
}  // namespace vantrel
