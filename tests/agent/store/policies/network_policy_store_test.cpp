#include "agent/store/policies/network_policy_store.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/store/history_store.h"
#include "support/agent/block_policy.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

constexpr std::uint64_t beyond_sqlite = std::uint64_t{1} << 63;

NetworkPolicy policy(std::string id, std::uint64_t created) {
    NetworkPolicy policy;
    policy.policy_id = std::move(id);
    policy.scope = PolicyScope::application;
    policy.application_key = "file:c:\\tools\\caf\xC3\xA9.exe";
    policy.display_name = "caf\xC3\xA9";
    policy.desired_state = true;
    policy.created_utc_100ns = created;
    policy.updated_utc_100ns = created + 1;
    policy.source_surface = "win32-ui-main";
    policy.enforcement_state = EnforcementState::enforced;
    policy.last_error_code = 0x80320003;
    policy.last_error_message = "gone";
    policy.last_attempt_utc_100ns = created + 2;
    policy.filter_count = 4;
    policy.subjects = {{0, "c:\\tools\\caf\xC3\xA9.exe", "C:\\Tools\\Caf\xC3\xA9.exe"}};
    return policy;
}

NetworkPolicy target_policy(std::string id, std::uint64_t created) {
    NetworkPolicy result = policy(std::move(id), created);
    result.scope = PolicyScope::target;
    result.target_family = 6;
    result.target_address = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return result;
}

class NetworkPolicyStoreTest : public ::testing::Test {
protected:
    std::int64_t count(const std::string& table) {
        return database_.query_int64("SELECT count(*) FROM " + table + ";");
    }

    testing::TemporaryFolder folder_;
    HistoryStore database_{folder_.path() / L"vantrel.db", StoreOpenMode::reader};
    NetworkPolicyStore store_{database_};
};

TEST_F(NetworkPolicyStoreTest, SavedPoliciesReadBackWholeInCreationThenIdOrder) {
    NetworkPolicy disabled = policy("b-disabled", 200);
    disabled.desired_state = false;
    NetworkPolicy target = target_policy("c-target", 100);
    target.subjects.push_back({0, "c:\\tools\\a.exe", ""});  // out of order on purpose
    store_.save(policy("z-first", 50));
    store_.save(disabled);
    store_.save(target);
    store_.save(policy("a-last", 200));

    const std::vector<NetworkPolicy> all = store_.list(false);
    EXPECT_EQ(testing::policy_ids(all), (std::vector<std::string>{"z-first", "c-target", "a-last", "b-disabled"}));
    std::ranges::sort(target.subjects, {}, &NetworkPolicySubject::canonical_image_path);
    EXPECT_EQ(all[1], target);
    EXPECT_EQ(all[3], disabled);
    EXPECT_EQ(testing::policy_ids(store_.list(true)), (std::vector<std::string>{"z-first", "c-target", "a-last"}));
}

TEST_F(NetworkPolicyStoreTest, EnabledOnlyListIsEmptyWhenEveryPolicyIsDisabled) {
    NetworkPolicy disabled = policy("p", 1);
    disabled.desired_state = false;
    store_.save(disabled);

    EXPECT_TRUE(store_.list(true).empty());
    EXPECT_EQ(store_.list(false).size(), 1u);
}

TEST_F(NetworkPolicyStoreTest, FindMatchesTheWholeIdAndFindsDisabledPolicies) {
    NetworkPolicy disabled = policy("policy-1", 1);
    disabled.desired_state = false;
    store_.save(disabled);

    EXPECT_EQ(store_.find("policy-1"), disabled);
    EXPECT_EQ(store_.find("policy"), std::nullopt);
    EXPECT_EQ(store_.find("POLICY-1"), std::nullopt);
    EXPECT_EQ(store_.find("policy-2"), std::nullopt);
}

