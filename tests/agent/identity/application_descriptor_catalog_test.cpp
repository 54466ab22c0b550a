#include "agent/identity/application_descriptor_catalog.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>

#include "base/unique_handle.h"
#include "support/scoped_environment_variable.h"
#include "support/temporary_folder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// The members of a collector snapshot that describing reads.
struct Flow {
    ProcessKey process;
    ApplicationKey application;
};
struct Session {
    ApplicationKey application;
};
struct Aggregate {
    ApplicationKey application;
};
struct Snapshot {
    std::vector<Flow> flows;
    std::vector<Session> sessions;
    std::vector<ProcessIdentity> processes;
    std::vector<Aggregate> applicationAggregates;
};

Snapshot wanting(std::initializer_list<const wchar_t*> keys, std::vector<ProcessIdentity> processes = {}) {
    Snapshot snapshot;
    for (const wchar_t* key : keys) {
        snapshot.applicationAggregates.push_back({key});
    }
    snapshot.processes = std::move(processes);
    return snapshot;
}

ProcessIdentity process(std::uint32_t pid, std::uint64_t start, std::optional<std::wstring> image) {
    ProcessIdentity identity;
    identity.pid = pid;
    identity.start_status = IdentityStatus::ok;
    identity.key = ProcessKey{pid, start};
    identity.image_path = image ? IdentityField::read(*image) : IdentityField::failed(IdentityStatus::access_denied);
    return identity;
}

ProcessIdentity child_of(ProcessIdentity identity, ProcessKey parent) {
    identity.parent_pid = parent.pid;
    identity.parent_status = IdentityStatus::ok;
    identity.parent = parent;
    return identity;
}

ServiceIndex services(std::initializer_list<std::tuple<std::uint32_t, const wchar_t*, const wchar_t*>> running) {
    std::vector<ENUM_SERVICE_STATUS_PROCESSW> entries;
    for (const auto& [pid, name, display_name] : running) {
        ENUM_SERVICE_STATUS_PROCESSW entry{};
        entry.lpServiceName = const_cast<wchar_t*>(name);
        entry.lpDisplayName = const_cast<wchar_t*>(display_name);
        entry.ServiceStatusProcess.dwProcessId = pid;
        entries.push_back(entry);
    }
    return ServiceIndex::from_entries(entries);
}

// Records the calls one background lane makes and lets the test hold a call until it
// releases it. Waits are guarded so that a fault shows as a failure, not a hang.
class LaneProbe {
public:
    void enter(const std::wstring& path) {
        std::unique_lock lock(mutex_);
        calls_.push_back(path);
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_.contains(path); });
    }
    void hold(const std::wstring& path) {
        const std::lock_guard lock(mutex_);
        held_.insert(path);
    }
    void release_all() {
        const std::lock_guard lock(mutex_);
        held_.clear();
        changed_.notify_all();
    }
    void release(const std::wstring& path) {
        const std::lock_guard lock(mutex_);
        held_.erase(path);
        changed_.notify_all();
    }
    [[nodiscard]] bool wait_for_call(const std::wstring& path) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60),
                                 [&] { return std::find(calls_.begin(), calls_.end(), path) != calls_.end(); });
    }
    std::vector<std::wstring> calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }
    std::ptrdiff_t count(const std::wstring& path) const {
        const std::lock_guard lock(mutex_);
        return std::count(calls_.begin(), calls_.end(), path);
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::wstring> calls_;
    std::set<std::wstring> held_;
};

// A catalogue whose reader, provider, service index and clock the test controls.
class ApplicationDescriptorCatalogTest : public ::testing::Test {
protected:
    ApplicationDescriptorCatalogTest() : local_app_data_(L"LOCALAPPDATA", (root_.path() / L"Local").wstring()) {}

    ~ApplicationDescriptorCatalogTest() override {
        metadata_probe_.release_all();
        icon_probe_.release_all();
        catalog_.reset();
    }

