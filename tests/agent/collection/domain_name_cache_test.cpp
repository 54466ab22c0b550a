#include "agent/collection/domain_name_cache.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reducer_events.h"

namespace vantrel {
namespace {

using testing::seconds;
using testing::traffic;
using testing::utc_at;

constexpr std::int64_t second_100ns = 10000000;

std::vector<std::wstring> names_of(const DomainNameList& list) {
    return {list.names().begin(), list.names().end()};
}

// One connection of process 1234 whose remote address was answered as "example.com" at
// tick 0; the cache has already been filled by an event at tick 1 s.
class DomainNameCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        store_.add(answer(utc_at(0), L"example.com"));
        first_id_ = cache_.refill(traffic(seconds(1)), store_).attached().id;
    }

    static DnsResolutionEvent answer(std::uint64_t utc_100ns, std::wstring name) {
        Endpoint address = traffic(0).remote;
        address.port = 0;
        return {1234, static_cast<std::int64_t>(utc_100ns), std::move(name), {address}};
    }

    const DomainNameList* find(const NetworkEvent& event) { return cache_.find(event, store_.generation()); }

    DnsNameStore store_;
    DomainNameCache cache_;
    std::uint64_t first_id_ = 0;
};

TEST_F(DomainNameCacheTest, GivesTheSameListToLaterEventsOfTheAddress) {
    NetworkEvent other_port = traffic(seconds(5));
    other_port.local.port = 50001;
    other_port.remote.port = 8443;
    for (const NetworkEvent& event : {traffic(seconds(2)), other_port}) {
        const DomainNameList* kept = find(event);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->attached().id, first_id_);
        EXPECT_EQ(names_of(*kept), std::vector<std::wstring>{L"example.com"});
    }
    EXPECT_NE(first_id_, 0u);
}

TEST_F(DomainNameCacheTest, AsksTheStoreAgainWhereTheKeptListMayNoLongerHold) {
    const auto lifetime_end = static_cast<std::int64_t>(utc_at(0)) + dns_entry_lifetime_100ns;
    NetworkEvent other_instance = traffic(seconds(2));
    other_instance.process.start_utc_100ns = utc_at(-seconds(60));
    NetworkEvent other_process = traffic(seconds(2));
    other_process.process.pid = 4321;
    NetworkEvent own_names = traffic(seconds(2));
    own_names.domains = {L"own.example"};
    NetworkEvent at_lifetime_end = traffic(seconds(2));
    at_lifetime_end.utc_time_100ns = lifetime_end;
    NetworkEvent past_lifetime = traffic(seconds(2));
    past_lifetime.utc_time_100ns = lifetime_end + 1;
    NetworkEvent before_lead = traffic(seconds(2));
    before_lead.utc_time_100ns = static_cast<std::int64_t>(utc_at(0)) - dns_answer_lead_100ns - 1;

    const struct {
        const char* name;
        const NetworkEvent& event;
        bool kept;
    } cases[] = {
        {"last instant of the answer's lifetime", at_lifetime_end, true},
        {"past the answer's lifetime", past_lifetime, false},
        {"before the answer's lead", before_lead, false},
        {"another instance of the process id", other_instance, false},
        {"another process", other_process, false},
        {"names of its own", own_names, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find(c.event) != nullptr, c.kept) << c.name;
    }
}

TEST_F(DomainNameCacheTest, ANewAnswerGivesANewListWithANewId) {
    store_.add(answer(utc_at(seconds(2)), L"cdn.example.com"));
    const NetworkEvent event = traffic(seconds(3));
    EXPECT_EQ(find(event), nullptr);
    const DomainNameList& refilled = cache_.refill(event, store_);
    EXPECT_EQ(names_of(refilled), (std::vector<std::wstring>{L"cdn.example.com", L"example.com"}));
    EXPECT_NE(refilled.attached().id, first_id_);
    EXPECT_EQ(find(traffic(seconds(4))), &refilled);
}

TEST_F(DomainNameCacheTest, AnAnswerStampedAfterTheEventIsPickedUpOnceItsLeadIsReached) {
    store_.add(answer(utc_at(seconds(10)), L"later.example"));
    const DomainNameList& early = cache_.refill(traffic(seconds(1)), store_);
    EXPECT_EQ(names_of(early), std::vector<std::wstring>{L"example.com"});

    NetworkEvent within_lead = traffic(seconds(8));
    within_lead.utc_time_100ns = static_cast<std::int64_t>(utc_at(seconds(10))) - 2 * second_100ns;
    ASSERT_EQ(find(within_lead), nullptr);
    EXPECT_EQ(names_of(cache_.refill(within_lead, store_)),
              (std::vector<std::wstring>{L"later.example", L"example.com"}));
}

TEST_F(DomainNameCacheTest, NamesOfAnEventsOwnAreNeitherKeptNorGivenAnId) {
    NetworkEvent own_names = traffic(seconds(2));
    own_names.domains = {L"own.example"};
    const DomainNameList& uncached = cache_.refill(own_names, store_);
    EXPECT_EQ(names_of(uncached), (std::vector<std::wstring>{L"own.example", L"example.com"}));
    EXPECT_EQ(uncached.attached().id, 0u);

    const DomainNameList* kept = find(traffic(seconds(3)));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(names_of(*kept), std::vector<std::wstring>{L"example.com"});
}

}  // namespace
}  // namespace vantrel
