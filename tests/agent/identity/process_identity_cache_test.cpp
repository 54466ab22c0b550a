#include "agent/identity/process_identity_cache.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

constexpr std::int64_t ms = 1'000'000;  // steady clock units

ProcessIdentity running(std::uint32_t pid, std::uint64_t start, std::uint32_t parent_pid = 0) {
    ProcessIdentity identity;
    identity.pid = pid;
    identity.parent_pid = parent_pid;
    identity.start_status = IdentityStatus::ok;
    identity.key = ProcessKey{pid, start};
    identity.image_path =
        IdentityField::read(L"C:\\Apps\\" + std::to_wstring(pid) + L"-" + std::to_wstring(start) + L".exe");
    return identity;
}

ProcessIdentity with_exit(ProcessIdentity identity, std::uint64_t exit) {
    identity.observed_exit_utc_100ns = exit;
    return identity;
}

ProcessIdentity with_parent(ProcessIdentity identity, ProcessKey parent) {
    identity.parent_pid = parent.pid;
    identity.parent_status = IdentityStatus::ok;
    identity.parent = parent;
    return identity;
}

// The processes of a pretend machine and both clocks, all set by the test.
class ProcessIdentityCacheTest : public ::testing::Test {
protected:
    ProcessIdentitySources sources() {
        return {
            [this](std::uint32_t pid, std::uint32_t hint) {
                queries_.emplace_back(pid, hint);
                if (const auto found = processes_.find(pid); found != processes_.end()) {
                    return found->second;
                }
                ProcessIdentity gone;
                gone.pid = pid;
                gone.parent_pid = hint;
                gone.start_status = IdentityStatus::not_found;
                gone.image_path.status = IdentityStatus::not_found;
                return gone;
            },
            [this] { return steady_ns_; },
            [this] { return system_utc_100ns_; },
        };
    }

    ProcessIdentityCache make_cache(std::int64_t ttl_ms = 1000, std::uint64_t capacity = 8192) {
        return ProcessIdentityCache(ttl_ms, capacity, sources());
    }

    void start(const ProcessIdentity& identity) { processes_[identity.pid] = identity; }
    void end(std::uint32_t pid) { processes_.erase(pid); }
    void advance(std::int64_t ns, std::uint64_t utc_100ns = 0) {
        steady_ns_ += ns;
        system_utc_100ns_ += utc_100ns;
    }

    std::map<std::uint32_t, ProcessIdentity> processes_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> queries_;  // pid, parent hint
    std::int64_t steady_ns_ = 5'000 * ms;
    std::uint64_t system_utc_100ns_ = 130'000'000'000'000'000;
};

TEST_F(ProcessIdentityCacheTest, RefusesInvalidConfiguration) {
    for (const auto& [ttl, capacity] : {std::pair<std::int64_t, std::uint64_t>{-1, 10}, {1000, 0}}) {
        try {
            make_cache(ttl, capacity);
            ADD_FAILURE() << ttl << " " << capacity;
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Invalid process identity cache configuration");
        }
    }
}

TEST_F(ProcessIdentityCacheTest, QueriesOncePerTimeToLive) {
    ProcessIdentityCache cache = make_cache(1000);
    start(running(10, 100, 3));
    EXPECT_EQ(cache.lookup(10), running(10, 100, 3));
    advance(999 * ms);
    EXPECT_EQ(cache.lookup(10), running(10, 100, 3));
    EXPECT_EQ(queries_.size(), 1u);

    advance(1 * ms);
    cache.lookup(10);
    // A stale entry passes its parent id on, so the query need not look it up again.
    EXPECT_EQ(queries_, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{10, 0}, {10, 3}}));
}