    ApplicationDescriptorCatalog& make_catalog(std::uint64_t metadata_capacity = 256,
                                               std::uint64_t icon_capacity = 256) {
        catalog_ = std::make_unique<ApplicationDescriptorCatalog>(
            metadata_capacity, icon_capacity,
            [this](const std::wstring& path) {
                metadata_probe_.enter(path);
                if (path == L"hold until the icon worker ends") {
                    WaitForSingleObject(icon_worker_.get(), 60'000);
                }
                if (throwing_.contains(path)) {
                    throw std::runtime_error("unreadable");
                }
                const auto found = metadata_.find(path);
                return found != metadata_.end() ? found->second : FileMetadata{};
            },
            [this](const std::wstring& path) -> std::optional<fs::path> {
                if (path == L"watch this thread") {
                    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), icon_worker_.put(),
                                    SYNCHRONIZE, FALSE, 0);
                }
                icon_probe_.enter(path);
                if (throwing_.contains(path)) {
                    throw std::runtime_error("undrawable");
                }
                return fs::path(path + L".png");
            },
            ServiceIndexSource{[this] {
                                   ++service_builds_;
                                   if (service_build_fails_) {
                                       throw std::system_error(ERROR_ACCESS_DENIED, std::system_category(),
                                                               "OpenSCManagerW failed");
                                   }
                                   return services_;
                               },
                               [this] { return now_ns_; }});
        return *catalog_;
    }

    // Returns once both workers have answered every request queued before: each lane
    // works in order, so its call for a fresh sentinel means the earlier answers are stored.
    void settle() {
        const std::wstring sentinel = L"sentinel " + std::to_wstring(++sentinels_);
        catalog_->lookup_metadata(sentinel, sentinel);
        catalog_->lookup_icon(sentinel, sentinel);
        ASSERT_TRUE(metadata_probe_.wait_for_call(sentinel));
        ASSERT_TRUE(icon_probe_.wait_for_call(sentinel));
    }

    testing::TemporaryFolder root_;
    testing::ScopedEnvironmentVariable local_app_data_;
    LaneProbe metadata_probe_;
    LaneProbe icon_probe_;
    std::map<std::wstring, FileMetadata> metadata_;  // by path; other files say nothing
    std::set<std::wstring> throwing_;                // paths whose reader and provider throw
    UniqueHandle icon_worker_;  // the icon worker's thread, once the provider has seen "watch this thread"
    ServiceIndex services_;
    int service_builds_ = 0;
    bool service_build_fails_ = false;
    std::int64_t now_ns_ = 1'000'000'000;
    int sentinels_ = 0;
    std::unique_ptr<ApplicationDescriptorCatalog> catalog_;  // last: destroyed first
};

