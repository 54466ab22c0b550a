#include "agent/store/policies/network_policy_journal.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "agent/store/sqlite/database_location.h"
#include "support/agent/agent_log_file.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t one_day = 864000000000;
constexpr std::uint64_t a_century = 36525 * one_day;
// When the tests read the journal back: a month after its records were written.
constexpr std::uint64_t read_at = 133500000000000000 + 30 * one_day;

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
    EXPECT_TRUE(journal.read(read_at).empty());

    // What a write a kill ended left beside it does not stand in the way.
    std::ofstream(folder.path() / L"vantrel.db.policies.next", std::ios::binary) << "{\"ver";
    journal.write(kept_policies());
    EXPECT_EQ(journal.read(read_at), kept_policies());
    journal.write({kept_policies()[1]});
    EXPECT_EQ(journal.read(read_at), std::vector<NetworkPolicy>{kept_policies()[1]});
    EXPECT_FALSE(fs::exists(folder.path() / L"vantrel.db.policies.next"));

    EXPECT_EQ(journal.remove(), std::error_code());
    EXPECT_FALSE(fs::exists(journal.path()));
    EXPECT_TRUE(journal.read(read_at).empty());
    EXPECT_EQ(journal.remove(), std::error_code());
}

// A file that holds no kept policies (cut short, damaged, of another version, not the file's
// shape) is set aside and said in the log, and reads as none.
TEST(NetworkPolicyJournalTest, AnUnreadableFileIsSetAsideAndReadsAsNone) {
    const std::string whole = encode_policy_journal(kept_policies());
    ASSERT_EQ(decode_policy_journal(whole, read_at).policies, kept_policies());
    const std::string texts[] = {
        whole.substr(0, whole.size() / 2),
        std::string(whole.size(), '\0'),
        "{\"version\":2,\"policies\":[]}",
        "{\"version\":1}",
        "{\"version\":1,\"policies\":{}}",
        whole + "x",
        // Larger than the agent could list, whatever it holds.
        whole + std::string(max_policy_file_bytes, ' '),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40) + " (" + std::to_string(text.size()) + " bytes)");
        EXPECT_THROW(decode_policy_journal(text, read_at), std::runtime_error);
        const testing::TemporaryFolder folder;
        const NetworkPolicyJournal journal(folder.path() / L"vantrel.db");
        std::ofstream(journal.path(), std::ios::binary) << text;
        const testing::AgentLogMark mark;

        EXPECT_TRUE(journal.read(read_at).empty());
        EXPECT_FALSE(fs::exists(journal.path()));
        EXPECT_EQ(read_text(folder.path() / L"vantrel.db.policies.unreadable"), text);
        EXPECT_NE(mark.logged_since().find("vantrel.db.policies are unreadable ("), std::string::npos);
    }
}

// The text of one record of the file.
std::string record_text(const NetworkPolicy& policy) {
    const std::string text = encode_policy_journal({policy});
    const std::size_t start = text.find("[{");
    return text.substr(start + 1, text.rfind("}]") - start);
}

// A record that no change of the agent writes: of the file's shape, with something out of what a
// policy may hold.
std::string refused_record(void (*change)(NetworkPolicy& policy)) {
    NetworkPolicy policy = kept_policies()[0];
    change(policy);
    return record_text(policy);
}

