#pragma once

#include <cstddef>

namespace sim::names {

// Fixed vocabularies of the simulated football world. Team names are made up
// from a city and a club word, so no real club is imitated.
struct Pair {
    char const* en;
    char const* zh; // nullptr: the service has no Chinese name for it
};

struct LeagueName {
    char const* en;
    char const* zh; // nullptr: null in the data; "": an empty text
    bool lottery;
};

extern LeagueName const kLeagues[];
extern size_t const kLeagueCount;
extern Pair const kCities[];
extern size_t const kCityCount;
extern Pair const kClubWords[];
extern size_t const kClubWordCount;
extern char const* const kSurnames[];
extern size_t const kSurnameCount;
extern char const* const kGivenNames[];
extern size_t const kGivenNameCount;

}