TEST_F(ApplicationDescriptorCatalogTest, ConstructionNeedsLocalAppDataThenPositiveCapacities) {
    const auto construction_error = [](std::uint64_t metadata_capacity, std::uint64_t icon_capacity) -> std::string {
        try {
            ApplicationDescriptorCatalog(metadata_capacity, icon_capacity, {}, {});
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no exception";
    };
    EXPECT_EQ(construction_error(0, 256), "Descriptor enrichment queue capacity must be positive");
    EXPECT_EQ(construction_error(256, 0), "Descriptor enrichment queue capacity must be positive");
    SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
    EXPECT_EQ(construction_error(0, 0), "LOCALAPPDATA is unavailable");
}

TEST_F(ApplicationDescriptorCatalogTest, FirstAnswerIsAPlaceholderAndALaterOneIsComplete) {
    const std::wstring editor_path = L"C:\\Apps\\Editor.exe";
    metadata_[editor_path] =
        FileMetadata{L"Editor tool", L"Fixture Editor", L"2.0.1", L"Contoso", L"Contoso Ltd", SignatureStatus::trusted};
    services_ = services({{10, L"EditorSync", L"Editor Sync Service"}, {10, L"edhelper", L""}});
    const ProcessIdentity editor = process(10, 100, editor_path);
    Snapshot snapshot;
    snapshot.processes = {editor};
    snapshot.flows = {{*editor.key, make_application_key(editor)}};
    ApplicationDescriptorCatalog& catalog = make_catalog();

    ApplicationDescriptor placeholder;
    placeholder.key = make_application_key(editor);
    placeholder.display_name = L"Editor";
    placeholder.image_path = editor_path;
    placeholder.services = {L"Editor Sync Service", L"edhelper"};
    EXPECT_EQ(catalog.describe_snapshot(snapshot), std::vector{placeholder});

    settle();
    ApplicationDescriptor complete = placeholder;
    complete.display_name = L"Fixture Editor";
    complete.publisher = L"Contoso Ltd";
    complete.icon_path = editor_path + L".png";
    complete.product_version = L"2.0.1";
    complete.signature_status = SignatureStatus::trusted;
    complete.metadata_resolved = true;
    complete.icon_resolved = true;
    EXPECT_EQ(catalog.describe_snapshot(snapshot), std::vector{complete});
    EXPECT_EQ(metadata_probe_.count(editor_path), 1);
}

TEST_F(ApplicationDescriptorCatalogTest, NameComesFromProductNameThenDescriptionThenStem) {
    struct Case {
        FileMetadata metadata;
        const wchar_t* display_name;
    };
    const Case cases[] = {
        {{L"Description", L"Product", {}, {}, {}, SignatureStatus::not_signed}, L"Product"},
        {{L"Description", {}, {}, {}, {}, SignatureStatus::not_signed}, L"Description"},
        {{L"Description", L"", {}, {}, {}, SignatureStatus::not_signed}, L"Description"},
        {{{}, {}, {}, L"Company only", {}, SignatureStatus::not_signed}, L"Tool"},
    };
    ApplicationDescriptorCatalog& catalog = make_catalog();
    int index = 0;
    for (const Case& c : cases) {
        const std::wstring path = L"C:\\Apps\\" + std::to_wstring(++index) + L"\\Tool.exe";
        metadata_[path] = c.metadata;
        const ProcessIdentity tool = process(20, index, path);
        Snapshot snapshot = wanting({}, {tool});
        snapshot.applicationAggregates.push_back({make_application_key(tool)});
        catalog.describe_snapshot(snapshot);
        settle();
        const std::vector<ApplicationDescriptor> described = catalog.describe_snapshot(snapshot);
        ASSERT_EQ(described.size(), 1u);
        EXPECT_EQ(described[0].display_name, c.display_name) << index;
        EXPECT_EQ(described[0].publisher, L"");  // the company name is never shown
        EXPECT_EQ(described[0].signature_status, SignatureStatus::not_signed);
    }
}

TEST_F(ApplicationDescriptorCatalogTest, LookupQueuesOneRequestPerKeyUntilAnswered) {
    ApplicationDescriptorCatalog& catalog = make_catalog();
    metadata_probe_.hold(L"a.exe");
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(catalog.lookup_metadata(L"a.exe", L"key a").found);
    }
    ASSERT_TRUE(metadata_probe_.wait_for_call(L"a.exe"));
    EXPECT_FALSE(catalog.lookup_metadata(L"a.exe", L"key a").found);  // being worked on
    metadata_probe_.release(L"a.exe");
    settle();
    EXPECT_TRUE(catalog.lookup_metadata(L"a.exe", L"key a").found);
    EXPECT_EQ(metadata_probe_.count(L"a.exe"), 1);
}

TEST_F(ApplicationDescriptorCatalogTest, FullQueueDropsTheRequestWithoutTrace) {
    ApplicationDescriptorCatalog& catalog = make_catalog(1, 1);
    metadata_probe_.hold(L"a.exe");
    metadata_probe_.hold(L"b.exe");
    catalog.lookup_metadata(L"a.exe", L"key a");
    ASSERT_TRUE(metadata_probe_.wait_for_call(L"a.exe"));  // taken: the queue is empty again
    catalog.lookup_metadata(L"b.exe", L"key b");           // fills the queue
    EXPECT_FALSE(catalog.lookup_metadata(L"c.exe", L"key c").found);
    metadata_probe_.release(L"a.exe");
    ASSERT_TRUE(metadata_probe_.wait_for_call(L"b.exe"));
    EXPECT_EQ(metadata_probe_.calls(), (std::vector<std::wstring>{L"a.exe", L"b.exe"}));

    // The dropped lookup left nothing pending: asking again queues it.
    EXPECT_FALSE(catalog.lookup_metadata(L"c.exe", L"key c").found);
    metadata_probe_.release(L"b.exe");
    ASSERT_TRUE(metadata_probe_.wait_for_call(L"c.exe"));
    settle();
    EXPECT_TRUE(catalog.lookup_metadata(L"c.exe", L"key c").found);
}

