/*
 * Checks the mapping from web speech rates to words per minute, and that synthesis yields audible
 * speech of plausible length that shortens at a faster rate. Only the sample path is exercised, so
 * no audio device is needed. When an environment variable names a file, the samples are also saved
 * as WAV for an outside measurement.
 */
#include "speech.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>

using namespace talvorin;

namespace {

// The board's spoken text for a home goal.
constexpr char kGoalText[] = "进球！主队 上海海港，比分 1 比 0";

struct RateCase {
    double rate;
    int words_per_minute;
};

class Rate : public testing::TestWithParam<RateCase> { };

TEST_P(Rate, MapsTheWebSpeechRateOntoEspeak)
{
    EXPECT_EQ(speech::words_per_minute(GetParam().rate), GetParam().words_per_minute) << GetParam().rate;
}

// With 175 as the normal pace, 10.0 would give 1750 and is cut to 450, while 0.1 is raised to 80.
// The last four rows are unusable rates that count as 1.
INSTANTIATE_TEST_SUITE_P(Table, Rate,
    testing::Values(RateCase { 1.0, 175 }, RateCase { 1.05, 184 }, RateCase { 2.0, 350 }, RateCase { 0.1, 80 },
        RateCase { 10.0, 450 }, RateCase { 0.0, 175 }, RateCase { -1.0, 175 }, RateCase { NAN, 175 },
        RateCase { INFINITY, 175 }));

void write_wav(std::string const& path, speech::Samples const& samples)
{
    // Writes the bytes in host order; WAV fields are little-endian, so this relies on a
    // little-endian machine.
    auto put32 = [](std::ofstream& out, std::uint32_t v) { out.write(reinterpret_cast<char const*>(&v), 4); };
    auto put16 = [](std::ofstream& out, std::uint16_t v) { out.write(reinterpret_cast<char const*>(&v), 2); };
    std::uint32_t bytes = std::uint32_t(samples.data.size() * 2);
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: a 44-byte header less 8 is 36, plus the
    // samples.
    put32(out, 36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 1); // mono
    put32(out, std::uint32_t(samples.rate));
    put32(out, std::uint32_t(samples.rate * 2));
    put16(out, 2);
    put16(out, 16);
    out.write("data", 4);
    put32(out, bytes);
    out.write(reinterpret_cast<char const*>(samples.data.data()), bytes);
}

TEST(Speech, SynthesisesTheGoalTextInMandarin)
{
    auto samples = speech::synthesise(kGoalText, speech::words_per_minute(1.05));
    ASSERT_TRUE(samples.ok()) << samples.error().message;
    ASSERT_GT(samples->rate, 0);
    double seconds = double(samples->data.size()) / samples->rate;
    // Sixteen syllables and two digits: well over a second of speech.
    EXPECT_GT(seconds, 1.5);
    EXPECT_LT(seconds, 15.0);
    // Root mean square of the samples: pure silence gives 0, however long it lasts.
    double sum = 0;
    for (auto v : samples->data)
        sum += double(v) * v;
    EXPECT_GT(std::sqrt(sum / double(samples->data.size())), 300.0) << "the synthesised speech is silent";
    // speech_audio (ctest) has sox measure the same speech from a file.
    if (char const* wav = std::getenv("TALVORIN_SPEECH_WAV"))
        write_wav(wav, *samples);
}

TEST(Speech, AFasterRateGivesShorterSpeech)
{
    auto normal = speech::synthesise(kGoalText, speech::words_per_minute(1));
    auto fast = speech::synthesise(kGoalText, speech::words_per_minute(2));
    ASSERT_TRUE(normal.ok() && fast.ok());
    // Double pace should come out near half the length; three quarters leaves a margin.
    EXPECT_LT(fast->data.size(), normal->data.size() * 3 / 4);
}

}
