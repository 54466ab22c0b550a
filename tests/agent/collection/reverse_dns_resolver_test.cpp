// The reverse-DNS resolver's cache, queue and worker, with a scripted lookup function.
#include "agent/collection/reverse_dns_resolver.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>

#include "support/fake_wait_clock.h"

namespace vantrel {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

Endpoint address(std::uint32_t number, std::uint16_t port = 443) {
    return make_ipv4_endpoint({10, static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 8),
                               static_cast<std::uint8_t>(number)},
                              port);
}

// Names addresses from a table and records every lookup; a closed gate holds the worker
// inside its next lookup until the test opens it.
class ScriptedNames {
public:
    ReverseNameFunction function() {
        return [this](const Endpoint& endpoint) -> std::optional<std::wstring> {
            std::unique_lock lock(mutex_);
            asked_.push_back(endpoint);
            changed_.notify_all();
            changed_.wait(lock, [this] { return !gate_closed_; });
            const auto found = names_.find(endpoint.address);
            return found != names_.end() ? std::optional(found->second) : std::nullopt;
        };
    }

    void name(const Endpoint& endpoint, std::wstring name) {
        const std::lock_guard lock(mutex_);
        names_[endpoint.address] = std::move(name);
    }
    void close_gate() {
        const std::lock_guard lock(mutex_);
        gate_closed_ = true;
    }
    void open_gate() {
        const std::lock_guard lock(mutex_);
        gate_closed_ = false;
        changed_.notify_all();
    }
    bool wait_until_asked(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, seconds(30), [&] { return asked_.size() >= count; });
    }
    std::vector<Endpoint> asked() {
        const std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::array<std::uint8_t, 16>, std::wstring> names_;
    std::vector<Endpoint> asked_;
    bool gate_closed_ = false;
};

class ReverseDnsResolverTest : public ::testing::Test {
protected:
    // The worker pauses once after every answer it stores.
    void wait_for_answers(std::size_t count) { ASSERT_TRUE(clock_.wait_for_pauses(count)); }

    ScriptedNames names_;
    testing::FakeWaitClock clock_;
    std::unique_ptr<ReverseDnsResolver> resolver_;

    ReverseDnsResolver& make(std::uint64_t queue_capacity = 512, std::uint64_t cache_capacity = 4096) {
        resolver_ = std::make_unique<ReverseDnsResolver>(queue_capacity, cache_capacity, 10, names_.function(), clock_);
        return *resolver_;
    }
};

TEST_F(ReverseDnsResolverTest, FirstLookupAnswersNothingALaterOneTheNameForAnHour) {
    const Endpoint server = address(1);
    names_.name(server, L"server.example.com");
    ReverseDnsResolver& resolver = make();

    EXPECT_EQ(resolver.lookup(server), std::nullopt);
    wait_for_answers(1);
    EXPECT_EQ(resolver.lookup(server), L"server.example.com");
    EXPECT_EQ(clock_.pauses(), std::vector<milliseconds>{milliseconds(100)});

    clock_.advance(seconds(3600) - milliseconds(101));
    EXPECT_EQ(resolver.lookup(server), L"server.example.com");
    clock_.advance(milliseconds(1));
    EXPECT_EQ(resolver.lookup(server), std::nullopt);  // expired: asked again
    wait_for_answers(2);
    EXPECT_EQ(names_.asked().size(), 2u);
}

TEST_F(ReverseDnsResolverTest, AnAddressWithoutANameIsAskedAgainAfterFiveMinutes) {
    ReverseDnsResolver& resolver = make();
    EXPECT_EQ(resolver.lookup(address(2)), std::nullopt);
    wait_for_answers(1);
    clock_.advance(seconds(299) - milliseconds(100));
    EXPECT_EQ(resolver.lookup(address(2)), std::nullopt);
    EXPECT_EQ(names_.asked().size(), 1u);
    clock_.advance(seconds(1));
    EXPECT_EQ(resolver.lookup(address(2)), std::nullopt);
    wait_for_answers(2);
    EXPECT_EQ(names_.asked().size(), 2u);
}