TEST_F(ApplicationDescriptorCatalogTest, FailingReaderAndProviderGiveEmptyAnswers) {
    const std::wstring path = L"C:\\Apps\\Broken.exe";
    throwing_.insert(path);
    metadata_[path].product_name = L"never seen";
    const ProcessIdentity broken = process(30, 1, path);
    ApplicationDescriptorCatalog& catalog = make_catalog();
    Snapshot wanted = wanting({}, {broken});
    wanted.applicationAggregates.push_back({make_application_key(broken)});
    catalog.describe_snapshot(wanted);
    settle();

    const std::wstring key = descriptor_cache_key(path);
    const EnrichmentAnswer<FileMetadata> metadata = catalog.lookup_metadata(path, key);
    EXPECT_TRUE(metadata.found);
    EXPECT_EQ(metadata.value, FileMetadata{});
    const EnrichmentAnswer<std::optional<fs::path>> icon = catalog.lookup_icon(path, key);
    EXPECT_TRUE(icon.found);
    EXPECT_EQ(icon.value, std::nullopt);

    const std::vector<ApplicationDescriptor> described = catalog.describe_snapshot(wanted);
    ASSERT_EQ(described.size(), 1u);
    EXPECT_EQ(described[0].display_name, L"Broken");
    EXPECT_EQ(described[0].signature_status, SignatureStatus::unknown);
    EXPECT_EQ(described[0].icon_path, L"");
    EXPECT_TRUE(described[0].metadata_resolved);
    EXPECT_TRUE(described[0].icon_resolved);
}

TEST_F(ApplicationDescriptorCatalogTest, AnswerTablesEvictTheLeastRecentlyUsed) {
    ApplicationDescriptorCatalog& catalog = make_catalog(2048, 2048);
    struct Lane {
        const char* name;
        std::size_t capacity;
        bool (*found)(ApplicationDescriptorCatalog&, const std::wstring&);
    };
    const Lane lanes[] = {
        {"metadata", 1024,
         [](ApplicationDescriptorCatalog& c, const std::wstring& key) { return c.lookup_metadata(key, key).found; }},
        {"icon", 512,
         [](ApplicationDescriptorCatalog& c, const std::wstring& key) { return c.lookup_icon(key, key).found; }},
    };
    for (const Lane& lane : lanes) {
        SCOPED_TRACE(lane.name);
        const auto key = [&](std::size_t i) { return std::wstring(lane.name, lane.name + 1) + std::to_wstring(i); };
        // One answer short of full; the sentinel's answer then fills the table.
        for (std::size_t i = 0; i + 1 < lane.capacity; ++i) {
            lane.found(catalog, key(i));
        }
        settle();
        EXPECT_TRUE(lane.found(catalog, key(0)));  // now the most recently used
        lane.found(catalog, key(lane.capacity));   // one answer more than fits
        settle();
        EXPECT_TRUE(lane.found(catalog, key(0)));
        EXPECT_FALSE(lane.found(catalog, key(1)));  // the least recently used went
    }
}

