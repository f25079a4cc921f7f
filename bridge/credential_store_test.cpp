// Runs against a real Secret Service: the suite is started inside a private
// D-Bus session with an unlocked gnome-keyring.
#include "commands.h"
#include "credential_store.h"
#include "test_main_loop.h"

#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of this variable to the program; environment_without walks it to
// build a child's environment.
extern char** environ;

namespace talvorin {
namespace {

    using ::testing::HasSubstr;

    // Two random numbers keep the accounts of different tests and runs apart, so a test starts
    // without an item of its own even if an earlier run left some behind.
    std::string fresh_account()
    {
        std::random_device source;
        return "test-" + std::to_string(source()) + "-" + std::to_string(source());
    }

    // Gives each test its own account on the real store, with a 10 s limit in place of the 5
    // minute default so that an unanswered call fails the test soon.
    class CredentialStoreTest : public ::testing::Test {
    protected:
        std::unique_ptr<CredentialStore> store = make_secret_service_store(std::chrono::seconds(10));
        std::string account = fresh_account();

        // Runs after a failed assertion too, so the item does not outlive the test. Removing an
        // item that is already gone counts as success.
        void TearDown() override { (void)store->remove(CREDENTIAL_SERVICE, account); }

        std::optional<std::string> loaded()
        {
            auto result = load_token(*store, account);
            // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function
            // that returns a value. After a failure the caller gets nullopt, but the test is
            // already marked as failed.
            EXPECT_TRUE(result.ok()) << result.error().message;
            return result.ok() ? *result : std::nullopt;
        }
    };

    TEST_F(CredentialStoreTest, LoadBeforeAnyStoreIsNull) { EXPECT_EQ(loaded(), std::nullopt); }

    TEST_F(CredentialStoreTest, ClearTwiceSucceedsBothTimes)
    {
        ASSERT_TRUE(store_token(*store, account, "s").ok());
        EXPECT_TRUE(clear_token(*store, account).ok());
        EXPECT_TRUE(clear_token(*store, account).ok());
        EXPECT_EQ(loaded(), std::nullopt);
    }

    TEST_F(CredentialStoreTest, StoringAgainReplacesTheSecret)
    {
        ASSERT_TRUE(store_token(*store, account, "{\"accessToken\":\"first\"}").ok());
        ASSERT_TRUE(store_token(*store, account, "{\"accessToken\":\"second\",\"名\":\"会话\"}").ok());
        EXPECT_EQ(loaded(), "{\"accessToken\":\"second\",\"名\":\"会话\"}");
        ASSERT_TRUE(clear_token(*store, account).ok());
        // One item per pair: nothing older surfaces once it is deleted.
        EXPECT_EQ(loaded(), std::nullopt);
    }

    TEST_F(CredentialStoreTest, AnEmptySecretLoadsAsEmptyText)
    {
        ASSERT_TRUE(store_token(*store, account, "").ok());
        // Compares with an optional that holds an empty string, which differs from nullopt: an
        // empty secret must not look like a missing item.
        EXPECT_EQ(loaded(), std::string());
    }

    TEST_F(CredentialStoreTest, SecretsWithNulBytesSurviveWhole)
    {
        // The length is given because the constructor without it would stop at the NUL and keep
        // just "a".
        std::string secret("a\0b", 3);
        ASSERT_TRUE(store_token(*store, account, secret).ok());
        EXPECT_EQ(loaded(), secret);
    }

    TEST_F(CredentialStoreTest, StoredBytesThatAreNotUtf8AreALoadFailure)
    {
        // 0xE9 opens a three-byte UTF-8 sequence and nothing follows it. The write succeeds
        // because the store deals in bytes; the UTF-8 check belongs to load_token.
        ASSERT_TRUE(store->write(CREDENTIAL_SERVICE, account, "caf\xE9").ok());
        auto result = load_token(*store, account);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message, "keyring load: the stored secret is not valid UTF-8");
    }

