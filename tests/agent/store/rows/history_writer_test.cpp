#include "agent/store/rows/history_writer.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "agent/identity/system_time.h"
#include "agent/store/history_store.h"
#include "agent/store/rows/history_icon_file.h"
#include "agent/store/store_test_support.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t t0 = 133500000000000000;  // 2024-01-20
constexpr std::uint64_t one_second = 10000000;
constexpr std::uint64_t eleven_minutes = 11 * 60 * one_second;

std::uint64_t fake_now = t0;
std::uint64_t fake_clock() {
    return fake_now;
}

NetworkFlow make_flow(std::uint64_t id) {
    NetworkFlow flow;
    flow.id = id;
    flow.process = {1200, t0 - 100 * one_second};
    flow.application = L"file:c:\\apps\\browser.exe";
    flow.local = make_ipv4_endpoint({192, 168, 1, 10}, static_cast<std::uint16_t>(50000 + id));
    flow.remote = make_ipv4_endpoint({93, 184, 216, 34}, 443);
    flow.startedUtc100ns = t0 + id * one_second;
    flow.bytesSent = 100;
    flow.bytesReceived = 2000;
    flow.foregroundBytesSent = 100;
    flow.foregroundBytesReceived = 2000;
    flow.accessedDomains = {L"example.com"};
    return flow;
}

ActivitySession make_session(std::uint64_t id, const ApplicationKey& application) {
    ActivitySession session;
    session.id = id;
    session.application = application;
    session.startedUtc100ns = t0;
    session.bytesSent = 100;
    session.bytesReceived = 2000;
    return session;
}

CollectorSnapshot make_snapshot() {
    CollectorSnapshot snapshot;
    ProcessIdentity process;
    process.pid = 1200;
    process.parent_pid = 4;
    process.key = ProcessKey{1200, t0 - 100 * one_second};
    process.image_path = IdentityField::read(L"C:\\Apps\\Browser.exe");
    snapshot.processes.push_back(process);
    snapshot.flows = {make_flow(1), make_flow(2)};
    snapshot.sessions = {make_session(1, L"file:c:\\apps\\browser.exe")};
    TrafficBucket bucket;
    bucket.application = L"file:c:\\apps\\browser.exe";
    bucket.utcSecond = unix_second(t0);
    bucket.bytesSent = 200;
    snapshot.buckets = {bucket};
    snapshot.health.etwActive = true;
    snapshot.health.snapshotAvailable = true;
    snapshot.health.lastSnapshotUtc100ns = t0;
    snapshot.foregroundIntervals = {ForegroundInterval{{1200, t0 - 100 * one_second}, 1, t0, std::nullopt}};
    return snapshot;
}

ApplicationSnapshotRow icon_row(const ApplicationKey& key, const std::wstring& icon_path) {
    ApplicationSnapshotRow row;
    row.key = key;
    row.display_name = L"App";
    row.icon_path = icon_path;
    return row;
}

class HistoryWriterTest : public ::testing::Test {
protected:
    HistoryWriterTest() { fake_now = t0 + 1000 * one_second; }

    std::int64_t count(const std::string& table, const std::string& where = "1") {
        return store_.query_int64("SELECT count(*) FROM " + table + " WHERE " + where + ";");
    }
    fs::path write_icon(const std::wstring& name, std::size_t size, char fill = 'x') {
        const fs::path file = folder_.path() / name;
        testing::write_text_file(file, std::string(size, fill));
        return file;
    }
    fs::path icons_folder() const { return folder_.path() / L"HistoryIcons"; }

    vantrel::testing::TemporaryFolder folder_;
    HistoryStore store_{folder_.path() / L"vantrel.db", StoreOpenMode::writer};
    HistoryWriter writer_{store_, &fake_clock};
};

