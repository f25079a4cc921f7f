/*
 * Starts the simulation server from its command line. Options are parsed first, then the optional
 * signing key is loaded, the App is built, saved state is restored and an update is published if
 * one was asked for; the server runs last. A failure on the way prints one line to stderr and
 * exits with 2, or with 1 if libsodium cannot start.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sodium.h>

#include "app.h"
#include "options.h"
#include "persistence.h"
#include "server.h"

namespace {

int64_t wall_clock_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}

int main(int argc, char** argv)
{
    // This must come before the key is loaded, since that uses libsodium. A positive result means
    // it was already initialised, so just negative values are errors.
    if (sodium_init() < 0) {
        std::cerr << "talvorin-sim: libsodium failed to start\n";
        return 1;
    }
    auto options = sim::parse_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) {
        std::cerr << "talvorin-sim: " << options.error().message << "\n";
        return 2;
    }
    if (options->help) {
        std::cout << sim::usage();
        return 0;
    }
    std::optional<sim::MinisignKey> key;
    if (!options->update_key.empty()) {
        auto loaded = sim::MinisignKey::load(options->update_key);
        if (!loaded) {
            std::cerr << "talvorin-sim: " << loaded.error().message << "\n";
            return 2;
        }
        key = std::move(*loaded);
    }
    sim::App app(*options, std::move(key), wall_clock_ms);
    if (!options->data_dir.empty()) {
        auto saved = sim::read_state(options->data_dir);
        // There are three outcomes: a read error is passed on, an empty result counts as success
        // and starts fresh, and a saved state is handed to restore_state.
        auto restored = saved ? (*saved ? app.restore_state(**saved) : talvorin::ok_status()) : talvorin::Status(saved.error());
        if (!restored) {
            std::cerr << "talvorin-sim: " << restored.error().message << "\n";
            return 2;
        }
    }
    // Publishing follows the restore, so it acts on the restored App.
    if (!options->update_version.empty()) {
        auto published = app.updates().publish(
            options->update_version, options->update_notes, "", {}, wall_clock_ms());
        if (!published) {
            std::cerr << "talvorin-sim: " << published.error().message << "\n";
            return 2;
        }
    }
    // Ticks often enough that pushes flow evenly and a fast clock still moves
    // minute by minute.
    double tick = std::clamp(5.0 / options->speed, 0.05, 0.25);
    // At speed 50 the tick is 5 / 50 = 0.1; at speed 1 it is held to 0.25, and at speed 200 to
    // 0.05.
    return sim::run_server(app, options->port, tick, [&](int port) {
        // The port alone comes first: tools read it from the first line.
        std::printf("%d\n", port);
        std::printf("talvorin-sim: API http://127.0.0.1:%d/api/vuvidere  feed ws://127.0.0.1:%d/ws/feed\n", port, port);
        // The stock demo password is public (README); one chosen on the command
        // line is the user's own and is not echoed.
        bool stock = options->demo_password == sim::Options {}.demo_password;
        std::printf("talvorin-sim: demo account \"%s\", password %s\n", options->demo_account.c_str(),
            stock ? ("\"" + options->demo_password + "\"").c_str() : "as given by --demo-password");
        std::printf("talvorin-sim: seed %llu, %d matches, speed %g%s\n",
            static_cast<unsigned long long>(options->seed), options->matches, options->speed,
            options->controls ? ", controls on /__control/" : "");
        // Piped stdout is normally block buffered, so without the flush a waiting tool might not
        // see the port.
        std::fflush(stdout);
    });
}
