#include "agent/store/network_policy_journal.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/agent/agent_log_file.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

std::vector<NetworkPolicy> kept_policies() {
    NetworkPolicy target;
    target.policy_id = "vantrel-application-42";
    target.scope = PolicyScope::target;
    target.application_key = "file:c:\\tools\\caf\xC3\xA9.exe";
    target.display_name = "caf\xC3\xA9 \"quoted\"\n";
    target.target_family = 6;
    target.target_address = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 1};
    target.desired_state = true;
    target.created_utc_100ns = 133500000000000000;
    target.updated_utc_100ns = 133500000000000001;
    target.source_surface = "win32-ui-main";
    target.enforcement_state = EnforcementState::failed;
    target.last_error_code = 0x80320003;
    target.last_error_message = "The filter could not be added.";
    target.last_attempt_utc_100ns = 133500000000000002;
    target.filter_count = 0;
    target.subjects = {{0, "c:\\tools\\caf\xC3\xA9.exe", "C:\\Tools\\Caf\xC3\xA9.exe"}, {0, "c:\\tools\\\xFF.exe", ""}};
    NetworkPolicy unblocked;
    unblocked.policy_id = "p2";
    unblocked.application_key = "file:c:\\apps\\b.exe";
    unblocked.desired_state = false;
    unblocked.enforcement_state = EnforcementState::not_enforced;
    unblocked.subjects = {{0, "c:\\apps\\b.exe", "c:\\apps\\b.exe"}};
    return {target, unblocked};
}

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The journal keeps every field of what it was given, byte for byte, replaces what it kept
// before as a whole, and is gone once removed.
TEST(NetworkPolicyJournalTest, KeepsThePoliciesWholeUntilRemoved) {
    const testing::TemporaryFolder folder;
    const NetworkPolicyJournal journal(folder.path() / L"vantrel.db");
    EXPECT_EQ(journal.path(), folder.path() / L"vantrel.db.policies");
    EXPECT_TRUE(journal.read().empty());

    // What a write a kill ended left beside it does not stand in the way.
    std::ofstream(folder.path() / L"vantrel.db.policies.next", std::ios::binary) << "{\"ver";
    journal.write(kept_policies());
    EXPECT_EQ(journal.read(), kept_policies());
    journal.write({kept_policies()[1]});
    EXPECT_EQ(journal.read(), std::vector<NetworkPolicy>{kept_policies()[1]});
    EXPECT_FALSE(fs::exists(folder.path() / L"vantrel.db.policies.next"));

    EXPECT_TRUE(journal.remove());
    EXPECT_FALSE(fs::exists(journal.path()));
    EXPECT_TRUE(journal.read().empty());
    EXPECT_TRUE(journal.remove());
}

// The text of a journal whose one record no coordinator writes: well formed, with a value out
// of the range of a policy.
std::string out_of_range(void (*change)(NetworkPolicy& policy)) {
    NetworkPolicy policy = kept_policies()[0];
    change(policy);
    return encode_kept_policies({policy});
}

// A file that holds no kept policies (cut short, damaged, of another version, or with a record
// out of range) is set aside and said in the log, and reads as none.
TEST(NetworkPolicyJournalTest, AnUnreadableFileIsSetAsideAndReadsAsNone) {
    const std::string whole = encode_kept_policies(kept_policies());
    ASSERT_EQ(decode_kept_policies(whole), kept_policies());
    const std::string texts[] = {
        whole.substr(0, whole.size() / 2),
        std::string(whole.size(), '\0'),
        "{\"version\":2,\"policies\":[]}",
        "{\"version\":1}",
        "{\"version\":1,\"policies\":[{\"policy_id\":\"p\"}]}",
        whole + "x",
        out_of_range([](NetworkPolicy& p) { p.scope = static_cast<PolicyScope>(3); }),
        out_of_range([](NetworkPolicy& p) { p.enforcement_state = static_cast<EnforcementState>(9); }),
        out_of_range([](NetworkPolicy& p) { p.created_utc_100ns = 1ULL << 63; }),
        out_of_range([](NetworkPolicy& p) { p.last_attempt_utc_100ns = ~0ULL; }),
        out_of_range([](NetworkPolicy& p) { p.policy_id.clear(); }),
        out_of_range([](NetworkPolicy& p) { p.subjects.clear(); }),
        out_of_range([](NetworkPolicy& p) { p.target_address.resize(4); }),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_THROW(decode_kept_policies(text), std::runtime_error);
        const testing::TemporaryFolder folder;
        const NetworkPolicyJournal journal(folder.path() / L"vantrel.db");
        std::ofstream(journal.path(), std::ios::binary) << text;
        const testing::AgentLogMark mark;

        EXPECT_TRUE(journal.read().empty());
        EXPECT_FALSE(fs::exists(journal.path()));
        EXPECT_EQ(read_text(folder.path() / L"vantrel.db.policies.unreadable"), text);
        EXPECT_NE(mark.logged_since().find("vantrel.db.policies are unreadable ("), std::string::npos);
    }
}

}  // namespace
}  // namespace vantrel