TEST_F(HistoryWriterTest, SameSnapshotTwiceWritesProcessesFlowsAndBucketsOnce) {
    const CollectorSnapshot snapshot = make_snapshot();
    writer_.persist(snapshot, {});
    // Changed behind the writer's back: only rows the second call writes are restored.
    store_.exec(
        "UPDATE process_instance SET image_path='x';UPDATE network_flow SET bytes_sent=0;"
        "UPDATE traffic_bucket SET bytes_sent=0;UPDATE activity_session SET bytes_sent=0;"
        "UPDATE foreground_interval SET ended_utc_100ns=1;UPDATE collector_health SET input_events=7;");
    writer_.persist(snapshot, {});

    EXPECT_EQ(count("process_instance", "pid=1200"), 1);
    EXPECT_EQ(count("process_instance", "image_path='x'"), 1);
    EXPECT_EQ(count("network_flow"), 2);
    EXPECT_EQ(count("network_flow", "bytes_sent=0"), 2);
    EXPECT_EQ(count("traffic_bucket"), 1);
    EXPECT_EQ(count("traffic_bucket", "bytes_sent=0"), 1);
    EXPECT_EQ(count("activity_session", "bytes_sent=100 AND closure_reason=1"), 1);
    EXPECT_EQ(count("foreground_interval", "ended_utc_100ns IS NULL"), 1);
    EXPECT_EQ(count("collector_health", "input_events=0"), 1);
    EXPECT_EQ(count("collector_health"), 1);
    EXPECT_EQ(count("collection_gap"), 0);
}

TEST_F(HistoryWriterTest, WritesAFlowAgainOnlyWhenAStoredFieldChanges) {
    const struct {
        const char* change;
        void (*apply)(NetworkFlow&);
        bool written;
    } cases[] = {
        {"ticks", [](NetworkFlow& f) { f.lastActivityTicks += 5; }, false},
        {"tcp state", [](NetworkFlow& f) { f.tcpState = 5; }, false},
        {"last activity", [](NetworkFlow& f) { f.lastActivityUtc100ns += 5; }, false},
        {"bytes", [](NetworkFlow& f) { f.bytesReceived += 1; }, true},
        {"end", [](NetworkFlow& f) { f.endedUtc100ns = f.startedUtc100ns + 1; }, true},
        {"domains", [](NetworkFlow& f) { f.accessedDomains.push_back(L"cdn.example.com"); }, true},
        {"foreground split", [](NetworkFlow& f) { f.backgroundBytesSent = 1; }, true},
    };
    std::uint64_t id = 10;
    for (const auto& c : cases) {
        CollectorSnapshot snapshot;
        snapshot.health.etwActive = snapshot.health.snapshotAvailable = true;
        snapshot.flows = {make_flow(++id)};
        store_.exec("DELETE FROM network_flow;");
        writer_.persist(snapshot, {});
        store_.exec("UPDATE network_flow SET confidence=9;");
        c.apply(snapshot.flows[0]);
        writer_.persist(snapshot, {});
        EXPECT_EQ(count("network_flow", "confidence=9"), c.written ? 0 : 1) << c.change;
    }
}

TEST_F(HistoryWriterTest, WritesAFlowAgainAfterASnapshotWithoutIt) {
    CollectorSnapshot snapshot = make_snapshot();
    writer_.persist(snapshot, {});
    store_.exec("UPDATE network_flow SET bytes_sent=0;");
    const CollectorSnapshot without = {};
    writer_.persist(without, {});
    writer_.persist(snapshot, {});
    EXPECT_EQ(count("network_flow", "bytes_sent=100"), 2);
    EXPECT_EQ(count("network_flow"), 2);
}

// A flow first seen before its process was identified (provisional key, no creation
// time), with its application's session.
CollectorSnapshot provisional_flow_and_session() {
    CollectorSnapshot snapshot;
    NetworkFlow flow = make_flow(1);
    flow.process = {1200, 0};
    flow.application = L"process:1200:unknown-start";
    snapshot.flows = {flow};
    snapshot.sessions = {make_session(1, flow.application)};
    return snapshot;
}