TEST_F(ApplicationDescriptorCatalogTest, DestructionLeavesQueuedRequestsUndone) {
    make_catalog();
    // The metadata worker is kept busy until the icon worker has ended, which only a
    // stop request makes it do; so it can only finish its current request before it
    // sees the stop too.
    catalog_->lookup_icon(L"watch this thread", L"watch");
    ASSERT_TRUE(icon_probe_.wait_for_call(L"watch this thread"));
    catalog_->lookup_metadata(L"hold until the icon worker ends", L"first");
    catalog_->lookup_metadata(L"queued 1", L"queued 1");
    catalog_->lookup_metadata(L"queued 2", L"queued 2");
    ASSERT_TRUE(metadata_probe_.wait_for_call(L"hold until the icon worker ends"));

    catalog_.reset();
    EXPECT_EQ(WaitForSingleObject(icon_worker_.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(metadata_probe_.calls(), std::vector<std::wstring>{L"hold until the icon worker ends"});
}

TEST_F(ApplicationDescriptorCatalogTest, SnapshotWithoutActivityDescribesNothing) {
    ApplicationDescriptorCatalog& catalog = make_catalog();
    EXPECT_TRUE(catalog.describe_snapshot(wanting({}, {process(10, 1, L"C:\\Apps\\Idle.exe")})).empty());
    EXPECT_TRUE(metadata_probe_.calls().empty());
}

TEST_F(ApplicationDescriptorCatalogTest, AncestorsOfAFlowAreDescribed) {
    const ProcessIdentity launcher = child_of(process(1, 10, L"C:\\Apps\\Launcher.exe"), ProcessKey{3, 30});  // a cycle
    const ProcessIdentity shell = child_of(process(2, 20, L"C:\\Apps\\Shell.exe"), *launcher.key);
    const ProcessIdentity game = child_of(process(3, 30, L"C:\\Apps\\Game.exe"), *shell.key);
    const ProcessIdentity bystander = process(4, 40, L"C:\\Apps\\Bystander.exe");
    Snapshot snapshot;
    snapshot.processes = {bystander, game, shell, launcher};
    snapshot.flows = {{*game.key, make_application_key(game)}};
    const std::vector<ApplicationDescriptor> described = make_catalog().describe_snapshot(snapshot);

    std::vector<std::wstring> names;
    for (const ApplicationDescriptor& descriptor : described) {
        names.push_back(descriptor.display_name);
    }
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Game", L"Launcher", L"Shell"}));  // sorted by key
}

TEST_F(ApplicationDescriptorCatalogTest, FirstRecordOfAKeyDescribesIt) {
    services_ = services({{5, L"first", L"First"}, {6, L"second", L"Second"}});
    const ProcessIdentity first = process(5, 1, L"C:\\Apps\\Twice.exe");
    const ProcessIdentity second = process(6, 2, L"C:\\Apps\\Twice.exe");
    Snapshot snapshot;
    snapshot.processes = {first, second};
    snapshot.flows = {{*second.key, make_application_key(second)}};
    const std::vector<ApplicationDescriptor> described = make_catalog().describe_snapshot(snapshot);
    ASSERT_EQ(described.size(), 1u);
    EXPECT_EQ(described[0].services, std::vector<std::wstring>{L"First"});
}

TEST_F(ApplicationDescriptorCatalogTest, WantedFileKeyWithoutRecordHasItsKeyOnly) {
    const std::vector<ApplicationDescriptor> described =
        make_catalog().describe_snapshot(wanting({L"file:c:\\gone\\x.exe"}));
    ApplicationDescriptor expected;
    expected.key = L"file:c:\\gone\\x.exe";
    EXPECT_EQ(described, std::vector{expected});
}

TEST_F(ApplicationDescriptorCatalogTest, KeysWithoutRecordGetFixedTexts) {
    struct Case {
        const wchar_t* key;
        const wchar_t* display_name;
        const wchar_t* publisher;
        bool resolved;
    };
    const wchar_t* const gone = L"\u8fdb\u7a0b\u53ef\u80fd\u5df2\u7ecf\u7ed3\u675f\u6216\u53d7 Windows \u4fdd\u62a4";
    const Case cases[] = {
        {L"unknown-process:0042", L"\u65e0\u6cd5\u53d6\u5f97\u8eab\u4efd\u7684\u8fdb\u7a0b\uff08PID 42\uff09", gone,
         false},
        {L"unknown-process:4294967295",
         L"\u65e0\u6cd5\u53d6\u5f97\u8eab\u4efd\u7684\u8fdb\u7a0b\uff08PID 4294967295\uff09", gone, false},
        {L"process:77:unknown-start", L"\u65e0\u6cd5\u53d6\u5f97\u8eab\u4efd\u7684\u8fdb\u7a0b\uff08PID 77\uff09", gone,
         false},
        {L"unknown-process:12x", L"", L"", false},
        {L"unknown-process:4294967296", L"", L"", false},
        {L"unknown-process:", L"", L"", false},
        {L"process::unknown-start", L"", L"", false},
        {L"process:77:123", L"", L"", false},
        {L"package:Contoso.Editor_8wekyb3d8bbwe", L"Contoso.Editor", L"", false},
        {L"system:kernel", L"Windows \u7cfb\u7edf", L"Microsoft Windows", true},
        {L"system:unowned-network", L"Windows \u7f51\u7edc\u6d3b\u52a8", L"Microsoft Windows", true},
    };
    ApplicationDescriptorCatalog& catalog = make_catalog();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.key);
        const std::vector<ApplicationDescriptor> described = catalog.describe_snapshot(wanting({c.key}));
        ASSERT_EQ(described.size(), 1u);
        EXPECT_EQ(described[0].display_name, c.display_name);
        EXPECT_EQ(described[0].publisher, c.publisher);
        EXPECT_EQ(described[0].metadata_resolved, c.resolved);
        EXPECT_EQ(described[0].icon_resolved, c.resolved);
    }
}

