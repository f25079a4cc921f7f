/*
 * Turns text into Mandarin speech through espeak-ng, either as samples in memory or straight to
 * the audio device. Both paths first go through prepare, which loads the library once, reopens the
 * output when the mode changes and sets the pace, and then through run, which blocks until
 * synthesis is done. The current mode and the loaded flag are globals without a lock, so calls
 * must not overlap.
 */
#include "speech.h"

#include <espeak-ng/espeak_ng.h>

#include <algorithm>
#include <cmath>

namespace talvorin::speech {

namespace {

enum class Mode { None, Samples, Playback };

Mode g_mode = Mode::None;
bool g_initialised = false;

std::string describe(espeak_ng_STATUS status)
{
    char text[512] {};
    espeak_ng_GetStatusCodeMessage(status, text, sizeof text);
    return text;
}

// Loads the data and the voice once, and switches the output when asked for another.
Status prepare(Mode mode, int words_per_minute)
{
    if (!g_initialised) {
        espeak_ng_InitializePath(nullptr);
        espeak_ng_ERROR_CONTEXT context = nullptr;
        espeak_ng_STATUS status = espeak_ng_Initialize(&context);
        if (context)
            espeak_ng_ClearErrorContext(&context);
        if (status != ENS_OK)
            return Error { "speech: no speech data: " + describe(status) };
        // Set only after success, so a failed load is tried again on the next call.
        g_initialised = true;
    }
    if (g_mode != mode) {
        auto output = mode == Mode::Playback
            ? espeak_ng_OUTPUT_MODE(ENOUTPUT_MODE_SYNCHRONOUS | ENOUTPUT_MODE_SPEAK_AUDIO)
            : ENOUTPUT_MODE_SYNCHRONOUS;
        // Cleared before the switch: if opening the output fails, no mode is recorded and the next
        // call opens it again instead of assuming it is ready.
        g_mode = Mode::None;
        if (espeak_ng_STATUS status = espeak_ng_InitializeOutput(output, 0, nullptr); status != ENS_OK)
            return Error { "speech: no audio output: " + describe(status) };
        g_mode = mode;
        if (espeak_ng_STATUS status = espeak_ng_SetVoiceByName(kVoice); status != ENS_OK)
            return Error { std::string("speech: no Mandarin voice (") + kVoice + "): " + describe(status) };
    }
    espeak_ng_SetParameter(espeakRATE, words_per_minute, 0);
    return ok_status();
}

int collect(short* wave, int count, espeak_EVENT* events)
{
    // The final callback carries a null wave. In playback user_data is null too, so nothing is
    // appended.
    if (wave && count > 0 && events && events->user_data) {
        auto* samples = static_cast<Samples*>(events->user_data);
        samples->data.insert(samples->data.end(), wave, wave + count);
    }
    return 0; // go on
}

Status run(std::string const& text, void* user_data)
{
    // The size counts the terminating null byte.
    espeak_ng_STATUS status = espeak_ng_Synthesize(
        text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, user_data);
    if (status == ENS_OK)
        status = espeak_ng_Synchronize();
    if (status != ENS_OK)
        return Error { "speech: " + describe(status) };
    return ok_status();
}

}

int words_per_minute(double rate)
{
    // NaN, infinities, zero and negatives fall back to the normal pace.
    if (!std::isfinite(rate) || rate <= 0)
        rate = 1;
    // Rounded first, then clamped: 1.05 gives 183.75, so 184; 0.1 gives 18, raised to the minimum
    // of 80.
    long wpm = std::lround(espeakRATE_NORMAL * rate);
    return int(std::clamp<long>(wpm, espeakRATE_MINIMUM, espeakRATE_MAXIMUM));
}

Result<Samples> synthesise(std::string const& text, int words_per_minute)
{
    if (auto ready = prepare(Mode::Samples, words_per_minute); !ready)
        return ready.error();
    Samples samples;
    samples.rate = espeak_ng_GetSampleRate();
    espeak_SetSynthCallback(collect);
    if (auto done = run(text, &samples); !done)
        return done.error();
    return samples;
}

Status speak(std::string const& text, int words_per_minute)
{
    if (auto ready = prepare(Mode::Playback, words_per_minute); !ready)
        return ready;
    espeak_SetSynthCallback(collect); // nothing to collect: the device plays it
    return run(text, nullptr);
}

Status check_output()
{
    return speak("\u3002", espeakRATE_NORMAL); // "。"
}

}
