/*
 * Drives a dispatcher over fake commands that reply at once, throw, reply twice or keep the reply
 * for later, and records what reaches the caller. Most tests dispatch one call and then check both
 * the number of outcomes and their content. The last test looks names up in the real joined tables
 * instead.
 */
#include "dispatcher.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace talvorin;

namespace {

// `saved` is written only when "later" runs, and must still exist then.
std::vector<CommandEntry> fake_commands(Reply* saved)
{
    return {
        { "echo", Execution::Sync, [](CallContext const& c, Json const& args, Reply reply) {
             reply(Json { { "label", c.window_label }, { "args", args } });
         } },
        { "throws", Execution::Sync, [](CallContext const&, Json const&, Reply) { throw std::runtime_error("boom"); } },
        { "twice", Execution::Sync, [](CallContext const&, Json const&, Reply reply) {
             reply(Json(1));
             reply(Json(2));
         } },
        { "later", Execution::Async, [saved](CallContext const&, Json const&, Reply reply) { *saved = reply; } },
    };
}

struct Outcomes {
    std::vector<Result<Json>> results;
    // The returned callback holds a pointer to this object, so the object must stay in place and
    // outlive every reply made through it.
    Reply collector()
    {
        return [this](Result<Json> r) { results.push_back(std::move(r)); };
    }
};

TEST(Dispatcher, RunsASynchronousCommandWithItsCaller)
{
    Reply saved;
    Dispatcher dispatcher(fake_commands(&saved));
    Outcomes outcomes;
    dispatcher.dispatch(CallContext { "widget" }, "echo", Json { { "a", 1 } }, outcomes.collector());
    ASSERT_EQ(outcomes.results.size(), 1u);
    // The label comes from the context and the arguments arrive unchanged.
    EXPECT_EQ(outcomes.results[0].value(), (Json { { "label", "widget" }, { "args", { { "a", 1 } } } }));
}

TEST(Dispatcher, ReportsUnknownNames)
{
    Reply saved;
    Dispatcher dispatcher(fake_commands(&saved));
    EXPECT_FALSE(dispatcher.handles("nope"));
    Outcomes outcomes;
    dispatcher.dispatch(CallContext { "main" }, "nope", Json::object(), outcomes.collector());
    ASSERT_EQ(outcomes.results.size(), 1u);
    EXPECT_EQ(outcomes.results[0].error().message, "command nope not found");
}

TEST(Dispatcher, TurnsAThrowIntoARejection)
{
    Reply saved;
    Dispatcher dispatcher(fake_commands(&saved));
    Outcomes outcomes;
    dispatcher.dispatch(CallContext { "main" }, "throws", Json::object(), outcomes.collector());
    ASSERT_EQ(outcomes.results.size(), 1u);
    // "throws" never touches its reply, so this outcome comes from the dispatcher's catch block,
    // which joins the command name and the exception text.
    EXPECT_EQ(outcomes.results[0].error().message, "throws: boom");
}

TEST(Dispatcher, DeliversOnlyTheFirstReply)
{
    Reply saved;
    Dispatcher dispatcher(fake_commands(&saved));
    Outcomes outcomes;
    dispatcher.dispatch(CallContext { "main" }, "twice", Json::object(), outcomes.collector());
    ASSERT_EQ(outcomes.results.size(), 1u);
    EXPECT_EQ(outcomes.results[0].value(), Json(1));
}

TEST(Dispatcher, LetsAnAsynchronousCommandReplyLater)
{
    Reply saved;
    Dispatcher dispatcher(fake_commands(&saved));
    Outcomes outcomes;
    dispatcher.dispatch(CallContext { "main" }, "later", Json::object(), outcomes.collector());
    // The command has returned without replying, and the dispatcher must not answer in its place.
    EXPECT_TRUE(outcomes.results.empty());
    ASSERT_TRUE(saved);
    // The saved copy still works after `dispatch` has returned, and it keeps the delivered flag
    // alive, so the second call is dropped.
    saved(Json("done"));
    saved(Json("again"));
    ASSERT_EQ(outcomes.results.size(), 1u);
    EXPECT_EQ(outcomes.results[0].value(), Json("done"));
}

TEST(Dispatcher, JoinsTheSevenCommands)
{
    Dispatcher dispatcher(all_commands([] { }));
    // Only the lookup is exercised. Dispatching "app_restart" here would really try to start a new
    // instance.
    for (auto name : { "api_request", "upload_avatar", "token_store", "token_load", "token_clear", "get_endpoints",
             "app_restart" })
        EXPECT_TRUE(dispatcher.handles(name)) << name;
    EXPECT_FALSE(dispatcher.handles("window.close"));
}

}