// A record no change of the agent writes is refused on its own, with its reason in the log naming
// the file; the records around it are read, the file stays for the history to take them, and a
// copy of it keeps the refused one for the user. The journal never writes such a record either:
// the next start would refuse it.
TEST(NetworkPolicyJournalTest, RefusesEachRecordNoChangeWritesAndReadsTheOthers) {
    const struct {
        const char* reason;
        std::string record;
    } cases[] = {
        {"Unexpected member of a kept policy", R"({"policy_id":"p","policy_id":"q"})"},
        {"Incomplete kept policy", R"({"policy_id":"p"})"},
        {"Kept policy out of range", refused_record([](NetworkPolicy& p) { p.scope = static_cast<PolicyScope>(3); })},
        {"Kept policy out of range",
         refused_record([](NetworkPolicy& p) { p.enforcement_state = static_cast<EnforcementState>(9); })},
        {"Kept policy out of range", refused_record([](NetworkPolicy& p) { p.created_utc_100ns = 1ULL << 63; })},
        {"Kept policy out of range", refused_record([](NetworkPolicy& p) { p.last_attempt_utc_100ns = ~0ULL; })},
        {"Invalid network policy", refused_record([](NetworkPolicy& p) { p.policy_id.clear(); })},
        {"Invalid network policy", refused_record([](NetworkPolicy& p) { p.subjects.clear(); })},
        {"Invalid network policy target", refused_record([](NetworkPolicy& p) { p.target_address.resize(4); })},
        {"Kept policy updated before it was created",
         refused_record([](NetworkPolicy& p) { p.updated_utc_100ns = p.created_utc_100ns - 1; })},
        {"Kept policy identifier holds a control character",
         refused_record([](NetworkPolicy& p) { p.policy_id = "vantrel-application-\x01"; })},
        {"Kept policy subject path holds a control character",
         refused_record([](NetworkPolicy& p) { p.subjects[0].canonical_image_path += "\t"; })},
        {"Kept policy subject path holds a control character",
         refused_record([](NetworkPolicy& p) { p.subjects[1].display_path = "c:\\a\x7f.exe"; })},
        {"Kept policy subject of unknown type 1",
         refused_record([](NetworkPolicy& p) { p.subjects[0].subject_type = 1; })},
        {"Kept policy subject path repeated", refused_record([](NetworkPolicy& p) { p.subjects[1] = p.subjects[0]; })},
        {"Kept policy dated ahead of the agent's clock", refused_record([](NetworkPolicy& p) {
             p.created_utc_100ns += a_century;
             p.updated_utc_100ns += a_century;
         })},
        {"Kept policy dated ahead of the agent's clock",
         refused_record([](NetworkPolicy& p) { p.updated_utc_100ns += a_century; })},
        {"Kept policy dated ahead of the agent's clock",
         refused_record([](NetworkPolicy& p) { p.last_attempt_utc_100ns = read_at + 2 * one_day; })},
    };
    const std::vector<NetworkPolicy> good = kept_policies();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.record.substr(0, 60));
        const std::string text = "{\"version\":1,\"policies\":[" + record_text(good[0]) + "," + test.record + "," +
                                 record_text(good[1]) + "]}";
        const PolicyFileText decoded = decode_policy_journal(text, read_at);
        EXPECT_EQ(decoded.policies, good);
        ASSERT_EQ(decoded.refusals.size(), 1u);
        EXPECT_TRUE(decoded.refusals[0].starts_with("record 2")) << decoded.refusals[0];
        EXPECT_NE(decoded.refusals[0].find(test.reason), std::string::npos) << decoded.refusals[0];

        const testing::TemporaryFolder folder;
        const NetworkPolicyJournal journal(folder.path() / L"vantrel.db");
        std::ofstream(journal.path(), std::ios::binary) << text;
        const testing::AgentLogMark mark;
        EXPECT_EQ(journal.read(read_at), good);
        EXPECT_EQ(read_text(journal.path()), text);
        EXPECT_EQ(read_text(folder.path() / L"vantrel.db.policies.unreadable"), text);
        const std::string logged = mark.logged_since();
        EXPECT_NE(logged.find(sqlite_file_name(journal.path()) + " hold records no change of the agent writes"),
                  std::string::npos)
            << logged;
        EXPECT_NE(logged.find(test.reason), std::string::npos) << logged;
    }

    const testing::TemporaryFolder folder;
    const NetworkPolicyJournal journal(folder.path() / L"vantrel.db");
    NetworkPolicy refused = good[0];
    refused.updated_utc_100ns = refused.created_utc_100ns - 1;
    EXPECT_THROW(journal.write({good[1], refused}), std::runtime_error);
    EXPECT_FALSE(fs::exists(journal.path()));
}

// No change keeps two records of one policy: neither is taken, each said in the log, and the
// policy stays as the history keeps it; the other records are read.
TEST(NetworkPolicyJournalTest, TwoRecordsOfOnePolicyAreBothRefused) {
    const std::vector<NetworkPolicy> good = kept_policies();
    NetworkPolicy later = good[0];
    later.desired_state = false;
    later.updated_utc_100ns += 5;
    const std::string text = "{\"version\":1,\"policies\":[" + record_text(good[0]) + "," + record_text(good[1]) + "," +
                             record_text(later) + "]}";
    const PolicyFileText decoded = decode_policy_journal(text, read_at);
    EXPECT_EQ(decoded.policies, std::vector<NetworkPolicy>{good[1]});
    ASSERT_EQ(decoded.refusals.size(), 2u);
    EXPECT_TRUE(decoded.refusals[0].starts_with("record 1 (\"vantrel-application-42\"): Kept policy repeated"))
        << decoded.refusals[0];
    EXPECT_TRUE(decoded.refusals[1].starts_with("record 3 (\"vantrel-application-42\"): Kept policy repeated"))
        << decoded.refusals[1];
}

}  // namespace
}  // namespace vantrel
