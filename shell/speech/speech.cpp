/*
 * Turns text into Mandarin speech with espeak-ng, either as samples in memory or played on the
 * audio device. Both routes call prepare first, which loads the library, its data and the voice
 * and sets the pace; they then install the callback and hand the text to run, which waits for the
 * end. The bound functions, the initialised flag and the current mode are globals without a lock,
 * so calls must not overlap.
 */
#include "speech.h"

#include "shared_library.h"

#include <espeak-ng/espeak_ng.h>

#include <algorithm>
#include <cmath>

namespace talvorin::speech {

namespace {

// None also marks an output that failed to open; it never equals a requested mode, so the next
// prepare tries again.
enum class Mode { None, Samples, Playback };

Mode g_mode = Mode::None;
bool g_initialised = false;

// espeak-ng, opened on the first goal spoken rather than at start: it brings
// PulseAudio and libsndfile with its codecs, which no window needs to appear.
struct Espeak {
    // A function added here also needs a bind in open_espeak, or its pointer stays null.
    decltype(&::espeak_ng_GetStatusCodeMessage) status_message;
    decltype(&::espeak_ng_InitializePath) initialize_path;
    decltype(&::espeak_ng_Initialize) initialize;
    decltype(&::espeak_ng_ClearErrorContext) clear_error_context;
    decltype(&::espeak_ng_InitializeOutput) initialize_output;
    decltype(&::espeak_ng_SetVoiceByName) set_voice_by_name;
    decltype(&::espeak_ng_SetParameter) set_parameter;
    decltype(&::espeak_ng_Synthesize) synthesize;
    decltype(&::espeak_ng_Synchronize) synchronize;
    decltype(&::espeak_ng_GetSampleRate) sample_rate;
    decltype(&::espeak_SetSynthCallback) set_synth_callback;
};

Espeak g_espeak {};

Status open_espeak()
{
    SharedLibrary library("libespeak-ng.so.1");
    // Bound into a local table first, so a failed attempt leaves g_espeak untouched. The pointers
    // are used long after this function returns, so the library must stay loaded beyond the local
    // object.
    Espeak espeak {};
    TALVORIN_BIND(library, espeak.status_message, espeak_ng_GetStatusCodeMessage);
    TALVORIN_BIND(library, espeak.initialize_path, espeak_ng_InitializePath);
    TALVORIN_BIND(library, espeak.initialize, espeak_ng_Initialize);
    TALVORIN_BIND(library, espeak.clear_error_context, espeak_ng_ClearErrorContext);
    TALVORIN_BIND(library, espeak.initialize_output, espeak_ng_InitializeOutput);
    TALVORIN_BIND(library, espeak.set_voice_by_name, espeak_ng_SetVoiceByName);
    TALVORIN_BIND(library, espeak.set_parameter, espeak_ng_SetParameter);
    TALVORIN_BIND(library, espeak.synthesize, espeak_ng_Synthesize);
    TALVORIN_BIND(library, espeak.synchronize, espeak_ng_Synchronize);
    TALVORIN_BIND(library, espeak.sample_rate, espeak_ng_GetSampleRate);
    TALVORIN_BIND(library, espeak.set_synth_callback, espeak_SetSynthCallback);
    if (auto bound = library.status(); !bound)
        return bound;
    g_espeak = espeak;
    return ok_status();
}

// Needs a bound g_espeak, which is why prepare reports a failed open with the loader's own
// message.
std::string describe(espeak_ng_STATUS status)
{
    char text[512] {};
    g_espeak.status_message(status, text, sizeof text);
    return text;
}

// Loads the data and the voice once, and switches the output when asked for another.
Status prepare(Mode mode, int words_per_minute)
{
    if (!g_initialised) {
        // Tried again on the next goal when it failed: nothing is half-opened.
        if (auto opened = open_espeak(); !opened)
            return Error { "speech: " + opened.error().message };
        g_espeak.initialize_path(nullptr);
        espeak_ng_ERROR_CONTEXT context = nullptr;
        espeak_ng_STATUS status = g_espeak.initialize(&context);
        if (context)
            g_espeak.clear_error_context(&context);
        if (status != ENS_OK)
            return Error { "speech: no speech data: " + describe(status) };
        g_initialised = true;
    }
    if (g_mode != mode) {
        auto output = mode == Mode::Playback
            ? espeak_ng_OUTPUT_MODE(ENOUTPUT_MODE_SYNCHRONOUS | ENOUTPUT_MODE_SPEAK_AUDIO)
            : ENOUTPUT_MODE_SYNCHRONOUS;
        // Cleared before the switch, so that a failed opening is not mistaken for the old output
        // on the next call.
        g_mode = Mode::None;
        if (espeak_ng_STATUS status = g_espeak.initialize_output(output, 0, nullptr); status != ENS_OK)
            return Error { "speech: no audio output: " + describe(status) };
        g_mode = mode;
        if (espeak_ng_STATUS status = g_espeak.set_voice_by_name(kVoice); status != ENS_OK)
            return Error { std::string("speech: no Mandarin voice (") + kVoice + "): " + describe(status) };
    }
    // Outside the mode check, because the pace may change from one text to the next.
    g_espeak.set_parameter(espeakRATE, words_per_minute, 0);
    return ok_status();
}

int collect(short* wave, int count, espeak_EVENT* events)
{
    // The wave is null once a text is finished. user_data is the pointer given to run: the Samples
    // in synthesise, null in speak.
    if (wave && count > 0 && events && events->user_data) {
        auto* samples = static_cast<Samples*>(events->user_data);
        samples->data.insert(samples->data.end(), wave, wave + count);
    }
    return 0; // go on
}

Status run(std::string const& text, void* user_data)
{
    // The size counts the terminating null.
    espeak_ng_STATUS status
        = g_espeak.synthesize(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, user_data);
    // Callbacks write into the caller's Samples, so run may not return before synthesis is over.
    if (status == ENS_OK)
        status = g_espeak.synchronize();
    if (status != ENS_OK)
        return Error { "speech: " + describe(status) };
    return ok_status();
}

}

int words_per_minute(double rate)
{
    if (!std::isfinite(rate) || rate <= 0)
        rate = 1;
    // With 175 as the normal pace and limits of 80 and 450, a rate of 2 gives 350, 0.1 rounds to
    // 18 and is raised to 80, and 10 gives 1750 and is cut to 450.
    long wpm = std::lround(espeakRATE_NORMAL * rate);
    return int(std::clamp<long>(wpm, espeakRATE_MINIMUM, espeakRATE_MAXIMUM));
}

Result<Samples> synthesise(std::string const& text, int words_per_minute)
{
    if (auto ready = prepare(Mode::Samples, words_per_minute); !ready)
        return ready.error();
    Samples samples;
    samples.rate = g_espeak.sample_rate();
    g_espeak.set_synth_callback(collect);
    if (auto done = run(text, &samples); !done)
        return done.error();
    return samples;
}

Status speak(std::string const& text, int words_per_minute)
{
    if (auto ready = prepare(Mode::Playback, words_per_minute); !ready)
        return ready;
    g_espeak.set_synth_callback(collect); // nothing to collect: the device plays it
    return run(text, nullptr);
}

Status check_output()
{
    return speak("\u3002", espeakRATE_NORMAL); // "。"
}

}