TEST_F(NetworkPolicyStoreTest, SavingAnExistingIdKeepsItsCreationAndReplacesTheRest) {
    NetworkPolicy first = policy("p", 100);
    first.subjects = {{0, "c:\\a.exe", "C:\\A.exe"}, {0, "c:\\b.exe", "C:\\B.exe"}};
    store_.save(first);

    NetworkPolicy second = target_policy("p", 900);
    second.display_name = "other";
    second.desired_state = false;
    second.enforcement_state = EnforcementState::failed;
    second.subjects = {{0, "c:\\b.exe", "b"}, {0, "c:\\c.exe", "c"}};
    store_.save(second);

    NetworkPolicy expected = second;
    expected.created_utc_100ns = 100;
    EXPECT_EQ(store_.find("p"), expected);
    EXPECT_EQ(count("network_policy_subject"), 2);
}

TEST_F(NetworkPolicyStoreTest, SaveRefusesRecordsThatBreakTheStoredInvariants) {
    struct Case {
        const char* change;
        std::function<void(NetworkPolicy&)> apply;
        const char* message;
    };
    const Case cases[] = {
        {"empty id", [](NetworkPolicy& p) { p.policy_id.clear(); }, "Invalid network policy"},
        {"129-byte id", [](NetworkPolicy& p) { p.policy_id.assign(129, 'a'); }, "Invalid network policy"},
        {"long name", [](NetworkPolicy& p) { p.display_name.assign(4097, 'a'); }, "Invalid network policy"},
        {"long key", [](NetworkPolicy& p) { p.application_key.assign(4097, 'a'); }, "Invalid network policy"},
        {"long surface", [](NetworkPolicy& p) { p.source_surface.assign(65, 'a'); }, "Invalid network policy"},
        {"no subject", [](NetworkPolicy& p) { p.subjects.clear(); }, "Invalid network policy"},
        {"family 6 with 4 bytes",
         [](NetworkPolicy& p) {
             p.scope = PolicyScope::target;
             p.target_family = 6;
             p.target_address = {192, 0, 2, 1};
         },
         "Invalid network policy target"},
        {"target scope without target", [](NetworkPolicy& p) { p.scope = PolicyScope::target; },
         "Invalid network policy target"},
        {"application with family only", [](NetworkPolicy& p) { p.target_family = 4; },
         "A non-target policy contains a remote address"},
        {"executable with address only",
         [](NetworkPolicy& p) {
             p.scope = PolicyScope::executable;
             p.target_address = {192, 0, 2, 1};
         },
         "A non-target policy contains a remote address"},
        {"empty canonical path", [](NetworkPolicy& p) { p.subjects[0].canonical_image_path.clear(); },
         "Invalid network policy subject"},
        {"long canonical path", [](NetworkPolicy& p) { p.subjects[0].canonical_image_path.assign(32769, 'a'); },
         "Invalid network policy subject"},
        {"long display path", [](NetworkPolicy& p) { p.subjects[0].display_path.assign(32769, 'a'); },
         "Invalid network policy subject"},
    };
    for (const Case& c : cases) {
        NetworkPolicy refused = policy("p", 1);
        c.apply(refused);
        try {
            store_.save(refused);
            ADD_FAILURE() << c.change << ": saved";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), c.message) << c.change;
        }
    }
    EXPECT_EQ(count("network_policy"), 0);

    NetworkPolicy longest = target_policy(std::string(128, 'a'), 1);
    longest.subjects[0].canonical_image_path.assign(32768, 'a');
    store_.save(longest);
    EXPECT_EQ(count("network_policy"), 1);
}

TEST_F(NetworkPolicyStoreTest, FailedSaveLeavesTheStoredPolicyAsItWas) {
    const NetworkPolicy stored = policy("p", 1);
    store_.save(stored);

    NetworkPolicy late = policy("p", 1);
    late.display_name = "changed";
    late.subjects = {{0, "c:\\other.exe", ""}};
    late.last_attempt_utc_100ns = beyond_sqlite;
    try {
        store_.save(late);
        ADD_FAILURE() << "saved";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "Network policy timestamp exceeds SQLite INTEGER range");
    }

    NetworkPolicy duplicate = late;
    duplicate.last_attempt_utc_100ns = 1;
    duplicate.subjects = {{0, "c:\\same.exe", "one"}, {0, "c:\\same.exe", "two"}};
    try {
        store_.save(duplicate);
        ADD_FAILURE() << "saved";
    } catch (const std::runtime_error& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("sqlite3_step failed")) << error.what();
    }
    EXPECT_EQ(store_.find("p"), stored);
}

