// The updater's platform operations: updater.check, updater.download_and_install
// and resources.close. Network work goes through the shared HTTP client; the
// installation (verify, unpack, swap) runs on a worker thread so the window
// stays responsive. Handlers and completions run on the main thread.
#include "args.h"
#include "http_client.h"
#include "minisign.h"
#include "number_args.h"
#include "platform_op.h"
#include "progress_throttle.h"
#include "settings.h"
#include "update.h"

#include <glib.h>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <utility>

namespace talvorin {

namespace {

    using namespace talvorin::updater;

    // 1 MiB for the manifest and 512 MiB for the archive. Response bodies are held in memory, so
    // these limits also bound what one request can take up.
    constexpr std::uint64_t kMaxManifestBytes = 1 << 20;
    constexpr std::uint64_t kMaxArchiveBytes = 512ull << 20;
    // 1,800,000 ms, or 30 minutes, for the archive download; the page cannot change it.
    constexpr long kDownloadTimeoutMs = 30 * 60 * 1000;
    constexpr std::size_t kMaxPendingUpdates = 16;

    // Updates found by a check, by handle; touched on the main thread only.
    struct Pending {
        // Ordered by handle, and handles only grow, so begin() is the oldest update. When a 17th
        // is added, that one is dropped and its handle becomes invalid.
        std::map<std::int64_t, Release> updates;
        std::int64_t next_rid { 1 };
        // Covers the download and the installation together. Set just before the request starts,
        // and cleared on each failure path and in finish_on_main_thread; a path that ended without
        // clearing it would block updates until restart.
        bool installing { false };
    };

    // Created on first use and kept until the process exits. There is no lock, so the installation
    // thread must not call this.
    Pending& pending()
    {
        static Pending state;
        return state;
    }

    Result<std::int64_t> rid_argument(Json const& args, std::string_view command)
    {
        // Accepts 0 although handles start at 1; the lookup then reports it as an unknown handle.
        return required_whole_number(args, command, "rid", 0, kMaxSafeInteger);
    }

    Error unknown_handle(std::int64_t rid) { return Error { "resource id " + std::to_string(rid) + " is invalid" }; }

    // Labels the error by the stage reached: "request" for the request stage, "read body" for
    // anything later.
    Error http_failure(net::HttpFailure const& failure)
    {
        return make_error(failure.stage == net::FailureStage::Request ? "request" : "read body", failure.description);
    }

    bool success_status(long status) { return status >= 200 && status < 300; }

    // Asks the server for a manifest and replies exactly once: with an error, with null when there
    // is nothing to install, or with the update's details and a handle for download_and_install.
    // Settings problems are answered before any network traffic.
    void check(OpContext const&, Json const& args, Reply reply)
    {
        constexpr std::string_view kName = "updater.check";
        // 0 would mean "no limit" to libcurl: a check always ends.
        auto timeout_ms = optional_whole_number(args, kName, "timeout", 1, kMaxTimeoutMs);
        if (!timeout_ms)
            return reply(timeout_ms.error());
        // Left empty when the page gives no timeout, so the request carries none from here.
        std::optional<long> timeout;
        if (*timeout_ms)
            timeout = static_cast<long>(**timeout_ms);
        auto settings = built_in_settings();
        if (auto ok = check_transport(settings.endpoint, settings.insecure_transport_permitted); !ok)
            return reply(ok.error());
        // Without a usable key nothing could ever be installed: say so at once.
        if (auto key = decode_public_key(settings.public_key); !key)
            return reply(make_error("public key", key.error().message));

        net::HttpRequest request;
        request.url = settings.endpoint;
        request.headers.emplace_back("Accept", "application/json");
        request.max_body_bytes = kMaxManifestBytes;
        request.timeout_ms = timeout;
        // The callback may run after this function has returned, so it holds its own copies of
        // reply and settings.
        net::HttpClient::shared().perform(std::move(request), [reply, settings](net::HttpOutcome outcome) {
            if (auto* failure = std::get_if<net::HttpFailure>(&outcome))
                return reply(http_failure(*failure));
            auto const& response = std::get<net::HttpResponse>(outcome);
            // Must precede the general status test: 204 is also a success status, and its empty
            // body would otherwise be evaluated as a manifest.
            if (response.status == 204)
                return reply(Json(nullptr));
            if (!success_status(response.status))
                return reply(make_error(
                    "check", "the update server answered with HTTP status " + std::to_string(response.status)));
            auto release = evaluate_manifest(response.body, settings);
            if (!release)
                return reply(release.error());
            // A manifest can be valid and still offer nothing; that is the same null answer as a
            // 204, not an error.
            if (!release.value())
                return reply(Json(nullptr));
            auto& state = pending();
            auto rid = state.next_rid++;
            // Built before the release is moved into the map below, because it reads the version,
            // date and notes from it.
            Json info = {
                { "rid", rid },
                { "version", release.value()->version },
                { "currentVersion", settings.current_version },
                { "date", release.value()->pub_date ? Json(*release.value()->pub_date) : Json(nullptr) },
                { "body", release.value()->notes ? Json(*release.value()->notes) : Json(nullptr) },
            };
            state.updates.emplace(rid, std::move(*release.value()));
            // Handles the page never closed must not pile up.
            while (state.updates.size() > kMaxPendingUpdates)
                state.updates.erase(state.updates.begin());
            reply(std::move(info));
        });
    }

