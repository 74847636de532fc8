// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// The copies both routers own: each is deleted once, the caller's objects
// never; the router releases its default first, then its destinations in
// consultation order; and the destructors that a change or the router's
// own destruction runs may call back into it with any operation.
#include "contract.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace {

using namespace ostrel_test;

TYPED_TEST_SUITE(Contract, kinds, kind_name);

TYPED_TEST(Contract, DestroyingTheRouterDeletesEachCopyOnceAndLeavesTheCallersObjectsAlone)
{
    journal log;
    const probe a('A', accept_all, &log);
    const probe b('B', accept_all, &log);
    const probe d('D', accept_all, &log);
    {
        typename TestFixture::router_type r;
        r.add_destination(a, 1);
        r.add_destination(b, 2);
        r.set_default(d);
        EXPECT_EQ(log.live, 6);
    }
    EXPECT_EQ(log.live, 3);
    EXPECT_EQ(log.destroyed('A'), 1);
    EXPECT_EQ(log.destroyed('B'), 1);
    EXPECT_EQ(log.destroyed('D'), 1);
}

TYPED_TEST(Contract, ARouterReleasesItsDefaultFirstThenItsDestinationsInConsultationOrder)
{
    journal log;
    std::vector<int> listed;
    {
        typename TestFixture::router_type r;
        r.add_destination(probe(1, accept_all, &log), 1);
        r.add_destination(probe(3, accept_all, &log), 3); // heap: 3, 1
        r.add_destination(probe(2, accept_all, &log), 2); // heap: 3, 1, 2
        r.set_default(probe('D', accept_all, &log));
        listed = ids(r);
        log.destruction_order.clear(); // the temporaries
    }
    EXPECT_EQ(listed, TypeParam::by_priority ? (std::vector<int>{3, 2, 1}) : (std::vector<int>{3, 1, 2}));
    std::vector<int> expected{'D'};
    expected.insert(expected.end(), listed.begin(), listed.end());
    EXPECT_EQ(log.destruction_order, expected);
}

TYPED_TEST(Contract, CopiesSurviveTheHandleTrafficOfGrowthAndReordering)
{
    journal log;
    constexpr int count = 100;
    {
        typename TestFixture::router_type r;
        for (int i = 0; i != count; ++i) {
            // Scrambled priorities, so that the order moves handles around
            // while the storage grows.
            r.add_destination(probe(i, accept_none, &log), static_cast<unsigned>((i * 37) % 11));
        }
        EXPECT_EQ(log.live, count);
        for (int i = 0; i != count; ++i) {
            EXPECT_EQ(log.destroyed(i), 1) << "only the temporary of destination " << i << " is gone";
        }
        r.route(1);
        EXPECT_EQ(log.offers.size(), static_cast<std::size_t>(count));
    }
    EXPECT_EQ(log.live, 0);
    for (int i = 0; i != count; ++i) {
        EXPECT_EQ(log.destroyed(i), 2) << "destination " << i;
    }
}

// A destination whose destructor runs a function.
class on_destruction : public ostrel::destination<int> {
public:
    explicit on_destruction(std::function<void()> f_) : f(std::move(f_)) {}
    on_destruction(const on_destruction&) = delete;
    on_destruction& operator=(const on_destruction&) = delete;
    ~on_destruction() override { f(); }
    bool distribute(const int&) override { return false; }

private:
    std::function<void()> f;
};