    TEST_F(CredentialStoreTest, ItemsOfOtherServicesAreNeitherReadNorDeleted)
    {
        // One name is the beginning of CREDENTIAL_SERVICE and another extends it, so a store that
        // matched by prefix instead of the whole name would be caught here.
        for (auto other : { "com.talvorin.viewer", "com.talvorin.viewer.cn.other", "" }) {
            SCOPED_TRACE(other);
            ASSERT_TRUE(store->write(other, account, "theirs").ok());
            EXPECT_EQ(loaded(), std::nullopt);
            EXPECT_TRUE(clear_token(*store, account).ok());
            auto still = store->read(other, account);
            ASSERT_TRUE(still.ok());
            EXPECT_EQ(*still, "theirs");
            // TearDown clears the account under CREDENTIAL_SERVICE alone, so the item of the other
            // service has to be removed here.
            ASSERT_TRUE(store->remove(other, account).ok());
        }
    }

    TEST_F(CredentialStoreTest, AccountsAreKeptApart)
    {
        // Has the test's own account as its prefix, so clearing it would also delete "mine" if
        // accounts were matched loosely.
        std::string neighbour = account + "-2";
        ASSERT_TRUE(store_token(*store, account, "mine").ok());
        ASSERT_TRUE(store_token(*store, neighbour, "next door").ok());
        ASSERT_TRUE(clear_token(*store, neighbour).ok());
        EXPECT_EQ(loaded(), "mine");
    }

    struct BadAccount {
        char const* label;
        // A std::string rather than a C string, so that the name can hold a NUL.
        std::string account;
    };

    class CredentialEntry : public CredentialStoreTest, public ::testing::WithParamInterface<BadAccount> { };

    TEST_P(CredentialEntry, IsRefusedByAllThreeCommands)
    {
        auto const& bad = GetParam().account;
        auto stored = store_token(*store, bad, "x");
        auto loaded = load_token(*store, bad);
        auto cleared = clear_token(*store, bad);
        // Pointers let one loop go over the errors of three results without copying them. rfind
        // with position 0 can match only at the start, so it serves as a prefix test.
        for (auto const* error : { &stored.error(), &loaded.error(), &cleared.error() })
            EXPECT_EQ(error->message.rfind("keyring entry: ", 0), 0u) << error->message;
    }

    // The length 9 counts the 7 letters of "session", the NUL and the "x"; without it the name
    // would end at the NUL and be a valid account.
    INSTANTIATE_TEST_SUITE_P(Accounts, CredentialEntry,
        ::testing::Values(BadAccount { "empty", "" }, BadAccount { "nul_inside", std::string("session\0x", 9) }),
        [](auto const& info) { return std::string(info.param.label); });

    // The commands as the bridge runs them: argument checks, then the store.
    class CredentialCommands : public ::testing::Test {
    protected:
        std::string account = fresh_account();
        // Clears through the command itself, which goes through the same queue as the calls of the
        // test.
        void TearDown() override { (void)call("token_clear", { { "account", account } }); }

        // Starts a command and waits for its reply, turning the asynchronous interface into a
        // plain return value. If no reply comes, the test is marked as failed and an error is
        // returned, so the caller still has a result to look at.
        static Result<Json> call(std::string const& name, Json const& args)
        {
            auto outcome = testing::await_callback<Result<Json>>([&](Reply reply) { start(name, args, reply); });
            EXPECT_TRUE(outcome.has_value()) << name << " never replied";
            return outcome ? std::move(*outcome) : Result<Json>(Error { "no reply" });
        }

        static void start(std::string const& name, Json const& args, Reply reply)
        {
            // The table is built anew for each call and destroyed on return. Queued work goes on
            // regardless, because its closure holds its own share of the store, and the store
            // behind these tables is one static object.
            for (auto const& entry : credential_commands()) {
                if (entry.name == name)
                    return entry.handler(CallContext { "main" }, args, std::move(reply));
            }
            ADD_FAILURE() << "no command " << name;
        }
    };

