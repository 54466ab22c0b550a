#include "agent/policy/policy_book.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/store/history_store.h"
#include "agent/store/policies/network_policy_store.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

NetworkPolicy policy(std::string id, std::uint64_t created, std::uint64_t updated) {
    NetworkPolicy result;
    result.policy_id = std::move(id);
    result.application_key = "file:c:\\apps\\" + result.policy_id + ".exe";
    result.display_name = result.policy_id;
    result.desired_state = true;
    result.created_utc_100ns = created;
    result.updated_utc_100ns = updated;
    result.source_surface = "win32-ui-main";
    result.subjects = {{0, "c:\\apps\\" + result.policy_id + ".exe", "c:\\apps\\" + result.policy_id + ".exe"}};
    return result;
}

NetworkPolicy disabled(NetworkPolicy policy, std::uint64_t updated) {
    policy.desired_state = false;
    policy.updated_utc_100ns = updated;
    policy.enforcement_state = EnforcementState::not_enforced;
    return policy;
}

// A record kept beside the history takes the place of the history's only where its last enable
// or disable came later: a journal the history took already and that could not be deleted
// then changes nothing, and only what it newly says is still owed to the history.
TEST(PolicyBookTest, AKeptRecordTakesThePlaceOnlyOfAnOlderRow) {
    const std::vector<NetworkPolicy> stored = {policy("older", 10, 100), policy("same", 20, 200),
                                               policy("newer", 30, 300)};
    const std::vector<NetworkPolicy> kept = {disabled(policy("older", 10, 100), 150),
                                             disabled(policy("same", 20, 200), 200),
                                             disabled(policy("newer", 30, 300), 250), policy("added", 5, 5)};
    PolicyBook book(stored);

    EXPECT_EQ(book.take_newer(kept), (std::vector<std::string>{"older", "added"}));
    EXPECT_EQ(book.list(false), (std::vector<NetworkPolicy>{kept[3], kept[0], stored[1], stored[2]}));
    EXPECT_EQ(book.list(true), (std::vector<NetworkPolicy>{kept[3], stored[1], stored[2]}));
    EXPECT_EQ(book.changed_unwritten(), (std::vector<NetworkPolicy>{kept[3], kept[0]}));
}

// The history takes each policy as the book has it now: a changed one whole, an outcome alone
// as an update, or whole when the history lost its row (as a salvage can), and a row planted by
// hand that breaks the rules of a stored policy its new state all the same.
TEST(PolicyBookTest, WritesEachPolicyAsTheHistoryLacksIt) {
    const testing::TemporaryFolder folder;
    HistoryStore store(folder.path() / L"vantrel.db", StoreOpenMode::reader);
    NetworkPolicyStore rows(store);
    NetworkPolicy planted = policy("planted", 1, 1);
    planted.target_family = 4;  // without an address, as no client could have made it
    store.exec(
        "INSERT INTO network_policy(policy_id,scope,application_key,display_name,target_family,desired_state,"
        "created_utc_100ns,updated_utc_100ns,source_surface,enforcement_state) VALUES('planted',0,"
        "'file:c:\\apps\\planted.exe','planted',4,1,1,1,'win32-ui-main',1);"
        "INSERT INTO network_policy_subject VALUES('planted',0,'c:\\apps\\planted.exe','c:\\apps\\planted.exe');");
    rows.save(policy("kept", 2, 2));
    PolicyBook book({planted, policy("kept", 2, 2), policy("lost", 3, 3)});

    book.record_enforcement("kept", EnforcementState::failed, 1764, "no engine", 7, 0);
    book.record_enforcement("lost", EnforcementState::enforced, 0, "", 7, 4);
    book.set_desired_state("planted", false, 7);
    book.record_enforcement("planted", EnforcementState::not_enforced, 0, "", 7, 0);
    ASSERT_TRUE(book.has_unwritten());
    book.write_to(rows);

    EXPECT_FALSE(book.has_unwritten());
    EXPECT_EQ(rows.list(false), book.list(false));
}

// Each change is kept with an update instant later than the one before it and not before the
// policy's creation, whatever the clock says (standing still, or set back): the record of an
// earlier change never takes the place of a later one.
TEST(PolicyBookTest, ChangesAreOrderedAsTheyCameWhateverTheClockSays) {
    PolicyBook book({policy("p", 10, 10)});
    book.set_desired_state("p", false, 10);
    const NetworkPolicy unblocked = *book.find("p");
    EXPECT_EQ(unblocked.updated_utc_100ns, 11u);
    book.save(policy("p", 10, 10));
    EXPECT_EQ(book.find("p")->updated_utc_100ns, 12u);
    book.set_desired_state("p", false, 5);
    EXPECT_EQ(book.find("p")->updated_utc_100ns, 13u);

    EXPECT_TRUE(book.take_newer({unblocked}).empty());
    book.save(policy("created-ahead", 50, 20));
    EXPECT_EQ(book.find("created-ahead")->updated_utc_100ns, 50u);
}

// A row planted with an instant no row can hold (created before 1601, read back beyond SQLite's
// integers) still takes a change: its new state and outcome. One with no instant a row can hold
// takes what it can and holds no other policy back.
TEST(PolicyBookTest, APolicyWithInstantsNoRowCanHoldTakesItsChangeAndHoldsNoOtherBack) {
    const testing::TemporaryFolder folder;
    HistoryStore store(folder.path() / L"vantrel.db", StoreOpenMode::reader);
    NetworkPolicyStore rows(store);
    rows.save(policy("negative", 1, 1));
    store.exec("UPDATE network_policy SET created_utc_100ns=-5;");
    PolicyBook book(rows.list(false));
    book.set_desired_state("negative", false, 7);
    book.record_enforcement("negative", EnforcementState::not_enforced, 0, "", 7, 0);
    book.write_to(rows);
    EXPECT_FALSE(book.has_unwritten());
    EXPECT_EQ(rows.list(false), book.list(false));

    NetworkPolicy unstorable = policy("unstorable", 1ULL << 63, 1ULL << 63);
    unstorable.last_attempt_utc_100ns = 1ULL << 63;
    PolicyBook owing({policy("other", 3, 3)});
    owing.take_newer({unstorable, policy("other", 3, 4)});
    owing.write_to(rows);
    EXPECT_FALSE(owing.has_unwritten());
    EXPECT_EQ(rows.find("other"), owing.find("other"));
}

}  // namespace
}  // namespace vantrel