TEST_F(HistoryWriterTest, KeepsOneRowForAFlowAndSessionWhoseKeyColumnsChange) {
    CollectorSnapshot snapshot = provisional_flow_and_session();
    NetworkFlow flow = snapshot.flows[0];
    writer_.persist(snapshot, {});

    // Identity completed, re-keyed to the file, and an earlier start from a late event.
    flow.process = {1200, t0 - 100 * one_second};
    flow.application = L"file:c:\\apps\\browser.exe";
    flow.startedUtc100ns -= 5 * one_second;
    flow.bytesSent = 500;
    snapshot.flows = {flow};
    snapshot.sessions = {make_session(1, flow.application)};
    snapshot.sessions[0].startedUtc100ns -= 5 * one_second;
    snapshot.sessions[0].endedUtc100ns = t0 + 60 * one_second;
    snapshot.sessions[0].bytesSent = 500;
    writer_.persist(snapshot, {});

    EXPECT_EQ(count("network_flow"), 1);
    EXPECT_EQ(store_.query_int64("SELECT sum(bytes_sent) FROM network_flow;"), 500);
    EXPECT_EQ(count("network_flow",
                    "started_utc_100ns=" + std::to_string(flow.startedUtc100ns) +
                        " AND process_instance_id=(SELECT id FROM process_instance WHERE start_utc_100ns<>0) AND "
                        "application_id=(SELECT id FROM application WHERE application_key LIKE 'file:%')"),
              1);
    EXPECT_EQ(count("activity_session"), 1);
    EXPECT_EQ(count("activity_session",
                    "ended_utc_100ns IS NOT NULL AND closure_reason=0 AND bytes_sent=500 AND "
                    "application_id=(SELECT id FROM application WHERE application_key LIKE 'file:%')"),
              1);
}

TEST_F(HistoryWriterTest, ANewWriterKeepsOneRowForAFlowAndSessionWhoseKeyColumnsChange) {
    CollectorSnapshot snapshot = provisional_flow_and_session();
    NetworkFlow flow = snapshot.flows[0];
    writer_.persist(snapshot, {});

    // The storage thread's store and writer after a failure, or the shutdown's: the open
    // closes what was open, and the new writer has seen none of it.
    HistoryStore reopened(folder_.path() / L"vantrel.db", StoreOpenMode::writer);
    HistoryWriter rebuilt(reopened, &fake_clock);
    flow.process = {1200, t0 - 100 * one_second};
    flow.application = L"file:c:\\apps\\browser.exe";
    flow.bytesSent = 500;
    snapshot.flows = {flow};
    snapshot.sessions = {make_session(1, flow.application)};
    snapshot.sessions[0].bytesSent = 500;
    rebuilt.persist(snapshot, {});

    EXPECT_EQ(count("network_flow"), 1);
    EXPECT_EQ(count("network_flow",
                    "bytes_sent=500 AND ended_utc_100ns IS NULL AND closure_reason=0 AND "
                    "application_id=(SELECT id FROM application WHERE application_key LIKE 'file:%')"),
              1);
    EXPECT_EQ(count("activity_session"), 1);
    EXPECT_EQ(count("activity_session", "bytes_sent=500 AND ended_utc_100ns IS NULL"), 1);
}

TEST_F(HistoryWriterTest, AKeyThatIsAnotherRowsLeavesThatRowAlone) {
    CollectorSnapshot snapshot;
    snapshot.flows = {make_flow(1), make_flow(2)};
    snapshot.sessions = {make_session(1, L"file:c:\\apps\\browser.exe"), make_session(2, L"file:c:\\apps\\other.exe")};
    writer_.persist(snapshot, {});

    // Each takes the other's key columns: local endpoint and start, application and start.
    NetworkFlow& first = snapshot.flows[0];
    first.local = snapshot.flows[1].local;
    first.startedUtc100ns = snapshot.flows[1].startedUtc100ns;
    first.bytesSent = 999;
    snapshot.sessions[0].application = snapshot.sessions[1].application;
    snapshot.sessions[0].bytesSent = 999;
    writer_.persist(snapshot, {});

    EXPECT_EQ(count("network_flow"), 2);
    EXPECT_EQ(count("network_flow",
                    "bytes_sent=100 AND started_utc_100ns=" + std::to_string(snapshot.flows[1].startedUtc100ns)),
              1);
    // The first flow's row keeps its own key columns and takes its new counters.
    EXPECT_EQ(
        count("network_flow", "bytes_sent=999 AND started_utc_100ns=" + std::to_string(make_flow(1).startedUtc100ns)),
        1);
    EXPECT_EQ(count("activity_session"), 2);
    EXPECT_EQ(count("activity_session",
                    "bytes_sent=100 AND application_id=(SELECT id FROM application WHERE "
                    "application_key='file:c:\\apps\\other.exe')"),
              1);
    EXPECT_EQ(count("activity_session",
                    "bytes_sent=999 AND application_id=(SELECT id FROM application WHERE "
                    "application_key='file:c:\\apps\\browser.exe')"),
              1);
}