// A caller keeping one identity per id gets nothing copied while the entry is unchanged
// (a marker it wrote over its copy survives), and the new identity after any change.
TEST_F(ProcessIdentityCacheTest, RevisionedLookupCopiesOnlyWhatChanged) {
    const ProcessIdentity marker = running(10, 999);
    const struct {
        const char* change;
        std::function<void(ProcessIdentityCache&)> apply;  // null: nothing changes
        ProcessIdentity expected;
    } cases[] = {
        {"nothing", nullptr, marker},
        {"a query after the time to live", [this](ProcessIdentityCache&) { advance(1000 * ms); }, running(10, 100)},
        {"a snapshot", [](ProcessIdentityCache& cache) { cache.update({running(10, 100, 7)}); }, running(10, 100, 7)},
        {"the end noticed by a snapshot", [](ProcessIdentityCache& cache) { cache.update({}); },
         with_exit(running(10, 100), 130'000'000'000'000'000)},
        {"an attached image path",
         [](ProcessIdentityCache& cache) {
             cache.attach_image_path({10, 100}, L"C:\\Apps\\Attached.exe");
         },
         [] {
             ProcessIdentity attached = running(10, 100);
             attached.image_path = IdentityField::read(L"C:\\Apps\\Attached.exe");
             return attached;
         }()},
    };
    for (const auto& c : cases) {
        ProcessIdentityCache cache = make_cache(1000);
        start(running(10, 100));
        ProcessIdentity held;
        std::uint64_t revision = 0;
        cache.lookup(10, held, revision);
        ASSERT_EQ(held, running(10, 100)) << c.change;
        ASSERT_NE(revision, 0u);

        held = marker;
        if (c.apply) {
            c.apply(cache);
        }
        cache.lookup(10, held, revision);
        EXPECT_EQ(held, c.expected) << c.change;
    }
}

TEST_F(ProcessIdentityCacheTest, ZeroTimeToLiveQueriesEveryTime) {
    ProcessIdentityCache cache = make_cache(0);
    start(running(10, 100));
    cache.lookup(10);
    cache.lookup(10);
    EXPECT_EQ(queries_.size(), 2u);
}

TEST_F(ProcessIdentityCacheTest, HugeTimeToLiveNeverExpires) {
    ProcessIdentityCache cache = make_cache(std::numeric_limits<std::int64_t>::max());
    start(running(10, 100));
    cache.lookup(10);
    advance(1'000'000'000 * ms);
    cache.lookup(10);
    EXPECT_EQ(queries_.size(), 1u);
}

TEST_F(ProcessIdentityCacheTest, ProcessMissingFromSnapshotIsMarkedEndedOnce) {
    ProcessIdentityCache cache = make_cache();
    cache.update({running(10, 100), running(20, 200)});
    const std::uint64_t first_seen_missing = system_utc_100ns_ + 50;
    advance(1 * ms, 50);
    cache.update({running(10, 100)});
    advance(1 * ms, 70);
    cache.update({running(10, 100)});  // still missing: the first time stays

    EXPECT_EQ(cache.lookup(20), with_exit(running(20, 200), first_seen_missing));
    EXPECT_TRUE(queries_.empty());
    const std::vector<ProcessIdentity> identities = cache.identities();
    EXPECT_EQ(identities.size(), 2u);
    EXPECT_NE(std::find(identities.begin(), identities.end(), with_exit(running(20, 200), first_seen_missing)),
              identities.end());
}

TEST_F(ProcessIdentityCacheTest, LookupOfEndedProcessKeepsItsIdentity) {
    ProcessIdentityCache cache = make_cache(1000);
    start(running(10, 100));
    cache.lookup(10);
    end(10);
    advance(1000 * ms, 10);
    const ProcessIdentity ended = with_exit(running(10, 100), system_utc_100ns_);
    EXPECT_EQ(cache.lookup(10), ended);

    // The ended entry counts as refreshed; after its time-to-live the query runs again
    // and the first exit time stays.
    advance(999 * ms, 10);
    EXPECT_EQ(cache.lookup(10), ended);
    EXPECT_EQ(queries_.size(), 2u);
    advance(1 * ms, 10);
    EXPECT_EQ(cache.lookup(10), ended);
    EXPECT_EQ(queries_.size(), 3u);
}

TEST_F(ProcessIdentityCacheTest, ReusedIdMovesOldInstanceToExited) {
    ProcessIdentityCache cache = make_cache(1000);
    start(running(10, 100));
    start(running(20, 200));
    cache.lookup(10);
    cache.lookup(20);
    start(running(10, 300));
    advance(1000 * ms, 40);

    EXPECT_EQ(cache.lookup(10), running(10, 300));
    const std::vector<ProcessIdentity> identities = cache.identities();
    ASSERT_EQ(identities.size(), 3u);
    EXPECT_EQ(identities[0], with_exit(running(10, 100), system_utc_100ns_));
}

TEST_F(ProcessIdentityCacheTest, SnapshotWithReusedIdMovesOldInstanceToExited) {
    ProcessIdentityCache cache = make_cache();
    cache.update({running(10, 100)});
    advance(1 * ms, 40);
    cache.update({running(10, 300)});

    EXPECT_EQ(cache.identities(),
              (std::vector<ProcessIdentity>{with_exit(running(10, 100), system_utc_100ns_), running(10, 300)}));
}

TEST_F(ProcessIdentityCacheTest, EvictsLeastRecentlyUsed) {
    ProcessIdentityCache cache = make_cache(1000, 2);
    for (const std::uint32_t pid : {1u, 2u, 3u}) {
        start(running(pid, pid * 100));
    }
    cache.lookup(1);
    cache.lookup(2);
    cache.lookup(1);  // a fresh hit counts as a use
    cache.lookup(3);

    std::vector<ProcessIdentity> identities = cache.identities();
    std::sort(identities.begin(), identities.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    EXPECT_EQ(identities, (std::vector<ProcessIdentity>{running(1, 100), running(3, 300)}));
}

TEST_F(ProcessIdentityCacheTest, EvictsEndedInstancesFirst) {
    ProcessIdentityCache cache = make_cache(1000, 2);
    start(running(1, 100));
    cache.lookup(1);
    start(running(1, 150));
    advance(1000 * ms);
    cache.lookup(1);  // the old instance goes to the ended list: two identities held
    start(running(2, 200));
    cache.lookup(2);

    std::vector<ProcessIdentity> identities = cache.identities();
    std::sort(identities.begin(), identities.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    EXPECT_EQ(identities, (std::vector<ProcessIdentity>{running(1, 150), running(2, 200)}));
}

TEST_F(ProcessIdentityCacheTest, LargeSnapshotKeepsItsNewestEntries) {
    ProcessIdentityCache cache = make_cache(1000, 3);
    cache.update({running(1, 100), running(2, 200), running(3, 300), running(4, 400), running(5, 500)});

    std::vector<ProcessIdentity> identities = cache.identities();
    std::sort(identities.begin(), identities.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    EXPECT_EQ(identities, (std::vector<ProcessIdentity>{running(3, 300), running(4, 400), running(5, 500)}));
}

TEST_F(ProcessIdentityCacheTest, AttachedImagePathMakesAnEntry) {
    ProcessIdentityCache cache = make_cache(1000);
    ASSERT_TRUE(cache.attach_image_path({42, 700}, L"C:\\Tools\\probe.exe"));

    ProcessIdentity expected;
    expected.pid = 42;
    expected.start_status = IdentityStatus::ok;
    expected.key = ProcessKey{42, 700};
    expected.image_path = IdentityField::read(L"C:\\Tools\\probe.exe");
    advance(999 * ms);
    EXPECT_EQ(cache.lookup(42), expected);
    EXPECT_TRUE(queries_.empty());
}

TEST_F(ProcessIdentityCacheTest, AttachImagePathRefusesEmptyPathAndOtherInstance) {
    ProcessIdentityCache cache = make_cache(1000);
    EXPECT_FALSE(cache.attach_image_path({42, 700}, L""));
    EXPECT_TRUE(cache.identities().empty());

    start(running(42, 700));
    cache.lookup(42);
    EXPECT_FALSE(cache.attach_image_path({42, 701}, L"C:\\Other.exe"));
    EXPECT_EQ(cache.identities(), std::vector<ProcessIdentity>{running(42, 700)});
}

TEST_F(ProcessIdentityCacheTest, ResolvedParentSurvivesLaterQueriesAndSnapshots) {
    ProcessIdentityCache cache = make_cache(1000);
    const ProcessKey parent{7, 50};
    cache.update({with_parent(running(10, 100), parent)});

    cache.update({running(10, 100, 7)});  // this snapshot could not resolve the parent
    EXPECT_EQ(cache.lookup(10), with_parent(running(10, 100), parent));

    start(running(10, 100, 7));
    advance(1000 * ms);
    EXPECT_EQ(cache.lookup(10), with_parent(running(10, 100), parent));
    EXPECT_EQ(queries_.size(), 1u);

    // A new instance of the id does not inherit the old instance's parent.
    cache.update({running(10, 900, 7)});
    start(running(10, 900, 7));
    advance(1000 * ms);
    EXPECT_EQ(cache.lookup(10), running(10, 900, 7));
}

TEST_F(ProcessIdentityCacheTest, QueryRunsWithoutTheLock) {
    ProcessIdentityCache* cache = nullptr;
    std::size_t seen_during_query = 0;
    ProcessIdentitySources reentrant = sources();
    reentrant.query = [&](std::uint32_t pid, std::uint32_t) {
        seen_during_query = cache->identities().size();  // would deadlock under the cache's lock
        return running(pid, 100);
    };
    ProcessIdentityCache instance(1000, 10, reentrant);
    cache = &instance;
    instance.update({running(1, 10)});
    instance.lookup(2);
    EXPECT_EQ(seen_during_query, 1u);
}

}  // namespace
}  // namespace vantrel