TEST_F(ApplicationDescriptorCatalogTest, ProvisionalKeyIsDescribedByTheLiveRecordOfItsProcess) {
    ProcessIdentity ended = process(1234, 5, L"C:\\Apps\\Ended.exe");
    ended.observed_exit_utc_100ns = 99;
    const ProcessIdentity earlier = process(1234, 6, L"C:\\Apps\\Earlier.exe");
    const ProcessIdentity later = process(1234, 9, L"C:\\Apps\\Later.exe");
    struct Case {
        std::vector<ProcessIdentity> records;
        const wchar_t* image_path;
    };
    const Case cases[] = {
        {{ended, earlier}, L"C:\\Apps\\Earlier.exe"},
        {{earlier, ended}, L"C:\\Apps\\Earlier.exe"},
        {{earlier, later}, L"C:\\Apps\\Later.exe"},
        {{later, earlier}, L"C:\\Apps\\Later.exe"},
        {{ended}, L"C:\\Apps\\Ended.exe"},
    };
    metadata_[L"C:\\Apps\\Later.exe"].product_name = L"Later Product";
    ApplicationDescriptorCatalog& catalog = make_catalog();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.image_path);
        const std::vector<ApplicationDescriptor> described =
            catalog.describe_snapshot(wanting({L"process:1234:unknown-start"}, c.records));
        ASSERT_EQ(described.size(), 1u);
        EXPECT_EQ(described[0].key, L"process:1234:unknown-start");
        EXPECT_EQ(described[0].image_path, c.image_path);
    }
    settle();
    const std::vector<ApplicationDescriptor> described =
        catalog.describe_snapshot(wanting({L"process:1234:unknown-start"}, {earlier, later}));
    EXPECT_EQ(described[0].display_name, L"Later Product");
    EXPECT_EQ(described[0].icon_path, L"C:\\Apps\\Later.exe.png");
}

TEST_F(ApplicationDescriptorCatalogTest, UnidentifiedProcessIsExplained) {
    struct Case {
        IdentityStatus image;
        IdentityStatus start;
        const wchar_t* display_name;
        const wchar_t* publisher;
    };
    const wchar_t* const temporary = L"\u6682\u65f6\u65e0\u6cd5\u8bc6\u522b\u7684\u8fdb\u7a0b\uff08PID 50\uff09";
    const wchar_t* const protected_name = L"\u53d7 Windows \u4fdd\u62a4\u7684\u8fdb\u7a0b\uff08PID 50\uff09";
    const wchar_t* const ended = L"\u5df2\u7ed3\u675f\u7684\u8fdb\u7a0b\uff08PID 50\uff09";
    const wchar_t* const unavailable = L"\u8fdb\u7a0b\u8eab\u4efd\u6682\u65f6\u4e0d\u53ef\u7528";
    const wchar_t* const restricted = L"Windows \u9650\u5236\u4e86\u8eab\u4efd\u8bfb\u53d6";
    const wchar_t* const too_late = L"\u8fdb\u7a0b\u5728\u8eab\u4efd\u8bc6\u522b\u524d\u5df2\u7ecf\u7ed3\u675f";
    const Case cases[] = {
        {IdentityStatus::access_denied, IdentityStatus::ok, protected_name, restricted},
        {IdentityStatus::not_found, IdentityStatus::ok, ended, too_late},
        {IdentityStatus::other, IdentityStatus::ok, temporary, unavailable},
        {IdentityStatus::other, IdentityStatus::other, temporary, unavailable},
        {IdentityStatus::other, IdentityStatus::access_denied, protected_name, restricted},
        {IdentityStatus::other, IdentityStatus::not_found, ended, too_late},
    };
    ApplicationDescriptorCatalog& catalog = make_catalog();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.image) * 10 + static_cast<int>(c.start));
        ProcessIdentity unidentified = process(50, 7, std::nullopt);
        unidentified.image_path.status = c.image;
        unidentified.start_status = c.start;
        Snapshot snapshot;
        snapshot.processes = {unidentified};
        snapshot.flows = {{*unidentified.key, make_application_key(unidentified)}};
        const std::vector<ApplicationDescriptor> described = catalog.describe_snapshot(snapshot);
        ASSERT_EQ(described.size(), 1u);
        EXPECT_EQ(described[0].key, L"process:50:7");
        EXPECT_EQ(described[0].display_name, c.display_name);
        EXPECT_EQ(described[0].publisher, c.publisher);
        EXPECT_TRUE(described[0].metadata_resolved);  // nothing to look up
        EXPECT_TRUE(described[0].icon_resolved);
    }
}