TEST_F(HistoryWriterTest, AnotherAgentProcessesIdsNameNoneOfItsRows) {
    CollectorSnapshot snapshot;
    snapshot.flows = {make_flow(1)};
    snapshot.sessions = {make_session(1, L"file:c:\\apps\\browser.exe")};
    HistoryWriter(store_, &fake_clock, ProcessKey{10, t0}).persist(snapshot, {});

    // The next agent's collector numbers from 1 again: its flow 1 is another flow.
    snapshot.flows = {make_flow(2)};
    snapshot.flows[0].id = 1;
    snapshot.sessions[0].startedUtc100ns += one_second;
    HistoryWriter(store_, &fake_clock, ProcessKey{11, t0 + one_second}).persist(snapshot, {});

    EXPECT_EQ(count("network_flow"), 2);
    EXPECT_EQ(count("activity_session"), 2);
    EXPECT_EQ(count("network_flow_origin"), 1);  // only the latest agent's are kept
}

TEST_F(HistoryWriterTest, WritesAPrunedFlowAgainWhenItChanges) {
    CollectorSnapshot snapshot;
    snapshot.flows = {make_flow(1)};
    writer_.persist(snapshot, {});
    // Pruned with the rows only it named; an endpoint row then takes the freed id.
    store_.exec(
        "DELETE FROM network_flow;DELETE FROM remote_endpoint;DELETE FROM process_instance;DELETE FROM application;"
        "INSERT INTO remote_endpoint(id,family,address,scope_id,port) VALUES(1,4,X'01020304',0,9);");
    snapshot.flows[0].bytesSent = 7;
    writer_.persist(snapshot, {});
    EXPECT_EQ(count("network_flow f JOIN remote_endpoint le ON le.id=f.local_endpoint_id JOIN remote_endpoint re ON "
                    "re.id=f.remote_endpoint_id JOIN process_instance p ON p.id=f.process_instance_id JOIN "
                    "application a ON a.id=f.application_id",
                    "f.bytes_sent=7 AND le.port=50001 AND re.port=443 AND p.pid=1200 AND "
                    "a.application_key='file:c:\\apps\\browser.exe'"),
              1);
}

TEST_F(HistoryWriterTest, StoresClosureReasons) {
    CollectorSnapshot snapshot;
    NetworkFlow cut_short = make_flow(1);
    cut_short.endedUtc100ns = cut_short.startedUtc100ns + one_second;
    cut_short.missingEnd = true;
    snapshot.flows = {cut_short};
    snapshot.sessions = {make_session(1, L"file:c:\\apps\\browser.exe")};
    writer_.persist(snapshot, {});
    EXPECT_EQ(count("network_flow", "closure_reason=2"), 1);
    EXPECT_EQ(count("activity_session", "closure_reason=1 AND ended_utc_100ns IS NULL"), 1);
    snapshot.sessions[0].endedUtc100ns = t0 + one_second;
    writer_.persist(snapshot, {});
    EXPECT_EQ(count("activity_session", "closure_reason=0"), 1);
}

TEST_F(HistoryWriterTest, OpensAndClosesGapsFromTheHealthFlags) {
    CollectorSnapshot snapshot;
    snapshot.health.etwActive = false;
    snapshot.health.snapshotAvailable = true;
    writer_.persist(snapshot, {});
    const std::uint64_t opened = fake_now;
    fake_now += 10 * one_second;
    writer_.persist(snapshot, {});
    EXPECT_EQ(count("collection_gap"), 1);
    EXPECT_EQ(count("collection_gap", "reason='etwUnavailable' AND recovered_utc_100ns IS NULL AND started_utc_100ns=" +
                                          std::to_string(opened)),
              1);

    fake_now += 10 * one_second;
    snapshot.health.etwActive = true;
    writer_.persist(snapshot, {});
    EXPECT_EQ(count("collection_gap", "recovered_utc_100ns=" + std::to_string(fake_now)), 1);

    fake_now = 5;  // a clock before 1970 counts as 1970
    snapshot.health.snapshotAvailable = false;
    writer_.persist(snapshot, {});
    EXPECT_EQ(count("collection_gap", "reason='snapshotUnavailable' AND started_utc_100ns=116444736000000000"), 1);
}

