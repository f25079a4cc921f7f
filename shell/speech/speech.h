#pragma once

#include "result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace talvorin::speech {

// Mandarin speech with espeak-ng, for the goal alerts when the web view offers
// no Chinese voice. espeak-ng keeps global state: every call below must come
// from one thread (the speech worker in the app, the test's own thread).

inline constexpr char kVoice[] = "cmn";

// espeak-ng's words per minute for a Web Speech rate (1 is the normal pace),
// kept within what espeak-ng accepts.
int words_per_minute(double rate);

struct Samples {
    int rate { 0 }; // per second, 16-bit mono
    std::vector<std::int16_t> data;
};

// Synthesises the text into samples; needs no audio device.
Result<Samples> synthesise(std::string const& text, int words_per_minute);

// Speaks the text on the default audio output and returns once it has been
// played. Fails with a description when there is no audio output.
Status speak(std::string const& text, int words_per_minute);

// Whether speaking works here: speaks a pause, which opens the audio output.
Status check_output();

}
