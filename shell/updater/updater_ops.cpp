// The updater's platform operations: updater.check, updater.download_and_install
// and resources.close. Network work goes through the shared HTTP client; the
// installation (verify, unpack, swap) runs on a worker thread so the window
// stays responsive. Handlers and completions run on the main thread.
#include "args.h"
#include "http_client.h"
#include "minisign.h"
#include "platform_op.h"
#include "settings.h"
#include "update.h"

#include <glib.h>
#include <map>
#include <thread>

namespace talvorin {

namespace {

    using namespace talvorin::updater;

    constexpr std::uint64_t kMaxManifestBytes = 1 << 20;
    constexpr std::uint64_t kMaxArchiveBytes = 512ull << 20;
    constexpr long kDownloadTimeoutMs = 30 * 60 * 1000;
    constexpr std::size_t kMaxPendingUpdates = 16;

    // Updates found by a check, by handle; touched on the main thread only.
    struct Pending {
        std::map<std::int64_t, Release> updates;
        std::int64_t next_rid { 1 };
        bool installing { false };
    };

    Pending& pending()
    {
        static Pending state;
        return state;
    }

    Result<std::int64_t> rid_argument(Json const& args, std::string_view command)
    {
        if (!args.is_object() || !args.contains("rid"))
            return Error { "command " + std::string(command) + " missing required key rid" };
        auto const& rid = args.at("rid");
        if (!rid.is_number_integer())
            return invalid_args(command, "rid", "invalid type: " + json_type_name(rid) + ", expected an integer");
        return rid.get<std::int64_t>();
    }

    Error unknown_handle(std::int64_t rid) { return Error { "resource id " + std::to_string(rid) + " is invalid" }; }

    Error http_failure(net::HttpFailure const& failure)
    {
        return make_error(failure.stage == net::FailureStage::Request ? "request" : "read body", failure.description);
    }

    bool success_status(long status) { return status >= 200 && status < 300; }

    void check(OpContext const&, Json const& args, Reply reply)
    {
        constexpr std::string_view kName = "updater.check";
        std::optional<long> timeout;
        if (args.is_object() && args.contains("timeout") && !args.at("timeout").is_null()) {
            auto const& value = args.at("timeout");
            if (!value.is_number() || value.get<double>() < 0)
                return reply(invalid_args(
                    kName, "timeout", "invalid type: " + json_type_name(value) + ", expected milliseconds"));
            timeout = static_cast<long>(value.get<double>());
        }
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
        net::HttpClient::shared().perform(std::move(request), [reply, settings](net::HttpOutcome outcome) {
            if (auto* failure = std::get_if<net::HttpFailure>(&outcome))
                return reply(http_failure(*failure));
            auto const& response = std::get<net::HttpResponse>(outcome);
            if (response.status == 204)
                return reply(Json(nullptr));
            if (!success_status(response.status))
                return reply(make_error(
                    "check", "the update server answered with HTTP status " + std::to_string(response.status)));
            auto release = evaluate_manifest(response.body, settings);
            if (!release)
                return reply(release.error());
            if (!release.value())
                return reply(Json(nullptr));
            auto& state = pending();
            auto rid = state.next_rid++;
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

    // Hands an installation's outcome back to the main thread.
    struct InstallDone {
        Reply reply;
        Result<Json> result;
    };

    void finish_on_main_thread(Reply reply, Result<Json> result)
    {
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* done = static_cast<InstallDone*>(data);
                pending().installing = false;
                done->reply(std::move(done->result));
                return G_SOURCE_REMOVE;
            },
            new InstallDone { std::move(reply), std::move(result) },
            [](gpointer data) { delete static_cast<InstallDone*>(data); });
    }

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

        // Refuse an installation that cannot be updated before downloading anything.
        auto installation = current_installation();
        if (!installation)
            return reply(installation.error());
        if (auto ok = check_updatable(installation.value()); !ok)
            return reply(ok.error());
        auto settings = built_in_settings();
        if (auto key = decode_public_key(settings.public_key); !key)
            return reply(make_error("public key", key.error().message));

        Release release = it->second;
        auto emit = [emit_to_caller = context.emit_to_caller, channel = channel.value()](Json payload) {
            if (emit_to_caller)
                emit_to_caller(channel, payload);
        };

        net::HttpRequest request;
        request.url = release.url;
        request.max_body_bytes = kMaxArchiveBytes;
        request.timeout_ms = kDownloadTimeoutMs;
        request.on_start = [emit](std::optional<std::uint64_t> length) {
            emit({ { "event", "Started" },
                { "data", { { "contentLength", length ? Json(*length) : Json(nullptr) } } } });
        };
        request.on_chunk = [emit](std::size_t length) {
            emit({ { "event", "Progress" }, { "data", { { "chunkLength", length } } } });
        };

        state.installing = true;
        net::HttpClient::shared().perform(std::move(request),
            [reply, emit, release, settings, installation = installation.value()](net::HttpOutcome outcome) mutable {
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
                if (auto length = response.header("Content-Length"); length && !response.header("Content-Encoding")) {
                    if (*length != std::to_string(response.body.size()))
                        return fail(make_error("download",
                            "the archive is truncated (" + std::to_string(response.body.size()) + " of " + *length
                                + " bytes)"));
                }
                emit({ { "event", "Finished" } });
                std::thread([reply, release = std::move(release), settings = std::move(settings),
                                installation = std::move(installation), archive = std::move(response.body)]() mutable {
                    auto installed = install_release(release, settings, archive, installation);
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
        if (pending().updates.erase(rid.value()) == 0)
            return reply(unknown_handle(rid.value()));
        reply(Json(nullptr));
    }

}

std::vector<PlatformOp> updater_operations()
{
    return {
        { "updater.check", check },
        { "updater.download_and_install", download_and_install },
        { "resources.close", close_resource },
    };
}

}