TEST_F(ApplicationDescriptorCatalogTest, DescriptorsAreSortedByCodeUnits) {
    const std::vector<ApplicationDescriptor> described = make_catalog().describe_snapshot(
        wanting({L"system:kernel", L"package:Contoso_1", L"file:z", L"file:a.exe", L"file:a", L"file:B"}));
    std::vector<std::wstring> keys;
    for (const ApplicationDescriptor& descriptor : described) {
        keys.push_back(descriptor.key);
    }
    EXPECT_EQ(keys, (std::vector<std::wstring>{L"file:B", L"file:a", L"file:a.exe", L"file:z", L"package:Contoso_1",
                                               L"system:kernel"}));
}

TEST_F(ApplicationDescriptorCatalogTest, ServiceIndexIsRebuiltAtMostEvery30Seconds) {
    services_ = services({{10, L"old", L"Old"}});
    const ProcessIdentity host = process(10, 1, L"C:\\Windows\\svchost.exe");
    Snapshot snapshot;
    snapshot.processes = {host};
    snapshot.flows = {{*host.key, make_application_key(host)}};
    ApplicationDescriptorCatalog& catalog = make_catalog();
    EXPECT_EQ(catalog.describe_snapshot(snapshot)[0].services, std::vector<std::wstring>{L"Old"});

    services_ = services({{10, L"old", L"Old"}, {10, L"new", L"New"}});
    now_ns_ += 29'999'999'999;
    EXPECT_EQ(catalog.describe_snapshot(snapshot)[0].services, std::vector<std::wstring>{L"Old"});
    now_ns_ += 1;
    EXPECT_EQ(catalog.describe_snapshot(snapshot)[0].services, (std::vector<std::wstring>{L"Old", L"New"}));
    EXPECT_EQ(service_builds_, 2);
}

// A service manager that fails only labels the descriptors less: describing goes on with
// the services known last, and every next call tries the manager again.
TEST_F(ApplicationDescriptorCatalogTest, FailedServiceIndexKeepsTheLastServicesAndIsTriedAgain) {
    const ProcessIdentity host = process(10, 1, L"C:\\Windows\\svchost.exe");
    Snapshot snapshot;
    snapshot.processes = {host};
    snapshot.flows = {{*host.key, make_application_key(host)}};
    ApplicationDescriptorCatalog& catalog = make_catalog();
    services_ = services({{10, L"old", L"Old"}});
    service_build_fails_ = true;
    EXPECT_EQ(catalog.describe_snapshot(snapshot)[0].services, std::vector<std::wstring>{});
    service_build_fails_ = false;
    EXPECT_EQ(catalog.describe_snapshot(snapshot)[0].services, std::vector<std::wstring>{L"Old"});

    services_ = services({{10, L"new", L"New"}});
    now_ns_ += 30'000'000'000;
    service_build_fails_ = true;
    EXPECT_EQ(catalog.describe_snapshot(snapshot)[0].services, std::vector<std::wstring>{L"Old"});
    EXPECT_EQ(catalog.describe_snapshot(snapshot)[0].services, std::vector<std::wstring>{L"Old"});
    service_build_fails_ = false;
    EXPECT_EQ(catalog.describe_snapshot(snapshot)[0].services, std::vector<std::wstring>{L"New"});
    EXPECT_EQ(service_builds_, 5);
}

}  // namespace
}  // namespace vantrel