// A destination disconnected outside any walk is deleted before disconnect
// returns, once the router is in order again: its destructor may call back
// with any operation.
TYPED_TEST(Contract, DestructorsThatAChangeRunsMayCallBackWithAnyOperation)
{
    using router_type = typename TestFixture::router_type;
    struct case_ {
        const char* name;
        std::function<void(router_type&, const ostrel::connection& other)> call_back;
        std::size_t size_after; // of the router, which held the doomed one and `other`
    };
    const std::vector<case_> cases{
        {"route", [](router_type& r, const ostrel::connection&) { EXPECT_FALSE(r.route(1)); }, 1},
        {"add", [](router_type& r, const ostrel::connection&) { r.add_destination(probe(9, accept_none), 1); }, 2},
        {"disconnect", [](router_type&, const ostrel::connection& o) { o.disconnect(); }, 0},
        {"disconnect_and_wait", [](router_type&, const ostrel::connection& o) { EXPECT_TRUE(o.disconnect_and_wait()); },
         0},
        {"set_priority", [](router_type&, const ostrel::connection& o) { EXPECT_TRUE(o.set_priority(7)); }, 1},
        {"clear", [](router_type& r, const ostrel::connection&) { r.clear(); }, 0},
        {"set_default", [](router_type& r, const ostrel::connection&) { r.set_default(probe(8, accept_none)); }, 1},
        {"reset_default", [](router_type& r, const ostrel::connection&) { r.reset_default(); }, 1},
        {"list", [](router_type& r, const ostrel::connection&) { EXPECT_EQ(ids(r), std::vector<int>{1}); }, 1},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        router_type r;
        const ostrel::connection other = r.add_destination(probe(1, accept_none), 1);
        bool ran = false;
        const ostrel::connection doomed = r.template emplace_destination<on_destruction>(2, [&] {
            EXPECT_EQ(r.size(), 1U) << "the doomed one is gone from the router";
            c.call_back(r, other);
            ran = true;
        });
        doomed.disconnect();
        EXPECT_TRUE(ran);
        EXPECT_FALSE(doomed.connected());
        EXPECT_EQ(r.size(), c.size_after);
        EXPECT_EQ(ids(r).size(), c.size_after) << "the listing and size() agree";
    }
}

// Each destructor calls back with another operation while the router is
// destroyed; it finds no default, and what it adds is destroyed before the
// router's destructor returns.
template <typename R>
struct calling_back : ostrel::destination<int> {
    calling_back(int id_, journal* log_, R* r_) : id(id_), log(log_), r(r_) {}
    calling_back(const calling_back&) = delete;
    calling_back& operator=(const calling_back&) = delete;
    ~calling_back() override
    {
        log->destruction_order.push_back(id);
        EXPECT_FALSE(r->has_default()) << "the default goes first";
        switch (id) {
        case 1:
            r->route(0);
            break;
        case 2:
            r->add_destination(probe(7, accept_none, log), 1);
            break;
        case 3:
            r->clear();
            break;
        case 4:
            r->set_default(probe(8, accept_none, log));
            break;
        default:
            r->reset_default();
            break;
        }
    }
    bool distribute(const int&) override { return false; }
    int id;
    journal* log;
    R* r;
};

TYPED_TEST(Contract, DestroysTheDefaultFirstThenTheDestinationsInOrderWhateverTheirDestructorsDo)
{
    using router_type = typename TestFixture::router_type;
    journal log;
    std::vector<ostrel::connection> connections;
    {
        router_type r;
        r.template emplace_default<calling_back<router_type>>(5, &log, &r);
        for (int id = 1; id <= 4; ++id) {
            connections.push_back(r.template emplace_destination<calling_back<router_type>>(
                static_cast<std::uint32_t>(10 - id), id, &log, &r));
        }
    }
    // The default, then the destinations in consultation order; what their
    // destructors added is destroyed before the router's destructor returns.
    std::vector<int> originals;
    for (const int id : log.destruction_order) {
        if (id <= 5) {
            originals.push_back(id);
        }
    }
    EXPECT_EQ(originals, (std::vector<int>{5, 1, 2, 3, 4}));
    EXPECT_EQ(log.destroyed(7), 2); // the temporary argument, then the copy
    EXPECT_EQ(log.destroyed(8), 2);
    EXPECT_EQ(log.live, 0);
    for (const ostrel::connection& c : connections) {
        EXPECT_FALSE(c.connected());
        EXPECT_FALSE(c.set_priority(1));
        c.disconnect();
        EXPECT_TRUE(c.disconnect_and_wait());
    }
}

} // namespace