TEST_F(ReverseDnsResolverTest, EmptyAndOverlongNamesCountAsNoName) {
    names_.name(address(3), L"");
    names_.name(address(4), std::wstring(254, L'a'));
    names_.name(address(5), std::wstring(253, L'a'));
    ReverseDnsResolver& resolver = make();
    for (std::uint32_t number : {3, 4, 5}) {
        resolver.lookup(address(number));
    }
    wait_for_answers(3);
    EXPECT_EQ(resolver.lookup(address(3)), std::nullopt);
    EXPECT_EQ(resolver.lookup(address(4)), std::nullopt);
    EXPECT_EQ(resolver.lookup(address(5)), std::wstring(253, L'a'));
    EXPECT_EQ(names_.asked().size(), 3u);
}

TEST_F(ReverseDnsResolverTest, PortsShareAnEntryAndScopesDoNot) {
    const std::array<std::uint8_t, 16> link_local{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    names_.name(make_ipv6_endpoint(link_local, 0, 0), L"printer.local");
    ReverseDnsResolver& resolver = make();
    names_.close_gate();

    resolver.lookup(make_ipv6_endpoint(link_local, 3, 80));
    resolver.lookup(make_ipv6_endpoint(link_local, 3, 443));  // same address and scope: already pending
    resolver.lookup(make_ipv6_endpoint(link_local, 4, 80));
    names_.open_gate();
    wait_for_answers(2);

    const std::vector<Endpoint> asked = names_.asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].scope_id, 3u);
    EXPECT_EQ(asked[1].scope_id, 4u);
    EXPECT_EQ(resolver.lookup(make_ipv6_endpoint(link_local, 3, 8080)), L"printer.local");
    EXPECT_EQ(resolver.lookup(make_ipv6_endpoint(link_local, 4, 443)), L"printer.local");
}

TEST_F(ReverseDnsResolverTest, TheAddressAfterAFullQueueIsNotQueued) {
    ReverseDnsResolver& resolver = make();
    names_.close_gate();
    resolver.lookup(address(0));  // taken by the worker, which is held inside the lookup
    ASSERT_TRUE(names_.wait_until_asked(1));
    for (std::uint32_t number = 1; number <= 512; ++number) {
        resolver.lookup(address(number));
        resolver.lookup(address(number));  // a second ask while pending queues nothing more
    }
    EXPECT_EQ(resolver.lookup(address(513)), std::nullopt);
    names_.open_gate();
    wait_for_answers(513);

    const std::vector<Endpoint> asked = names_.asked();
    ASSERT_EQ(asked.size(), 513u);
    EXPECT_EQ(asked.back(), address(512));
    resolver.lookup(address(513));  // asked again now that there is room
    wait_for_answers(514);
    EXPECT_EQ(names_.asked().back(), address(513));
}

TEST_F(ReverseDnsResolverTest, AFullCacheEvictsTheLeastRecentlyUsedEntry) {
    ReverseDnsResolver& resolver = make(512, 2);
    for (std::uint32_t number : {1, 2}) {
        names_.name(address(number), L"host" + std::to_wstring(number));
        resolver.lookup(address(number));
    }
    wait_for_answers(2);
    EXPECT_EQ(resolver.lookup(address(1)), L"host1");  // a hit makes entry 2 the least recent
    resolver.lookup(address(3));
    wait_for_answers(3);

    EXPECT_EQ(resolver.lookup(address(1)), L"host1");
    EXPECT_EQ(resolver.lookup(address(2)), std::nullopt);  // evicted, so asked again
    wait_for_answers(4);
    EXPECT_EQ(names_.asked().back(), address(2));
}

TEST(ReverseDnsResolverConfigurationTest, RejectsZeroCapacitiesAndRate) {
    struct Case {
        std::uint64_t queue;
        std::uint64_t cache;
        std::uint32_t rate;
    };
    for (const Case& c : {Case{0, 4096, 10}, Case{512, 0, 10}, Case{512, 4096, 0}}) {
        try {
            ReverseDnsResolver resolver(c.queue, c.cache, c.rate, [](const Endpoint&) { return std::nullopt; });
            ADD_FAILURE() << c.queue << " " << c.cache << " " << c.rate << " accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Invalid reverse DNS resolver configuration");
        }
    }
}

TEST(ResolveHostNameTest, NamesTheLoopbackAddress) {
    // Wine answers from the host's resolver, which names 127.0.0.1 "localhost".
    EXPECT_EQ(resolve_host_name(make_ipv4_endpoint({127, 0, 0, 1}, 0)), L"localhost");
}

}  // namespace
}  // namespace vantrel
