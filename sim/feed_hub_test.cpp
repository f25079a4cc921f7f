/*
 * Drives a FeedHub without sockets by giving it a sender and a closer that write into vectors.
 * Each test adds clients, feeds them raw text frames through receive, then publishes or refuses
 * and compares what was recorded. Subscriber counts are checked as well, so an entry left behind
 * after an unsubscribe or a removal would show up.
 */
#include "feed_hub.h"

#include <gtest/gtest.h>

#include "http.h"

namespace sim {
namespace {

struct Recorder {
    std::vector<std::pair<FeedHub::ClientId, std::string>> sent;
    std::vector<FeedHub::ClientId> closed;
    FeedHub hub;
    Recorder()
    {
        // Both callbacks capture this, so a Recorder must stay where it was built; a copied or
        // moved one would still write to the old object.
        hub.set_transport([this](FeedHub::ClientId id, FeedHub::Frame f) { sent.emplace_back(id, *f); },
            [this](FeedHub::ClientId id) { closed.push_back(id); });
    }
    void push(std::string const& match) { hub.publish(match, std::make_shared<std::string const>("frame " + match)); }
};

TEST(FeedHub, DeliversOnlyToFollowers)
{
    Recorder r;
    r.hub.add(1, "t1");
    r.hub.add(2, "t2");
    // The number 11 is taken as the id "11", and the repeated "10" is reported once.
    EXPECT_EQ(r.hub.receive(1, R"({"op":"sub","ids":["10",11,"10"]})"), (std::vector<std::string> { "10", "11" }));
    r.hub.receive(2, R"({"op":"sub","ids":["11"]})");
    r.push("10");
    r.push("11");
    r.push("12");
    // Within one publish, followers come in ascending client id; "12" has no follower and adds
    // nothing.
    EXPECT_EQ(r.sent, (std::vector<std::pair<FeedHub::ClientId, std::string>> { { 1, "frame 10" }, { 1, "frame 11" },
                          { 2, "frame 11" } }));
    r.sent.clear();
    // Client 1 leaves "11" by unsubscribing and client 2 by removal, so both ways out are covered.
    r.hub.receive(1, R"({"op":"unsub","ids":["11"]})");
    r.hub.remove(2);
    r.push("11");
    EXPECT_TRUE(r.sent.empty());
    EXPECT_EQ(r.hub.subscriber_count("11"), 0u);
    EXPECT_EQ(r.hub.subscriber_count("10"), 1u);
}

class MalformedFrame : public ::testing::TestWithParam<char const*> { };

TEST_P(MalformedFrame, IsDropped)
{
    Recorder r;
    r.hub.add(1, "t");
    EXPECT_TRUE(r.hub.receive(1, GetParam()).empty());
    r.push("10");
    EXPECT_TRUE(r.sent.empty());
    // A bad frame costs the client nothing: it stays connected.
    EXPECT_TRUE(r.closed.empty());
}

INSTANTIATE_TEST_SUITE_P(Frames, MalformedFrame,
    ::testing::Values("", "not json", "[]", "42", R"({"op":"sub"})", R"({"op":"sub","ids":"10"})",
        R"({"op":"subscribe","ids":["10"]})", R"({"ids":["10"]})", R"({"op":"sub","ids":[null,{},1.5,[]]})",
        "{\"op\":\"sub\",\"ids\":[\"10\""));

TEST(FeedHub, CapsSubscriptionsPerClient)
{
    Recorder r;
    r.hub.add(1, "t");
    std::string frame = R"({"op":"sub","ids":[)";
    for (int i = 0; i < 1200; ++i)
        frame += (i ? "," : "") + std::to_string(i);
    frame += "]}";
    // Ids 0 to 1199 are offered and the first 1000 kept, so "999" is the last one in.
    EXPECT_EQ(r.hub.receive(1, frame).size(), FeedHub::kMaxSubscriptions);
    EXPECT_EQ(r.hub.subscriber_count("999"), 1u);
    EXPECT_EQ(r.hub.subscriber_count("1000"), 0u);
}

TEST(FeedHub, RefusalSaysUnauthorizedThenCloses)
{
    Recorder r;
    r.hub.add(7, "t");
    r.hub.receive(7, R"({"op":"sub","ids":["1"]})");
    r.hub.refuse(7);
    ASSERT_EQ(r.sent.size(), 1u);
    // Comparing parsed JSON keeps the test independent of spacing.
    EXPECT_EQ(Json::parse(r.sent[0].second), Json::parse(R"({"error":"unauthorized"})"));
    EXPECT_EQ(r.closed, std::vector<FeedHub::ClientId> { 7 });
    EXPECT_EQ(r.hub.client_count(), 0u);
    EXPECT_EQ(r.hub.subscriber_count("1"), 0u);
}

}
}