TEST_F(HistoryWriterTest, RecordsClosedGapsAndRefusesBadOnes) {
    writer_.record_gap("storageUnavailable", t0, t0);
    EXPECT_EQ(count("collection_gap", "reason='storageUnavailable' AND recovered_utc_100ns=started_utc_100ns"), 1);
    const struct {
        const char* reason;
        std::uint64_t started;
        std::uint64_t recovered;
    } bad[] = {{"", t0, t0}, {"storageUnavailable", 0, t0}, {"storageUnavailable", t0, t0 - 1}};
    for (const auto& c : bad) {
        try {
            writer_.record_gap(c.reason, c.started, c.recovered);
            ADD_FAILURE() << c.reason << " " << c.started;
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Invalid collection gap");
        }
    }
    EXPECT_EQ(count("collection_gap"), 1);
}

TEST_F(HistoryWriterTest, KeepsTheMostCompleteDescriptionOfASession) {
    const ApplicationKey key = L"file:c:\\apps\\browser.exe";
    CollectorSnapshot snapshot;
    snapshot.sessions = {make_session(1, key)};
    writer_.persist(snapshot, {});
    EXPECT_EQ(count("activity_session", "application_snapshot_id IS NULL AND snapshot_completeness=0"), 1);

    ApplicationSnapshotRow row{
        key, L"Browser", L"Example Ltd", L"C:\\Apps\\Browser.exe", L"", L"1.2", SignatureStatus::trusted, true, true};
    writer_.persist(snapshot, {row});
    const std::int64_t complete = store_.query_int64("SELECT id FROM application_snapshot WHERE completeness=3;");
    EXPECT_EQ(
        count("activity_session", "snapshot_completeness=3 AND application_snapshot_id=" + std::to_string(complete)),
        1);

    row.icon_resolved = false;
    row.display_name = L"Other";
    writer_.persist(snapshot, {row});
    EXPECT_EQ(count("application_snapshot"), 2);
    EXPECT_EQ(
        count("activity_session", "snapshot_completeness=3 AND application_snapshot_id=" + std::to_string(complete)),
        1);
    EXPECT_EQ(count("application_snapshot",
                    "display_name='Browser' AND publisher='Example Ltd' AND "
                    "product_version='1.2' AND signature_status=0 AND icon_hash=''"),
              1);
}

TEST_F(HistoryWriterTest, SharesOneIconFileBetweenApplicationsWithIdenticalIcons) {
    const fs::path first = write_icon(L"first.png", 300);
    const fs::path second = write_icon(L"second.png", 300);
    CollectorSnapshot snapshot;
    snapshot.sessions = {make_session(1, L"file:c:\\a.exe"), make_session(2, L"file:c:\\b.exe")};
    writer_.persist(snapshot,
                    {icon_row(L"file:c:\\a.exe", first.native()), icon_row(L"file:c:\\b.exe", second.native())});

    const std::string hash = sha256_hex(std::vector<std::uint8_t>(300, 'x'));
    EXPECT_EQ(count("historical_icon", "icon_hash='" + hash + "' AND byte_size=300"), 1);
    EXPECT_EQ(count("historical_icon"), 1);
    EXPECT_EQ(count("application_snapshot", "icon_hash='" + hash + "'"), 2);
    const fs::path stored = icons_folder() / (std::wstring(hash.begin(), hash.end()) + L".png");
    EXPECT_EQ(store_.query_text("SELECT DISTINCT icon_path FROM application_snapshot;"), stored.string());
    EXPECT_EQ(testing::read_text_file(stored), std::string(300, 'x'));
    EXPECT_EQ(std::distance(fs::directory_iterator(icons_folder()), fs::directory_iterator()), 1);
}

