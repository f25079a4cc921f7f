// The updater's platform operations end to end in one process: the real shared
// HTTP client against a loopback server of the test, the GLib main loop, and a
// throw-away installation named by TALVORIN_INSTALL_ROOT (set before anything
// asks where the installation is).
#include "platform_op.h"
#include "settings.h"
#include "test_support.h"

#include <arpa/inet.h>
#include <atomic>
#include <glib.h>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace talvorin;
using namespace talvorin::updater::test;

namespace {

// One prepared answer of the loopback server. Content-Length is taken from the whole body even
// when send_only cuts the sending short, so the client sees a reply that ends too early. stall
// wins over the other fields: no bytes go out at all.
struct Canned {
    Canned(int status_ = 200, std::string body_ = {}, std::optional<std::size_t> send_only_ = {}, bool stall_ = false)
        : status(status_)
        , body(std::move(body_))
        , send_only(send_only_)
        , stall(stall_)
    {
    }
    int status;
    std::string body;
    std::optional<std::size_t> send_only; // close after this many body bytes
    bool stall; // never answer
};

// A small HTTP/1.1 server on 127.0.0.1: one connection at a time, one request
// per connection, answers from a table of paths.
class LoopbackServer {
public:
    // The port is left at 0, so the system picks a free one and getsockname reads it back for
    // base(). The socket listens before the thread starts, so a request sent right after
    // construction waits in the backlog instead of being refused.
    LoopbackServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listener, 16);
        socklen_t len = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // The flag is set first, then shutdown wakes a thread blocked in accept4, and the join comes
    // last because serve uses the members until it returns. A stalled connection polls the flag
    // and ends within about 20 ms.
    ~LoopbackServer()
    {
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // Tests call this while the server thread may be looking up a path, hence the lock. Setting a
    // path again replaces its answer, which is how a test spoils something already published.
    void set(std::string path, Canned canned)
    {
        std::lock_guard lock(m_mutex);
        m_routes[std::move(path)] = std::move(canned);
    }

private:
    void serve()
    {
        while (!m_stopping) {
            int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                auto n = ::recv(client, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            // For `GET /files/app.tar.gz HTTP/1.1` start is 4 and the next space is at 21, so the
            // path is the 17 characters between. With an empty request find gives npos, npos + 1
            // wraps to 0, and the empty path falls to the 404 default.
            auto start = request.find(' ') + 1;
            auto path = request.substr(start, request.find(' ', start) - start);
            Canned canned { 404, "not found" };
            {
                // The answer is copied out under the lock, so a slow or stalled reply does not
                // hold up set().
                std::lock_guard lock(m_mutex);
                if (auto it = m_routes.find(path); it != m_routes.end())
                    canned = it->second;
            }
            if (canned.stall) {
                // With MSG_DONTWAIT recv gives -1 while the client just waits and 0 once it has
                // closed, so the loop lasts until the client gives up or the server stops.
                while (!m_stopping && ::recv(client, buf, sizeof buf, MSG_DONTWAIT) != 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            } else {
                std::string head = "HTTP/1.1 " + std::to_string(canned.status)
                    + " X\r\nContent-Length: " + std::to_string(canned.body.size()) + "\r\nConnection: close\r\n\r\n";
                std::string out = head + canned.body.substr(0, canned.send_only.value_or(canned.body.size()));
                for (std::size_t off = 0; off < out.size();) {
                    // send may take only part of the data, so the loop goes on from off.
                    // MSG_NOSIGNAL turns a write to a client that has hung up into an error
                    // return; without it SIGPIPE would end the test process.
                    auto n = ::send(client, out.data() + off, out.size() - off, MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    off += static_cast<std::size_t>(n);
                }
            }
            ::close(client);
        }
    }

    int m_listener { -1 };
    int m_port { 0 };
    std::atomic<bool> m_stopping { false };
    std::mutex m_mutex;
    std::map<std::string, Canned> m_routes;
    std::thread m_thread;
};

// What one operation produced: outcome stays empty until the reply callback runs, and events keeps
// name and payload in order of arrival.
struct Call {
    std::optional<Result<Json>> outcome;
    std::vector<std::pair<std::string, Json>> events;
};

std::map<std::string, OpHandler> const& operations()
{
    static auto const table = [] {
        std::map<std::string, OpHandler> ops;
        for (auto& op : updater_operations())
            ops[op.name] = op.handler;
        return ops;
    }();
    return table;
}

// Runs one operation and the main loop until it replies.
Call call(std::string const& name, Json const& args)
{
    // Shared with both callbacks, so one that runs after call has given up still writes to live
    // memory.
    auto state = std::make_shared<Call>();
    OpContext context { "main",
        [state](std::string const& event, Json const& payload) { state->events.emplace_back(event, payload); } };
    operations().at(name)(context, args, [state](Result<Json> outcome) { state->outcome.emplace(std::move(outcome)); });
    // The monotonic clock counts microseconds, so the limit is 30 s. A caller whose operation has
    // not replied by then gets a Call with an empty outcome.
    auto deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
    while (!state->outcome && g_get_monotonic_time() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    return *state;
}

// A missing reply and a success both give `(no error)`, so a test that must tell them apart checks
// outcome itself.
std::string error_of(Call const& c)
{
    return c.outcome && !c.outcome->ok() ? c.outcome->error().message : "(no error)";
}

// Both programs have the same length, so only a comparison of contents can tell which one is
// installed.
constexpr char const* kOld = "#!/bin/sh\necho old\n";
constexpr char const* kNew = "#!/bin/sh\necho new\n";

// Each test gets a new fixture object, hence its own server, key and archive; the temporary
// directory is shared by the suite.
class UpdaterOps : public testing::Test {
protected:
    static inline TempDir* s_dir = nullptr;
    static fs::path root() { return s_dir->path() / "app"; }

    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        ::setenv("TALVORIN_INSTALL_ROOT", root().c_str(), 1);
    }
    static void TearDownTestSuite() { delete s_dir; }

    // Puts the installation back to the old program, since an earlier test may have replaced it.
    // The base URL and public key are set again each time because the server and key belong to
    // this fixture object.
    void SetUp() override
    {
        fs::remove_all(root());
        write_file(root() / "updater_ops_tests", kOld, fs::perms(0755));
        write_marker(root());
        ::setenv("TALVORIN_UPDATE_BASE", (server.base() + "/update/viewer-cn/").c_str(), 1);
        ::setenv("TALVORIN_UPDATER_PUBKEY", public_key_setting(key).c_str(), 1);
        publish("0.2.0", archive);
    }

    // Serves a manifest and the archive it points to. By default the signature covers the bytes
    // served; a non-empty signed_bytes signs other content, so the archive no longer matches
    // although the manifest itself is well formed.
    void publish(std::string const& version, std::string const& bytes, std::string const& signed_bytes = {})
    {
        Json manifest = { { "version", version }, { "notes", "新版本" }, { "pub_date", "2026-12-14T09:30:00Z" },
            { "platforms",
                { { "linux-" + arch(),
                    { { "url", server.base() + "/files/app.tar.gz" },
                        { "signature",
                            sign(key, signed_bytes.empty() ? bytes : signed_bytes,
                                "timestamp:1\tversion:" + version) } } } } } };
        server.set("/update/viewer-cn/manifest.json", { 200, manifest.dump() });
        server.set("/files/app.tar.gz", { 200, bytes });
    }

    static std::string arch()
    {
#if defined(__x86_64__)
        return "x86_64";
#else
        return "aarch64";
#endif
    }

    std::string installed() const { return read_file(root() / "updater_ops_tests"); }

    LoopbackServer server;
    TestKey key = make_key();
    // The program entry has the same name as the installed file, so a successful install changes
    // what installed() reads from kOld to kNew.
    std::string archive = make_tar_gz({ file_entry("updater_ops_tests", kNew, 0755), marker_entry() });
};

}

// The rid from the check is the handle for the later calls. Closing it works after the install and
// fails the second time, which shows that the install leaves the resource open and that close
// drops it.
TEST_F(UpdaterOps, CheckDownloadInstallAndClose)
{
    auto check = call("updater.check", { { "timeout", 5000 } });
    ASSERT_TRUE(check.outcome && check.outcome->ok()) << error_of(check);
    auto const& info = check.outcome->value();
    EXPECT_EQ(info["version"], "0.2.0");
    EXPECT_EQ(info["currentVersion"], "0.1.2");
    EXPECT_EQ(info["date"], "2026-12-14T09:30:00Z");
    EXPECT_EQ(info["body"], "新版本");
    ASSERT_TRUE(info["rid"].is_number_integer());

    auto install
        = call("updater.download_and_install", { { "rid", info["rid"] }, { "channel", "updater://progress/1" } });
    ASSERT_TRUE(install.outcome && install.outcome->ok()) << error_of(install);
    EXPECT_TRUE(install.outcome->value().is_null());
    EXPECT_EQ(installed(), kNew);

    // Started with the length, chunks adding up to it, Finished last.
    ASSERT_GE(install.events.size(), 3u);
    for (auto const& [channel, _] : install.events)
        EXPECT_EQ(channel, "updater://progress/1");
    EXPECT_EQ(install.events.front().second,
        (Json { { "event", "Started" }, { "data", { { "contentLength", archive.size() } } } }));
    EXPECT_EQ(install.events.back().second, (Json { { "event", "Finished" } }));
    std::size_t sum = 0;
    for (std::size_t i = 1; i + 1 < install.events.size(); ++i) {
        EXPECT_EQ(install.events[i].second["event"], "Progress");
        sum += install.events[i].second["data"]["chunkLength"].get<std::size_t>();
    }
    EXPECT_EQ(sum, archive.size());

    auto close = call("resources.close", { { "rid", info["rid"] } });
    ASSERT_TRUE(close.outcome && close.outcome->ok());
    auto again = call("resources.close", { { "rid", info["rid"] } });
    EXPECT_EQ(error_of(again), "resource id " + info["rid"].dump() + " is invalid");
}

TEST_F(UpdaterOps, NoNewerVersionIsNull)
{
    // Two ways to say there is no update: a manifest whose version equals the running 0.1.2, and
    // status 204 without a body. Both must give a successful null, not an error.
    for (auto status : { 200, 204 }) {
        publish("0.1.2", archive);
        if (status == 204)
            server.set("/update/viewer-cn/manifest.json", { 204, "" });
        auto check = call("updater.check", { { "timeout", 5000 } });
        ASSERT_TRUE(check.outcome && check.outcome->ok()) << error_of(check);
        EXPECT_TRUE(check.outcome->value().is_null());
    }
}

struct BadCheck {
    char const* name;
    Canned reply;
    std::string expected_start;
    long timeout_ms { 5000 };
};

class UpdaterOpsBadManifest : public UpdaterOps, public testing::WithParamInterface<BadCheck> { };

TEST_P(UpdaterOpsBadManifest, RejectsTheCheckClearly)
{
    server.set("/update/viewer-cn/manifest.json", GetParam().reply);
    auto started = g_get_monotonic_time();
    auto check = call("updater.check", { { "timeout", GetParam().timeout_ms } });
    ASSERT_TRUE(check.outcome.has_value());
    EXPECT_TRUE(error_of(check).starts_with(GetParam().expected_start)) << error_of(check);
    EXPECT_LT(g_get_monotonic_time() - started, 10 * G_USEC_PER_SEC);
}

// The huge body is 3 << 20 = 3145728 spaces and must fail while being read, before any JSON
// parsing. The truncated one declares its full length but ends after 10 bytes. The stalled one
// gets 700 ms, which keeps the test short.
INSTANTIATE_TEST_SUITE_P(Table, UpdaterOpsBadManifest,
    testing::Values(BadCheck { "not_json", { 200, "<html>bad gateway</html>" }, "manifest: the reply is not JSON: " },
        BadCheck { "server_error", { 500, "oops" }, "check: the update server answered with HTTP status 500" },
        BadCheck { "huge", { 200, std::string(3 << 20, ' ') }, "read body: " },
        BadCheck { "stalls", { 200, "", std::nullopt, true }, "request: ", 700 },
        BadCheck {
            "truncated", { 200, R"({"version":"0.2.0","url":"http://x/a","signature":"c2ln"})", 10 }, "read body: " }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(UpdaterOps, BadDownloadsInstallNothing)
{
    std::string const files = "/files/app.tar.gz";
    // Each case pairs the start of the expected error with a change made after a good check, so
    // the failure has to come from the download step.
    std::vector<std::pair<std::string, std::function<void()>>> cases {
        { "read body: ",
            [&] {
                server.set(files, { 200, archive, archive.size() / 2 });
            } },
        { "download: the update server answered with HTTP status 404",
            [&] {
                server.set(files, { 404, "gone" });
            } },
        { "signature: the update archive does not match its signature",
            [&] {
                // The archive served is well formed but differs from the one signed, so the
                // signature check has to stop it.
                publish("0.2.0",
                    make_tar_gz({ file_entry("updater_ops_tests", "#!/bin/sh\necho evil\n", 0755), marker_entry() }),
                    archive);
            } },
    };
    for (auto const& [expected, spoil] : cases) {
        publish("0.2.0", archive);
        auto check = call("updater.check", { { "timeout", 5000 } });
        ASSERT_TRUE(check.outcome && check.outcome->ok()) << error_of(check);
        spoil();
        auto install
            = call("updater.download_and_install", { { "rid", check.outcome->value()["rid"] }, { "channel", "c" } });
        EXPECT_TRUE(error_of(install).starts_with(expected)) << error_of(install);
        EXPECT_EQ(installed(), kOld);
        // Only the installation may be left in its parent directory, so a failed download must not
        // leave temporary files beside it.
        std::vector<std::string> beside;
        for (auto const& e : fs::directory_iterator(root().parent_path()))
            beside.push_back(e.path().filename().string());
        EXPECT_EQ(beside, std::vector<std::string> { "app" });
    }
}

TEST_F(UpdaterOps, ArgumentsAndConfigurationErrors)
{
    EXPECT_EQ(error_of(call("updater.download_and_install", { { "rid", 424242 }, { "channel", "c" } })),
        "resource id 424242 is invalid");
    EXPECT_EQ(error_of(call("updater.download_and_install", { { "rid", 1 } })),
        "command updater.download_and_install missing required key channel");
    EXPECT_EQ(error_of(call("resources.close", { { "rid", "one" } })),
        "invalid args `rid` for command `resources.close`: invalid type: string \"one\", expected an integer");
#ifdef BUILT_WITHOUT_KEY
    // Built with an empty key setting: no key, no update.
    ::unsetenv("TALVORIN_UPDATER_PUBKEY");
    EXPECT_EQ(error_of(call("updater.check", { { "timeout", 5000 } })),
        "public key: no updater public key is configured, so no update can be verified");
#endif
}

TEST_F(UpdaterOps, RefusesTimeOutsOutOfRange)
{
    // 0 would be "no limit" to the HTTP client; a check must always end.
    for (auto const& [timeout, shown] : std::vector<std::pair<Json, std::string>> {
             { 0, "integer `0`" }, { -1, "integer `-1`" }, { 600001, "integer `600001`" },
             { 2.5, "floating point `2.5`" }, { 1e300, "floating point `1e+300`" } }) {
        // 0 and 600001 lie just outside the range 1 to 600000; 2.5 must not be rounded, and 1e300
        // fits no 64-bit integer, so it has to be refused rather than converted.
        EXPECT_EQ(error_of(call("updater.check", { { "timeout", timeout } })),
            "invalid args `timeout` for command `updater.check`: invalid value: " + shown
                + ", expected an integer from 1 to 600000");
    }
    // This is 2^64 - 1, which would turn into -1 in a signed 64-bit integer. The limit in the
    // message is 2^53 - 1, up to which a double holds every integer exactly.
    EXPECT_EQ(error_of(call("resources.close", { { "rid", 18446744073709551615ull } })),
        "invalid args `rid` for command `resources.close`: invalid value: integer `18446744073709551615`, expected an "
        "integer from 0 to 9007199254740991");
    auto check = call("updater.check", { { "timeout", 1000 } });
    EXPECT_TRUE(check.outcome && check.outcome->ok()) << error_of(check);
}

// Only settings are read, so nothing needs to listen on the address. The environment counts at the
// time of each call: the same functions give other results after unsetenv.
TEST(UpdaterSettings, EnvironmentOverridesTheUpdateBaseAndKey)
{
    TempDir dir;
    auto key_file = dir.path() / "key.pub";
    write_file(key_file, "untrusted comment: minisign public key\nRWQ=\n");
    ::setenv("TALVORIN_UPDATE_BASE", "http://127.0.0.1:9/update/viewer-cn//", 1);
    ::setenv("TALVORIN_UPDATER_PUBKEY", key_file.c_str(), 1);
    EXPECT_EQ(talvorin::updater::update_base_override(), "http://127.0.0.1:9/update/viewer-cn");
    auto settings = talvorin::updater::built_in_settings();
    EXPECT_EQ(settings.endpoint, "http://127.0.0.1:9/update/viewer-cn/manifest.json");
    EXPECT_EQ(settings.public_key, base64(read_file(key_file))); // a path names the key file
    EXPECT_EQ(settings.current_version, "0.1.2");
    EXPECT_TRUE(settings.insecure_transport_permitted);
    ::unsetenv("TALVORIN_UPDATE_BASE");
    EXPECT_EQ(talvorin::updater::update_base_override(), std::nullopt);
    EXPECT_NE(talvorin::updater::built_in_settings().endpoint, settings.endpoint); // back to the built-in base
}
