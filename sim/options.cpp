/*
 * Turns the command line into an Options value, or the first error found. parse_options() walks
 * the arguments once; small helpers inside it fetch a flag's value, check it and write it to the
 * option, and the loop returns on a failed status. The rule that joins several flags is checked
 * after the loop, so flags may come in any order. When a flag repeats, the later value wins.
 */
#include "options.h"

#include <charconv>
#include <cmath>

namespace sim {

using talvorin::make_error;
using talvorin::Result;

namespace {

// Accepts text that is a number from start to end. std::from_chars stops at the first character
// that does not fit, so 12x fails on the end test, while a leading space or plus sign, or a value
// too large for T, fails outright.
template<typename T>
bool parse_number(std::string const& text, T& out)
{
    if (text.empty())
        return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc {} && end == text.data() + text.size();
}

}

// The defaults and ranges quoted here are plain text; change them together with Options and the
// limits in parse_options().
std::string usage()
{
    return "usage: talvorin-sim [options]\n"
           "  --port N            listen on 127.0.0.1:N (0 picks a free port; default 8787)\n"
           "  --seed N            seed of the simulated day (default 20261214)\n"
           "  --speed X           simulated seconds per real second (default 1)\n"
           "  --matches N         matches in the day, 10-5000 (default 400)\n"
           "  --controls          enable the test controls under /__control/\n"
           "  --token-ttl S       access-token lifetime in seconds (default 3600)\n"
           "  --refresh-ttl S     refresh-token lifetime in seconds (default 604800)\n"
           "  --update-dir DIR    directory of release archives (.tar.gz)\n"
           "  --update-key FILE   minisign secret key that signs published releases\n"
           "  --update-version V  publish version V of the newest archive at start\n"
           "  --update-notes TEXT release notes of that version\n"
           "  --min-version V     minVersion of policy.json (default 0.1.0)\n"
           "  --pay-base URL      prefix of payment page addresses\n"
           "  --auto-pay S        payments and recharges count as paid S seconds after creation\n"
           "  --checkout          serve a checkout page on loopback (/checkout/NO, a click pays);\n"
           "                      payment addresses point at it instead of --pay-base\n"
           "  --demo-password P   password of the demo account \"demo\" (default demo1234)\n"
           "  --data-dir DIR      keep accounts, wallets and orders in DIR across runs\n"
           "  --chaos SEED        damage every API reply's data and every feed frame, reproducibly\n"
           "                      from SEED (sign-in, errors and the controls stay intact)\n";
}

Result<Options> parse_options(std::vector<std::string> const& args)
{
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        auto const& flag = args[i];
        // Moves i onto the value, so the loop does not read it as a flag. Whatever follows is
        // taken, even if it looks like an option, so call this once per flag.
        auto value = [&]() -> Result<std::string> {
            if (i + 1 >= args.size())
                return make_error(flag, "missing value");
            return args[++i];
        };
        // T must come out the same from out, lo and hi, hence the uint64_t { 0 } and int64_t { 1 }
        // at the calls. out may be left holding a rejected number, but the error then discards the
        // whole Options.
        auto number = [&]<typename T>(T& out, T lo, T hi) -> talvorin::Status {
            auto text = value();
            if (!text)
                return text.error();
            if (!parse_number(*text, out) || out < lo || out > hi)
                return make_error(flag, "expected a number from " + std::to_string(lo) + " to " + std::to_string(hi)
                        + ", got \"" + *text + "\"");
            return talvorin::ok_status();
        };
        auto text = [&](std::string& out) -> talvorin::Status {
            auto v = value();
            if (!v)
                return v.error();
            if (v->empty())
                return make_error(flag, "empty value");
            out = *v;
            return talvorin::ok_status();
        };
        talvorin::Status status = talvorin::ok_status();
        if (flag == "--help" || flag == "-h") {
            // Parsing goes on after --help, so a bad flag later on still gives an error.
            o.help = true;
        } else if (flag == "--controls") {
            o.controls = true;
        } else if (flag == "--checkout") {
            o.checkout = true;
        } else if (flag == "--port") {
            status = number(o.port, 0, 65535);
        } else if (flag == "--seed") {
            status = number(o.seed, uint64_t { 0 }, UINT64_MAX);
        } else if (flag == "--speed") {
            auto v = value();
            if (!v)
                return v.error();
            char* end = nullptr;
            double speed = std::strtod(v->c_str(), &end);
            // strtod accepts forms such as 1e3 but also nan and inf, which isfinite() rejects;
            // *end catches trailing text as in 2x.
            if (v->empty() || *end != '\0' || !std::isfinite(speed) || speed <= 0 || speed > 10000)
                return make_error(flag, "expected a number above 0 and at most 10000, got \"" + *v + "\"");
            o.speed = speed;
        } else if (flag == "--matches") {
            status = number(o.matches, 10, 5000);
        } else if (flag == "--token-ttl") {
            // The upper limit is 365 days, 31536000 seconds.
            status = number(o.token_ttl_s, int64_t { 1 }, int64_t { 365 * 24 * 3600 });
        } else if (flag == "--refresh-ttl") {
            status = number(o.refresh_ttl_s, int64_t { 1 }, int64_t { 365 * 24 * 3600 });
        } else if (flag == "--auto-pay") {
            status = number(o.auto_pay_s, int64_t { 0 }, int64_t { 24 * 3600 });
        } else if (flag == "--update-dir") {
            status = text(o.update_dir);
        } else if (flag == "--update-key") {
            status = text(o.update_key);
        } else if (flag == "--update-version") {
            status = text(o.update_version);
        } else if (flag == "--update-notes") {
            status = text(o.update_notes);
        } else if (flag == "--min-version") {
            status = text(o.min_version);
        } else if (flag == "--pay-base") {
            status = text(o.pay_base);
        } else if (flag == "--demo-password") {
            status = text(o.demo_password);
            // Testing status first lets a missing or empty value report its own error. The length
            // is counted in bytes.
            if (status && o.demo_password.size() < 6)
                return make_error(flag, "at least 6 characters");
        } else if (flag == "--data-dir") {
            status = text(o.data_dir);
        } else if (flag == "--chaos") {
            uint64_t seed = 0;
            status = number(seed, uint64_t { 0 }, UINT64_MAX);
            // A failed parse reaches this line too, but the status check below returns before o is
            // used.
            o.chaos_seed = seed;
        } else {
            return make_error(flag, "unknown option (see --help)");
        }
        if (!status)
            return status.error();
    }
    if (!o.update_version.empty() && (o.update_key.empty() || o.update_dir.empty()))
        return make_error("--update-version", "needs --update-key and --update-dir");
    return o;
}

}