TEST_F(HistoryWriterTest, StoresNoIconForFilesOutsideTheLimits) {
    const fs::path empty = write_icon(L"empty.png", 0);
    const fs::path too_large = write_icon(L"large.png", max_history_icon_bytes + 1);
    const fs::path at_limit = write_icon(L"limit.png", max_history_icon_bytes);
    const fs::path folder = folder_.path() / L"folder.png";
    fs::create_directory(folder);
    const struct {
        fs::path icon;
        bool stored;
    } cases[] = {{empty, false},
                 {too_large, false},
                 {folder, false},
                 {folder_.path() / L"missing.png", false},
                 {at_limit, true}};
    std::uint64_t id = 0;
    for (const auto& c : cases) {
        const ApplicationKey key = L"file:c:\\app" + std::to_wstring(++id) + L".exe";
        CollectorSnapshot snapshot;
        snapshot.sessions = {make_session(id, key)};
        writer_.persist(snapshot, {icon_row(key, c.icon.native())});
        const std::string where = "application_id=(SELECT id FROM application WHERE application_key='file:c:\\app" +
                                  std::to_string(id) + ".exe')";
        EXPECT_EQ(count("application_snapshot", where + " AND icon_hash='' AND icon_path=''"), c.stored ? 0 : 1)
            << c.icon.string();
    }
    EXPECT_EQ(count("historical_icon"), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(icons_folder()), fs::directory_iterator()), 1);
}

TEST_F(HistoryWriterTest, StoresAnIconAgainAfterPruningDeletedIt) {
    const fs::path icon = write_icon(L"icon.png", 64);
    const ApplicationKey key = L"file:c:\\a.exe";
    const std::vector<ApplicationSnapshotRow> rows = {icon_row(key, icon.native())};
    CollectorSnapshot snapshot;
    snapshot.sessions = {make_session(1, key)};
    snapshot.sessions[0].endedUtc100ns = t0 + one_second;
    writer_.persist(snapshot, rows);
    const std::string hash = store_.query_text("SELECT icon_hash FROM historical_icon;");
    const fs::path stored = icons_folder() / (std::wstring(hash.begin(), hash.end()) + L".png");
    ASSERT_TRUE(fs::exists(stored));

    // The session ages out: its snapshot, the icon row and, once old enough, the file go.
    testing::age_file(stored, eleven_minutes);
    store_.prune(t0 + 10 * one_second, unix_second(t0 + 10 * one_second));
    ASSERT_EQ(count("historical_icon"), 0);
    ASSERT_FALSE(fs::exists(stored));

    snapshot.sessions = {make_session(2, key)};
    writer_.persist(snapshot, rows);
    EXPECT_EQ(count("historical_icon", "icon_hash='" + hash + "'"), 1);
    EXPECT_TRUE(fs::exists(stored));

    // Only the row gone: it is written again with the cached icon.
    store_.exec("DELETE FROM historical_icon;");
    writer_.persist(snapshot, rows);
    EXPECT_EQ(count("historical_icon", "icon_hash='" + hash + "'"), 1);
}

TEST_F(HistoryWriterTest, RefreshesTheTimeOfAReusedIconFile) {
    const fs::path icon = write_icon(L"icon.png", 64);
    const ApplicationKey key = L"file:c:\\a.exe";
    CollectorSnapshot snapshot;
    snapshot.sessions = {make_session(1, key)};
    writer_.persist(snapshot, {icon_row(key, icon.native())});
    const std::string hash = store_.query_text("SELECT icon_hash FROM historical_icon;");
    const fs::path stored = icons_folder() / (std::wstring(hash.begin(), hash.end()) + L".png");

    for (const std::wstring name : {L"icon.png", L"copy.png"}) {  // the cached source, then a new one
        const fs::path source = write_icon(name, 64);
        testing::age_file(stored, eleven_minutes);
        writer_.persist(snapshot, {icon_row(key, source.native())});
        WIN32_FILE_ATTRIBUTE_DATA data{};
        ASSERT_TRUE(GetFileAttributesExW(stored.c_str(), GetFileExInfoStandard, &data));
        EXPECT_GT(filetime_to_100ns(data.ftLastWriteTime), testing::now_utc_100ns() - 60 * one_second);
    }
}

TEST(JoinDomainsTest, JoinsNonEmptyNamesWithLineFeeds) {
    EXPECT_EQ(join_domains({L"a.example", L"", L"c.example"}), "a.example\nc.example");
    EXPECT_EQ(join_domains({}), "");
    EXPECT_EQ(join_domains({L"", L"b\u00e9.example"}), "b\xc3\xa9.example");
}

TEST(Sha256HexTest, GivesLowerCaseHexDigits) {
    const std::string abc = "abc";
    EXPECT_EQ(sha256_hex(std::vector<std::uint8_t>(abc.begin(), abc.end())),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace vantrel
