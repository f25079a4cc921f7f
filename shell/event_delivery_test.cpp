/*
 * Runs the output of delivery_script in a script engine that has loaded the bridge script, to
 * check that a payload arrives as data and never runs as code. Each test makes its own Page, so
 * nothing carries over between tests. They read back two globals: `received`, the messages the
 * listener got, and `broken`, which stays false unless something planted by a test runs.
 */
#include "event_delivery.h"

#include "bridge_script.h"
#include "script_engine.h"

#include <gtest/gtest.h>

using namespace talvorin;
using talvorin::testing::ScriptEngine;

namespace {

// A page of ours in the web view's engine: the real bridge script over a
// stand-in for WebKit's message channel, and a listener for "live://tick".
class Page {
public:
    Page()
    {
        m_engine.run("globalThis.window = globalThis; globalThis.broken = false;"
                     "window.webkit = { messageHandlers: { ipc: { postMessage: () => Promise.resolve(null) } } };");
        m_engine.run(bridge_script("widget", std::string(32, 'a')));
        m_engine.run("globalThis.received = []; window.__shell.listen('live://tick', (m) => received.push(m));");
    }

    std::string run(std::string_view script) { return m_engine.run(script); }

private:
    ScriptEngine m_engine;
};

class Delivery : public ::testing::TestWithParam<char const*> { };

TEST_P(Delivery, HandsListenersTheMessageAndRunsNothingOfIt)
{
    std::string payload = GetParam();
    Page page;
    // A page without __shell would also give undefined, so the comparison of `received` below is
    // what proves delivery. It compares text, so the expected members stand in the order
    // delivery_script writes them.
    EXPECT_EQ(page.run(delivery_script("main", "live://tick", payload)), "undefined");
    // Expected: the same data read by the script parser instead.
    EXPECT_EQ(page.run("JSON.stringify(received)"),
        page.run("JSON.stringify([{ event: 'live://tick', payload: " + payload + ", source: 'main' }])"));
    EXPECT_EQ(page.run("String(broken)"), "false");
}

INSTANTIATE_TEST_SUITE_P(Payloads, Delivery,
    ::testing::Values("null", "[1,2]", R"({"matchId":7,"odds":{"1200064":{"line":-0.25}},"ts":1798981091000})",
        R"("'")", R"("\\")", R"("\\'")", R"("');globalThis.broken=true;('")",
        R"("</script><script>globalThis.broken=true</script>")", "\"\xE2\x80\xA8';globalThis.broken=true;'\xE2\x80\xA9\"",
        R"("\u2028\u2029\u0000\n")", R"(["中文","😀","\ud83d\ude00","\ufffd"])",
        R"({"score":"{\"home\":2,\"away\":0}","kickoffTime":"2027-01-03T11:06:00"})"));

TEST(Delivery, ReachesOnlyListenersOfTheEvent)
{
    Page page;
    // No listener is set for this event. The tick sent next shows that the listener works, so the
    // zero does not come from a dead page.
    page.run(delivery_script("main", "live://pins", "[]"));
    EXPECT_EQ(page.run("received.length"), "0");
    page.run(delivery_script("main", "live://tick", "[]"));
    EXPECT_EQ(page.run("received.length"), "1");
}

TEST(Delivery, IsReadWithTheParserOfDocumentStart)
{
    Page page;
    // A later page script replaces the parser, to see or forge deliveries.
    page.run("JSON.parse = () => { globalThis.broken = true; return { event: 'live://tick', payload: 'forged' }; };");
    // The bridge script ran in Page's constructor, before the parser was replaced; a forged
    // payload would show up in `received`.
    page.run(delivery_script("main", "live://tick", R"({"matchId":7})"));
    EXPECT_EQ(page.run("JSON.stringify(received)"), R"([{"event":"live://tick","payload":{"matchId":7},"source":"main"}])");
    EXPECT_EQ(page.run("String(broken)"), "false");
}

}