    // The page's download progress: at most one "Progress" event per throttle
    // interval; bytes held back go out when the interval has passed without a
    // new chunk, or before the download's outcome. Main thread only.
    class ProgressEvents : public std::enable_shared_from_this<ProgressEvents> {
    public:
        // Instances must be owned by a shared_ptr, since the timer setup takes a weak pointer to
        // the object.
        explicit ProgressEvents(std::function<void(Json)> emit)
            : m_emit(std::move(emit))
        {
        }
        ~ProgressEvents() { cancel_timer(); }
        ProgressEvents(ProgressEvents const&) = delete;
        ProgressEvents& operator=(ProgressEvents const&) = delete;

        void chunk(std::size_t length)
        {
            // The throttle either returns the bytes to report now or holds them back. After a
            // report nothing is waiting, so a running timer is dropped; for held bytes one timer
            // is started, and later chunks share it.
            if (auto bytes = m_throttle.add(length, ProgressThrottle::Clock::now())) {
                cancel_timer();
                report(*bytes);
            } else if (m_throttle.holds_bytes() && m_timer == 0) {
                auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(ProgressThrottle::kDefaultInterval);
                // The timer holds only a weak pointer, so it does not keep the object alive after
                // the download. The heap copy is freed by the destroy callback whether the timer
                // fires or is removed.
                m_timer = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(interval.count()), on_timer,
                    new std::weak_ptr<ProgressEvents>(weak_from_this()),
                    [](gpointer data) { delete static_cast<std::weak_ptr<ProgressEvents>*>(data); });
            }
        }

        // Reports what is held back; called before the download's outcome.
        void flush()
        {
            // Without this the timer could still fire after the outcome had been sent.
            cancel_timer();
            if (auto bytes = m_throttle.take(ProgressThrottle::Clock::now()))
                report(*bytes);
        }

    private:
        static gboolean on_timer(gpointer data)
        {
            if (auto self = static_cast<std::weak_ptr<ProgressEvents>*>(data)->lock()) {
                // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first;
                // cancel_timer would otherwise try to remove a source that no longer exists.
                self->m_timer = 0;
                if (auto bytes = self->m_throttle.take(ProgressThrottle::Clock::now()))
                    self->report(*bytes);
            }
            return G_SOURCE_REMOVE;
        }

        void cancel_timer()
        {
            // The id is reset in the same step, which makes repeated calls harmless. GLib never
            // hands out 0 as a source id, so 0 can stand for "no timer".
            if (m_timer != 0)
                g_source_remove(std::exchange(m_timer, 0));
        }

        void report(std::uint64_t bytes) { m_emit({ { "event", "Progress" }, { "data", { { "chunkLength", bytes } } } }); }

        std::function<void(Json)> m_emit;
        ProgressThrottle m_throttle;
        guint m_timer { 0 };
    };

    // Hands an installation's outcome back to the main thread.
    struct InstallDone {
        Reply reply;
        Result<Json> result;
    };

