#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "result.h"

namespace sim {

struct Options {
    int port = 8787;
    uint64_t seed = 20261214;
    double speed = 1.0;
    int matches = 400;
    bool controls = false;
    int64_t token_ttl_s = 3600;
    int64_t refresh_ttl_s = 7 * 24 * 3600;
    std::string update_dir;
    std::string update_key;
    std::string update_version; // publish this version at start
    std::string update_notes;
    std::string min_version = "0.1.0";
    std::string pay_base = "https://checkout.stripe.com/c/pay/";
    int64_t auto_pay_s = 0;
    bool checkout = false; // serve the sim's own checkout page; payment addresses point at it
    std::string demo_account = "demo";
    std::string demo_password = "demo1234";
    std::string data_dir;
    std::optional<uint64_t> chaos_seed; // damage every payload (robustness sweeps)
    bool help = false;
};

// Reads the command line; a bad flag or value is an error naming it.
talvorin::Result<Options> parse_options(std::vector<std::string> const& args);
std::string usage();

}
