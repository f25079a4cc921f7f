// The shell's half of delivering the board's once-a-second "live://tick" (600
// matches, about 235 kB) to the widget window: the bridge message read and
// checked as the shell reads it, and the script every listening web view
// evaluates. See run.sh for the page's half and for instruction counts.
//
//   build/bench/events/emit_bench                       Google Benchmark timings
//   build/bench/events/emit_bench --calls N             N deliveries, nothing else (for callgrind)
//   build/bench/events/emit_bench --write-page-files DIR
//       DIR/bridge.js (the widget's bridge script) and DIR/tick.js (the delivery
//       script of the tick), for the page's half in JavaScriptCore
#include "tick_message.h"

#include "args.h"
#include "bridge_message.h"
#include "bridge_script.h"
#include "event_delivery.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

using namespace talvorin;

constexpr std::size_t kMatches = 600;
std::string const kToken(32, 'a');

std::string const& message()
{
    static std::string const text = bench::tick_message(kMatches, kToken);
    return text;
}

// One event.emit from "main" as the shell handles it after the sender check.
// Kept out of line so callgrind can count it alone.
[[gnu::noinline]] std::string deliver_tick(std::string_view text)
{
    auto call = read_bridge_message(text);
    if (!call)
        std::abort();
    auto event = required_text(call->args, "event.emit", "event");
    if (!event)
        std::abort();
    return delivery_script("main", *event, call->payload.value_or("null"));
}

void BM_DeliverTick(benchmark::State& state)
{
    std::string const& text = message();
    for (auto _ : state)
        benchmark::DoNotOptimize(deliver_tick(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["message_bytes"] = static_cast<double>(text.size());
}

BENCHMARK(BM_DeliverTick)->Unit(benchmark::kMillisecond);

bool write_file(std::string const& path, std::string const& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out);
}

}

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--calls") == 0) {
        std::string const& text = message();
        std::size_t written = 0;
        for (int i = std::atoi(argv[2]); i > 0; --i)
            written += deliver_tick(text).size();
        return written > 0 ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "--write-page-files") == 0) {
        std::string dir = argv[2];
        bool ok = write_file(dir + "/bridge.js", bridge_script("widget", kToken))
            && write_file(dir + "/tick.js", deliver_tick(message()));
        if (!ok)
            std::fprintf(stderr, "emit_bench: cannot write into %s\n", dir.c_str());
        return ok ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