    // Called from the installation thread. While the main loop runs, the main thread owns the
    // default context, so the callback is queued there; that keeps pending() and the reply on one
    // thread. The heap-allocated InstallDone is deleted by the destroy callback after use.
    void finish_on_main_thread(Reply reply, Result<Json> result)
    {
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* done = static_cast<InstallDone*>(data);
                // Cleared before replying, so a page that starts another installation from the
                // reply is not refused.
                pending().installing = false;
                done->reply(std::move(done->result));
                return G_SOURCE_REMOVE;
            },
            new InstallDone { std::move(reply), std::move(result) },
            [](gpointer data) { delete static_cast<InstallDone*>(data); });
    }

    // Runs cheap checks first, then downloads on the shared client, then installs on a worker
    // thread. The page gets progress through its channel and the final outcome through reply. The
    // early returns all come before `installing` is set and so need not clear it.
    void download_and_install(OpContext const& context, Json const& args, Reply reply)
    {
        constexpr std::string_view kName = "updater.download_and_install";
        auto rid = rid_argument(args, kName);
        if (!rid)
            return reply(rid.error());
        auto channel = required_text(args, kName, "channel");
        if (!channel)
            return reply(channel.error());
        auto& state = pending();
        auto it = state.updates.find(rid.value());
        if (it == state.updates.end())
            return reply(unknown_handle(rid.value()));
        if (state.installing)
            return reply(Error { "install: an update is already being downloaded or installed" });

        // A system package's files belong to the package manager, which updates them.
        if (std::string_view(TALVORIN_PACKAGE_KIND) == "deb")
            return reply(Error { "install: this installation is updated by the system's package manager" });
        // Refuse an installation that cannot be updated before downloading anything.
        auto installation = current_installation();
        if (!installation)
            return reply(installation.error());
        if (auto ok = check_updatable(installation.value()); !ok)
            return reply(ok.error());
        // Built again rather than kept from the check. An undecodable key would make
        // verify_download fail anyway, so it is refused before up to 512 MiB are fetched.
        auto settings = built_in_settings();
        if (auto key = decode_public_key(settings.public_key); !key)
            return reply(make_error("public key", key.error().message));

        // A copy, because the page may close the handle, or newer checks may push it out, while
        // the download runs. The entry itself stays in the map, so a failed attempt can be
        // repeated with the same handle.
        Release release = it->second;
        auto emit = [emit_to_caller = context.emit_to_caller, channel = channel.value()](Json payload) {
            if (emit_to_caller)
                emit_to_caller(channel, payload);
        };

        net::HttpRequest request;
        request.url = release.url;
        request.max_body_bytes = kMaxArchiveBytes;
        request.timeout_ms = kDownloadTimeoutMs;
        // contentLength is null when the server does not announce a size, so the page must cope
        // without a total.
        request.on_start = [emit](std::optional<std::uint64_t> length) {
            emit({ { "event", "Started" },
                { "data", { { "contentLength", length ? Json(*length) : Json(nullptr) } } } });
        };
        // Shared by the chunk handler and the completion, which flushes the same throttle that the
        // chunks filled.
        auto progress = std::make_shared<ProgressEvents>(emit);
        request.on_chunk = [progress](std::size_t length) { progress->chunk(length); };

        // Set before perform, since the completion is what clears it.
        state.installing = true;
        net::HttpClient::shared().perform(std::move(request),
            [reply, emit, progress, release, settings, installation = installation.value()](
                net::HttpOutcome outcome) mutable {
                // Comes first, so the last "Progress" event precedes both "Finished" and any
                // error.
                progress->flush();
                // For failures before the thread starts; from then on finish_on_main_thread clears
                // the flag instead.
                auto fail = [&](Error error) {
                    pending().installing = false;
                    reply(std::move(error));
                };
                if (auto* failure = std::get_if<net::HttpFailure>(&outcome))
                    return fail(http_failure(*failure));
                auto& response = std::get<net::HttpResponse>(outcome);
                if (!success_status(response.status))
                    return fail(make_error(
                        "download", "the update server answered with HTTP status " + std::to_string(response.status)));
                // Skipped for encoded responses, where Content-Length counts the encoded bytes and
                // the body may be decoded. Otherwise a header of 1000 with 990 bytes received
                // gives "(990 of 1000 bytes)".
                if (auto length = response.header("Content-Length"); length && !response.header("Content-Encoding")) {
                    if (*length != std::to_string(response.body.size()))
                        return fail(make_error("download",
                            "the archive is truncated (" + std::to_string(response.body.size()) + " of " + *length
                                + " bytes)"));
                }
                // Means that the download is complete, not the installation; that result comes
                // with the reply.
                emit({ { "event", "Finished" } });
                // The thread is detached and outlives this callback, so it takes ownership of
                // everything it uses. The archive in particular must live in the closure, as
                // install_release only receives a view of it. The enclosing lambda is mutable so
                // that its captures can be moved out instead of copied.
                std::thread([reply, release = std::move(release), settings = std::move(settings),
                                installation = std::move(installation), archive = std::move(response.body)]() mutable {
                    auto installed = install_release(release, settings, archive, installation);
                    // Success is reported as null, failure as the error from verification or
                    // installation.
                    finish_on_main_thread(
                        std::move(reply), installed ? Result<Json>(Json(nullptr)) : Result<Json>(installed.error()));
                }).detach();
            });
    }

    void close_resource(OpContext const&, Json const& args, Reply reply)
    {
        auto rid = rid_argument(args, "resources.close");
        if (!rid)
            return reply(rid.error());
        // Closing a handle twice, or one already dropped for being oldest, is an error. A running
        // download keeps its own copy of the release and is not stopped.
        if (pending().updates.erase(rid.value()) == 0)
            return reply(unknown_handle(rid.value()));
        reply(Json(nullptr));
    }

}

// The handlers repeat these names when they read their arguments, so a renamed operation has to
// change in both places.
std::vector<PlatformOp> updater_operations()
{
    return {
        { "updater.check", check },
        { "updater.download_and_install", download_and_install },
        { "resources.close", close_resource },
    };
}

}