TEST_F(NetworkPolicyStoreTest, DisablingClearsTheLastErrorAndMarksTheRowRemoving) {
    NetworkPolicy stored = policy("p", 1);
    stored.enforcement_state = EnforcementState::failed;
    store_.save(stored);

    store_.set_desired_state("p", false, 500);
    NetworkPolicy expected = stored;
    expected.desired_state = false;
    expected.updated_utc_100ns = 500;
    expected.enforcement_state = EnforcementState::removing;
    expected.last_error_code = 0;
    expected.last_error_message.clear();
    EXPECT_EQ(store_.find("p"), expected);

    store_.set_desired_state("p", true, 600);
    EXPECT_TRUE(store_.find("p")->desired_state);
    EXPECT_EQ(store_.find("p")->enforcement_state, EnforcementState::applying);
}

TEST_F(NetworkPolicyStoreTest, RecordEnforcementWritesTheOutcomeOfAnAttempt) {
    const NetworkPolicy stored = policy("p", 1);
    store_.save(stored);

    EXPECT_TRUE(store_.record_enforcement("p", EnforcementState::failed, 0xFFFFFFFF, "Access is denied.", 700, 8));
    NetworkPolicy expected = stored;
    expected.enforcement_state = EnforcementState::failed;
    expected.last_error_code = 0xFFFFFFFF;
    expected.last_error_message = "Access is denied.";
    expected.last_attempt_utc_100ns = 700;
    expected.filter_count = 8;
    EXPECT_EQ(store_.find("p"), expected);

    EXPECT_FALSE(store_.record_enforcement("missing", EnforcementState::enforced, 0, "", 800, 0));
    store_.set_desired_state("missing", false, 800);
    EXPECT_EQ(store_.list(false), std::vector<NetworkPolicy>{expected});
}

TEST_F(NetworkPolicyStoreTest, UpdatesRefuseInstantsBeyondSqliteIntegers) {
    store_.save(policy("p", 1));
    const std::function<void()> updates[] = {
        [&] { store_.set_desired_state("p", false, beyond_sqlite); },
        [&] { store_.record_enforcement("p", EnforcementState::enforced, 0, "", beyond_sqlite, 0); },
    };
    for (const auto& update : updates) {
        EXPECT_THROW(update(), std::out_of_range);
    }
    EXPECT_EQ(store_.find("p"), policy("p", 1));
}

TEST_F(NetworkPolicyStoreTest, RowsWrittenByHandReadWithinTheRecordRanges) {
    database_.exec(
        "INSERT INTO network_policy(policy_id,scope,application_key,display_name,target_family,target_address,"
        "desired_state,created_utc_100ns,updated_utc_100ns,source_surface,enforcement_state,last_error_code,"
        "last_error_message,last_attempt_utc_100ns,filter_count) "
        "VALUES('hand',258,'k','n',0,X'',7,1,2,'s',259,4294967301,'m',3,4294967298);"
        "INSERT INTO network_policy_subject VALUES('hand',0,'c:\\a.exe','');");

    const NetworkPolicy read = store_.find("hand").value();
    EXPECT_EQ(read.scope, PolicyScope::target);
    EXPECT_TRUE(read.desired_state);
    EXPECT_EQ(read.enforcement_state, EnforcementState::not_enforced);
    EXPECT_EQ(read.last_error_code, 5u);
    EXPECT_EQ(read.filter_count, 2u);
    EXPECT_TRUE(read.target_address.empty());
}

}  // namespace
}  // namespace vantrel
