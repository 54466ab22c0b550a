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
// tick 0; an event at tick 1 s has been given its list.
class DomainNameCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        store_.add(answer(utc_at(0), L"example.com"));
        first_id_ = cache_.attach(traffic(seconds(1)), store_).attached().id;
    }

    static DnsResolutionEvent answer(std::uint64_t utc_100ns, std::wstring name) {
        Endpoint address = traffic(0).remote;
        address.port = 0;
        return {1234, static_cast<std::int64_t>(utc_100ns), std::move(name), {address}};
    }

    // Whether the event is given the list kept since set-up, unchanged.
    bool kept_for(const NetworkEvent& event) { return cache_.attach(event, store_).attached().id == first_id_; }

    DnsNameStore store_;
    DomainNameCache cache_;
    std::uint64_t first_id_ = 0;
};

TEST_F(DomainNameCacheTest, GivesTheSameListToLaterEventsOfTheAddress) {
    NetworkEvent other_port = traffic(seconds(5));
    other_port.local.port = 50001;
    other_port.remote.port = 8443;
    for (const NetworkEvent& event : {traffic(seconds(2)), other_port}) {
        const DomainNameList& list = cache_.attach(event, store_);
        EXPECT_EQ(list.attached().id, first_id_);
        EXPECT_EQ(names_of(list), std::vector<std::wstring>{L"example.com"});
    }
    EXPECT_NE(first_id_, 0u);
}

TEST_F(DomainNameCacheTest, AsksTheStoreAgainWhereTheKeptListMayNoLongerHold) {
    const auto lifetime_end = static_cast<std::int64_t>(utc_at(0)) + dns_entry_lifetime_100ns;
    NetworkEvent other_instance = traffic(seconds(2));
    other_instance.process.start_utc_100ns = utc_at(-seconds(60));
    NetworkEvent other_process = traffic(seconds(2));
    other_process.process.pid = 4321;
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
    };
    for (const auto& c : cases) {
        DnsNameStore store;  // a lookup past the lifetime drops the answer
        store.add(answer(utc_at(0), L"example.com"));
        DomainNameCache cache;
        const std::uint64_t id = cache.attach(traffic(seconds(1)), store).attached().id;
        EXPECT_EQ(cache.attach(c.event, store).attached().id == id, c.kept) << c.name;
    }
}

TEST_F(DomainNameCacheTest, ANewAnswerGivesANewListWithANewId) {
    store_.add(answer(utc_at(seconds(2)), L"cdn.example.com"));
    const DomainNameList& refilled = cache_.attach(traffic(seconds(3)), store_);
    EXPECT_EQ(names_of(refilled), (std::vector<std::wstring>{L"cdn.example.com", L"example.com"}));
    const std::uint64_t refilled_id = refilled.attached().id;
    EXPECT_NE(refilled_id, first_id_);
    EXPECT_EQ(cache_.attach(traffic(seconds(4)), store_).attached().id, refilled_id);
}

TEST_F(DomainNameCacheTest, AnswersForOtherAddressesOrProcessesLeaveTheListKept) {
    DnsResolutionEvent other_address = answer(utc_at(seconds(2)), L"other.example");
    other_address.addresses = {make_ipv4_endpoint({1, 2, 3, 4}, 0)};
    DnsResolutionEvent other_process = answer(utc_at(seconds(2)), L"other.example");
    other_process.pid = 4321;
    store_.add(other_address);
    store_.add(other_process);
    EXPECT_TRUE(kept_for(traffic(seconds(3))));
}

// More changes than the store records between two lookups: nothing kept can be trusted.
TEST_F(DomainNameCacheTest, ForgetsEveryListWhenTheStoreLostTrackOfItsChanges) {
    for (std::uint32_t pid = 1; pid <= max_recorded_dns_changes + 1; ++pid) {
        DnsResolutionEvent unrelated = answer(utc_at(seconds(2)), L"other.example");
        unrelated.pid = 5000 + pid;
        store_.add(unrelated);
    }
    EXPECT_FALSE(kept_for(traffic(seconds(3))));
}

TEST_F(DomainNameCacheTest, AnAnswerStampedAfterTheEventIsPickedUpOnceItsLeadIsReached) {
    store_.add(answer(utc_at(seconds(10)), L"later.example"));
    EXPECT_EQ(names_of(cache_.attach(traffic(seconds(1)), store_)), std::vector<std::wstring>{L"example.com"});

    NetworkEvent within_lead = traffic(seconds(8));
    within_lead.utc_time_100ns = static_cast<std::int64_t>(utc_at(seconds(10))) - 2 * second_100ns;
    EXPECT_EQ(names_of(cache_.attach(within_lead, store_)),
              (std::vector<std::wstring>{L"later.example", L"example.com"}));
}

TEST_F(DomainNameCacheTest, NamesOfAnEventsOwnAreNeitherKeptNorGivenAnId) {
    NetworkEvent own_names = traffic(seconds(2));
    own_names.domains = {L"own.example"};
    const DomainNameList& uncached = cache_.attach(own_names, store_);
    EXPECT_EQ(names_of(uncached), (std::vector<std::wstring>{L"own.example", L"example.com"}));
    EXPECT_EQ(uncached.attached().id, 0u);

    const DomainNameList& kept = cache_.attach(traffic(seconds(3)), store_);
    EXPECT_EQ(kept.attached().id, first_id_);
    EXPECT_EQ(names_of(kept), std::vector<std::wstring>{L"example.com"});
}

}  // namespace
}  // namespace vantrel