    TEST_F(CredentialCommands, AreAnsweredInArrivalOrderWithEachCallSeeingTheOneBefore)
    {
        // Started back to back without letting the main loop run: each is
        // handled after the one before it has finished.
        std::vector<std::pair<std::string, Json>> calls = {
            { "token_load", { { "account", account } } },
            { "token_store", { { "account", account }, { "secret", "first" } } },
            { "token_load", { { "account", account } } },
            { "token_store", { { "account", account }, { "secret", "second" } } },
            { "token_load", { { "account", account } } },
            { "token_clear", { { "account", account } } },
            { "token_load", { { "account", account } } },
        };
        // Pairs the index of each call with its outcome, in the order in which the replies arrive,
        // so one comparison checks both order and content.
        std::vector<std::pair<std::size_t, Json>> replies;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            // The index is copied because the loop variable changes before the reply comes. An
            // error is recorded as its text, which then shows up as a mismatch in the comparison.
            start(calls[i].first, calls[i].second, [&replies, i](Result<Json> outcome) {
                replies.emplace_back(i, outcome ? *outcome : Json(outcome.error().message));
            });
        }
        // The main loop has not run since the first call, so a reply recorded by now must have
        // been given inside a handler.
        EXPECT_TRUE(replies.empty()) << "a keyring call was answered on the main thread";
        ASSERT_TRUE(testing::spin_until([&] { return replies.size() == calls.size(); }));
        // Calls 1, 3 and 5 store or clear and answer null. The loads between them must see the
        // state left by the call before: nothing at 0, "first" at 2, "second" at 4 and nothing
        // again at 6.
        std::vector<std::pair<std::size_t, Json>> expected = { { 0, nullptr }, { 1, nullptr }, { 2, "first" },
            { 3, nullptr }, { 4, "second" }, { 5, nullptr }, { 6, nullptr } };
        EXPECT_EQ(replies, expected);
    }

    TEST_F(CredentialCommands, RoundTripStoreLoadClear)
    {
        auto load = [&] { return call("token_load", { { "account", account } }); };
        EXPECT_EQ(load().value(), nullptr);
        EXPECT_EQ(call("token_store", { { "account", account }, { "secret", "{\"a\":1}" } }).value(), nullptr);
        // The secret looks like JSON but must come back as the same string, not as a parsed
        // object.
        EXPECT_EQ(load().value(), "{\"a\":1}");
        EXPECT_EQ(call("token_clear", { { "account", account } }).value(), nullptr);
        EXPECT_EQ(load().value(), nullptr);
    }

    struct ArgsCase {
        char const* command;
        Json args;
        // The whole error text, compared for equality, so a change of wording in the argument
        // checks shows up here.
        char const* rejection;
    };

    class CredentialArgs : public CredentialCommands, public ::testing::WithParamInterface<ArgsCase> { };

    TEST_P(CredentialArgs, AreRefusedWithTheBridgeTexts)
    {
        auto outcome = call(GetParam().command, GetParam().args);
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error().message, GetParam().rejection);
    }

    // A missing key and a value of the wrong type have different texts, and null counts as a wrong
    // type. The last case passes the argument checks and is refused further on, by the account
    // check in front of the store.
    INSTANTIATE_TEST_SUITE_P(Invalid, CredentialArgs,
        ::testing::Values(
            ArgsCase { "token_store", Json { { "secret", "s" } }, "command token_store missing required key account" },
            ArgsCase { "token_store", Json { { "account", "a" } }, "command token_store missing required key secret" },
            ArgsCase { "token_store", Json { { "account", "a" }, { "secret", nullptr } },
                "invalid args `secret` for command `token_store`: invalid type: null, expected a string" },
            ArgsCase { "token_load", Json::object(), "command token_load missing required key account" },
            ArgsCase { "token_clear", Json { { "account", 7 } },
                "invalid args `account` for command `token_clear`: invalid type: integer `7`, expected a string" },
            ArgsCase { "token_load", Json { { "account", "" } }, "keyring entry: the account name is empty" }));

    // A store that cannot be reached must fail with the step's prefix, promptly.
    // These run the suite's own binary again in a changed environment (no
    // session bus at all; a keyring daemon that was never unlocked), where the
    // child checks the three commands.
    constexpr char const* kChildFlag = "TALVORIN_KEYRING_CHILD";

    // Puts the "session" item into the keyring while it is still unlocked, so that the locked run
    // which follows has something to find. When it fails, the script in run_in_locked_keyring
    // stops with status 9.
    TEST(CredentialStoreUnreachable, SeedChild)
    {
        if (!std::getenv(kChildFlag))
            GTEST_SKIP() << "runs only as a child of the unreachable-store tests";
        auto store = make_secret_service_store(std::chrono::seconds(3));
        auto stored = store_token(*store, "session", "secret");
        ASSERT_TRUE(stored.ok()) << stored.error().message;
    }

    TEST(CredentialStoreUnreachable, Child)
    {
        // Set by environment_without for child processes. In an ordinary run of the suite it is
        // absent and the test skips itself.
        char const* limit = std::getenv(kChildFlag);
        if (!limit)
            GTEST_SKIP() << "runs only as a child of the unreachable-store tests";
        // The flag's value is the time limit in seconds.
        auto store = make_secret_service_store(std::chrono::seconds(std::max(1, std::atoi(limit))));
        // The three calls share one store but each has its own time limit, so the test can last
        // about three times the limit when nothing answers.
        auto stored = store_token(*store, "session", "secret");
        ASSERT_FALSE(stored.ok());
        EXPECT_EQ(stored.error().message.rfind("keyring store: ", 0), 0u) << stored.error().message;
        auto loaded = load_token(*store, "session");
        ASSERT_FALSE(loaded.ok()) << "a locked or absent store must not look empty";
        EXPECT_EQ(loaded.error().message.rfind("keyring load: ", 0), 0u) << loaded.error().message;
        auto cleared = clear_token(*store, "session");
        ASSERT_FALSE(cleared.ok());
        EXPECT_EQ(cleared.error().message.rfind("keyring clear: ", 0), 0u) << cleared.error().message;
        // Reached only when the fatal assertions above have passed. A skipped test leaves the exit
        // status at 0 as well, so the parent looks for this line to know that the checks ran.
        std::printf("child: %s | %s | %s\n", stored.error().message.c_str(), loaded.error().message.c_str(),
            cleared.error().message.c_str());
    }

    struct ChildRun {
        // The exit status; -1 when it had to be killed for outliving its limit,
        // -2 when it could not be started, -3 when it did not exit normally.
        int status = -2;
        // Its standard output: a child that ran prints its "child: " lines, one
        // that was skipped or not found by its filter prints none.
        std::string output;
    };

    // Runs `argv` with `env`, its standard output into a scratch file.
    ChildRun run_child(std::vector<std::string> argv, std::vector<std::string> env, std::chrono::seconds limit)
    {
        // These arrays point into the strings of argv and env, which must stay unchanged until the
        // process is started. Both need a closing null pointer.
        std::vector<char*> argv_c, env_c;
        for (auto& a : argv)
            argv_c.push_back(a.data());
        argv_c.push_back(nullptr);
        for (auto& e : env)
            env_c.push_back(e.data());
        env_c.push_back(nullptr);
        ChildRun run;
        gchar* output_path = nullptr;
        // Creates and opens the file in one step. On failure the function returns with status
        // still at -2, as for a child that could not be started.
        int output = g_file_open_tmp("keyring-child-XXXXXX", &output_path, nullptr);
        if (output < 0)
            return run;
        std::unique_ptr<gchar, decltype(&g_free)> output_name(output_path, g_free);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Takes effect in the child alone; the standard output of this process stays where it is.
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
        pid_t pid = 0;
        // Returns an error number instead of setting errno, so 0 means started. The p variant
        // searches PATH, which bare names such as dbus-run-session need.
        bool started = posix_spawnp(&pid, argv_c[0], &actions, nullptr, argv_c.data(), env_c.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(output);
        if (started) {
            auto deadline = std::chrono::steady_clock::now() + limit;
            int status = 0;
            run.status = 0;
            // With WNOHANG, waitpid returns 0 while the child still runs, so the loop ends when
            // the child has finished or when the limit has set run.status to -1.
            while (run.status == 0 && waitpid(pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    kill(pid, SIGKILL);
                    // Waits without WNOHANG so that the killed child is reaped and does not stay
                    // behind as a zombie.
                    waitpid(pid, &status, 0);
                    run.status = -1;
                }
                g_usleep(50'000);
            }
            // Still 0 means the child ended within its limit, so the real status can replace it. A
            // child ended by a signal has no exit status and gives -3.
            if (run.status == 0)
                run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -3;
            gchar* text = nullptr;
            if (g_file_get_contents(output_name.get(), &text, nullptr, nullptr)) {
                // GLib puts a NUL after the contents, so they can be assigned as a C string. If
                // the file cannot be read, output stays empty.
                run.output = text;
                g_free(text);
            }
        }
        ::unlink(output_name.get());
        return run;
    }

    // Copies the current environment without the given variables and adds the child flag with a
    // limit of 3 seconds.
    std::vector<std::string> environment_without(std::initializer_list<std::string_view> names)
    {
        std::vector<std::string> env;
        for (char** entry = environ; *entry; ++entry) {
            std::string_view text(*entry);
            bool dropped = false;
            // The name must be followed directly by '=': "DISPLAY" drops "DISPLAY=:0" but keeps
            // "DISPLAY_NAME=x", and it does not touch "WAYLAND_DISPLAY=...", which has to be
            // listed separately.
            for (auto name : names)
                dropped = dropped || (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=');
            if (!dropped)
                env.emplace_back(text);
        }
        env.push_back(std::string(kChildFlag) + "=3");
        return env;
    }

    std::string self_path()
    {
        // On Linux this link names the running executable, so the child is the same test binary
        // whatever the working directory or argv[0]. A failed read gives an empty path.
        std::unique_ptr<gchar, decltype(&g_free)> path(g_file_read_link("/proc/self/exe", nullptr), g_free);
        return path ? path.get() : "";
    }

    TEST(CredentialStoreUnreachable, NoSessionBusFailsWithThePrefixes)
    {
        // GLib can find a session bus without its address variable, through a socket in
        // XDG_RUNTIME_DIR or by autolaunch with a display, so those variables go as well.
        auto env = environment_without({ "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR" });
        auto child = run_child(
            { self_path(), "--gtest_filter=CredentialStoreUnreachable.Child" }, env, std::chrono::seconds(30));
        EXPECT_EQ(child.status, 0) << child.output;
        EXPECT_THAT(child.output, HasSubstr("child: keyring store: ")) << "the child did not run its checks";
    }

    TEST(CredentialStoreUnreachable, ABusThatNeverAnswersIsCutOffByTheTimeLimit)
    {
        // A socket that takes connections but never speaks: without the time
        // limit every call would wait forever for the bus handshake.
        std::unique_ptr<gchar, decltype(&g_free)> scratch(g_dir_make_tmp("silent-bus-XXXXXX", nullptr), g_free);
        ASSERT_TRUE(scratch);
        std::string socket_path = std::string(scratch.get()) + "/bus";
        int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The kernel completes connections to a listening socket up to the backlog without an
        // accept, so the child connects and then waits for bytes that never come.
        ASSERT_EQ(::listen(listener, 16), 0);

        auto env = environment_without({ "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY" });
        env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + socket_path);
        // Replaces the 3 second limit with 1 second. The old entry has to go first, since with two
        // entries of one name it would be unclear which one getenv finds.
        std::erase(env, std::string(kChildFlag) + "=3");
        env.push_back(std::string(kChildFlag) + "=1");
        auto started = std::chrono::steady_clock::now();
        auto child = run_child(
            { self_path(), "--gtest_filter=CredentialStoreUnreachable.Child" }, env, std::chrono::seconds(45));
        auto elapsed = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(child.status, 0) << child.output;
        EXPECT_THAT(child.output, HasSubstr("child: keyring store: ")) << "the child did not run its checks";
        // Three calls, each cut off at the child's 1 s limit.
        EXPECT_LT(elapsed, std::chrono::seconds(15));
        ::close(listener);
        ::unlink(socket_path.c_str());
        ::rmdir(scratch.get());
    }

    // Runs the child test `child_filter` on a private bus whose keyring holds
    // our item but is locked: a daemon unlocked to store it, then replaced by
    // one that was never unlocked, so every call needs the unlock prompt. With
    // `display` the session has an X server, where the prompt really appears
    // and waits for someone to type the password.
    ChildRun run_in_locked_keyring(std::string const& child_filter, bool display)
    {
        std::unique_ptr<gchar, decltype(&g_free)> scratch(g_dir_make_tmp("locked-keyring-XXXXXX", nullptr), g_free);
        EXPECT_TRUE(scratch);
        if (!scratch)
            return {};
        std::string dir = scratch.get();
        for (auto sub : { "/data", "/runtime", "/home" })
            g_mkdir_with_parents((dir + sub).c_str(), 0700);
        // Data, runtime and home directories are pointed at the scratch directory, so the daemon
        // creates its keyring there and the user's own keyring is left alone.
        auto env = environment_without(
            { "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "HOME" });
        env.push_back("XDG_DATA_HOME=" + dir + "/data");
        env.push_back("XDG_RUNTIME_DIR=" + dir + "/runtime");
        env.push_back("HOME=" + dir + "/home");
        // "$0" is the test binary, passed after the script. echo -n matters because a newline
        // would become part of the password. Status 9 tells a failed preparation from a failed
        // check, and exec makes the status of the last child that of the script.
        std::string script = "echo -n pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "
                             "\"$0\" --gtest_filter=CredentialStoreUnreachable.SeedChild || exit 9; "
                             "gnome-keyring-daemon --replace --components=secrets >/dev/null 2>&1; "
                             "exec \"$0\" --gtest_filter="
            + child_filter;
        // dbus-run-session starts a bus for this one command and ends it afterwards, so the
        // daemons never meet the bus of the surrounding session.
        std::vector<std::string> argv = { "dbus-run-session", "--", "sh", "-c", script, self_path() };
        // xvfb-run has to wrap the whole command, so that the bus and the daemon on it see the
        // display too; -a picks a free server number.
        if (display)
            argv.insert(argv.begin(), { "xvfb-run", "-a" });
        auto child = run_child(argv, env, std::chrono::seconds(60));
        std::string cleanup = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(cleanup.c_str()), 0);
        return child;
    }

    TEST(CredentialStoreUnreachable, ALockedKeyringFailsWithThePrefixesInsteadOfHanging)
    {
        // The child accepts a refusal as well as a cut-off, since it compares prefixes only. Its
        // three calls take about 9 s at most, well within the 60 s given to the whole run.
        auto child = run_in_locked_keyring("CredentialStoreUnreachable.Child", false);
        EXPECT_EQ(child.status, 0) << child.output;
        EXPECT_THAT(child.output, HasSubstr("child: keyring store: ")) << "the child did not run its checks";
    }

    // Runs the commands, rather than the store functions, against a keyring that waits for its
    // password. It checks that the handler returns at once, that the main loop keeps turning and
    // that a second command is answered too.
    TEST(CredentialStoreUnreachable, CommandsChild)
    {
        char const* flag = std::getenv(kChildFlag);
        if (!flag)
            GTEST_SKIP() << "runs only as a child of the unreachable-store tests";
        auto seconds = std::max(1, std::atoi(flag));
        std::chrono::seconds const limit(seconds);
        // The store and the queue get the same limit and build the same text from it, so the
        // expected message does not depend on which of the two cuts the call off first.
        auto commands = credential_commands(make_secret_service_store(limit), limit);
        // Returns an iterator into commands, which stays valid because the vector is not changed
        // afterwards.
        auto command = [&](std::string const& name) {
            return std::find_if(commands.begin(), commands.end(), [&](auto const& c) { return c.name == name; });
        };
        auto load = command("token_load");
        ASSERT_NE(load, commands.end());

        // A timer that stands for the windows: it must keep firing while the
        // keyring waits for its password.
        int ticks = 0;
        guint timer = g_timeout_add(
            20,
            [](gpointer count) -> gboolean {
                ++*static_cast<int*>(count);
                // Keeps the timer going; G_SOURCE_REMOVE would end it after the first tick.
                return G_SOURCE_CONTINUE;
            },
            &ticks);
        std::optional<Result<Json>> outcome;
        load->handler(CallContext { "main" }, { { "account", "session" } },
            [&](Result<Json> r) { outcome.emplace(std::move(r)); });
        // The main loop has not run yet, so a reply at this point would have been given before the
        // handler returned.
        EXPECT_FALSE(outcome.has_value()) << "the call held the main thread until the keyring answered";
        ASSERT_TRUE(testing::spin_until([&] { return outcome.has_value(); }));
        // The timer writes to a local variable, so it is removed once the wait is over; this also
        // fixes the count that is checked below.
        g_source_remove(timer);
        ASSERT_FALSE(outcome->ok());
        EXPECT_EQ(outcome->error().message,
            "keyring load: no answer from the Secret Service within " + std::to_string(seconds) + " s");
        // A 3 s wait has room for about 150 ticks of 20 ms. The low bound of 10 tolerates a busy
        // machine and still fails if the loop was blocked.
        EXPECT_GE(ticks, 10) << "the main loop stood still while the keyring waited";
        std::printf("child: %s after %d ticks\n", outcome->error().message.c_str(), ticks);

        // The call still stuck in the keyring does not hold up the next one.
        std::optional<Result<Json>> next;
        command("token_clear")->handler(CallContext { "main" }, { { "account", "session" } }, [&](Result<Json> r) {
            next.emplace(std::move(r));
        });
        // Allows three times the limit, 9 s for a limit of 3 s, so the second call has time for
        // its own cut-off.
        ASSERT_TRUE(testing::spin_until([&] { return next.has_value(); }, std::chrono::seconds(seconds * 3)));
        ASSERT_FALSE(next->ok());
        EXPECT_EQ(next->error().message.rfind("keyring clear: ", 0), 0u) << next->error().message;
        // Printed after the last check, and with the word "then" that the parent looks for, so
        // finding it shows that both commands were answered as expected.
        std::printf("child: then %s\n", next->error().message.c_str());
    }

    TEST(CredentialStoreUnreachable, AnUnlockPromptIsAwaitedWithoutBlockingTheMainLoop)
    {
        // Returns null when the program is not installed; the test is then skipped rather than
        // failed.
        std::unique_ptr<gchar, decltype(&g_free)> xvfb_run(g_find_program_in_path("xvfb-run"), g_free);
        if (!xvfb_run)
            GTEST_SKIP() << "needs xvfb-run for the unlock prompt";
        // The child's limit is 3 s (kChildFlag): it waits that long for the
        // prompt nobody answers, with its main loop turning.
        auto child = run_in_locked_keyring("CredentialStoreUnreachable.CommandsChild", true);
        EXPECT_EQ(child.status, 0) << child.output;
        EXPECT_THAT(child.output, HasSubstr("child: then keyring clear: ")) << "the child did not run its checks";
    }

}
}
