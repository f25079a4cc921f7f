// speech.speak and speech.check: Mandarin speech for the goal alerts on a
// worker thread of its own, so speaking (or an audio output that is slow to
// fail) never holds up the windows or the bridge's other work.

#include "args.h"
#include "main_context.h"
#include "platform_op.h"
#include "speech.h"
#include "speech_ops.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace talvorin {

namespace {

constexpr std::size_t kMaxText = 500; // characters of UTF-8, far above any goal text
constexpr std::size_t kMaxWaiting = 3;

struct Job {
    std::string text; // empty: only check that speaking works
    int words_per_minute;
    Reply reply;
};

// One thread for the life of the process; espeak-ng may only be used from it.
class Speaker {
public:
    static Speaker& instance()
    {
        static Speaker* speaker = new Speaker; // never destroyed: the thread may be inside espeak-ng at exit
        return *speaker;
    }

    void give(Job job)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_jobs.size() < kMaxWaiting) {
                m_jobs.push_back(std::move(job));
                m_wake.notify_one();
                return;
            }
        }
        job.reply(Error { "speech: busy: " + std::to_string(kMaxWaiting) + " texts are waiting to be spoken" });
    }

private:
    Speaker()
    {
        std::thread([this] { work(); }).detach();
    }

    void work()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_jobs.empty(); });
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            Status outcome = job.text.empty() ? speech::check_output() : speech::speak(job.text, job.words_per_minute);
            post_to_main([reply = std::move(job.reply), outcome = std::move(outcome)] {
                if (outcome)
                    reply(Json { { "spoken", true } });
                else
                    reply(outcome.error());
            });
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
};

}

std::vector<PlatformOp> speech_operations()
{
    std::vector<PlatformOp> ops;
    ops.push_back({ "speech.speak", [](OpContext const&, Json const& args, Reply reply) {
                       auto text = required_text(args, "speech.speak", "text");
                       if (!text)
                           return reply(text.error());
                       if (text->empty() || text->size() > kMaxText)
                           return reply(invalid_args("speech.speak", "text", "expected 1 to 500 bytes of text"));
                       double rate = 1;
                       if (args.contains("rate") && !args.at("rate").is_null()) {
                           auto const& value = args.at("rate");
                           if (!value.is_number() || !(value.get<double>() >= 0.1 && value.get<double>() <= 10))
                               return reply(invalid_args("speech.speak", "rate", "expected a number from 0.1 to 10"));
                           rate = value.get<double>();
                       }
                       Speaker::instance().give({ *text, speech::words_per_minute(rate), std::move(reply) });
                   } });
    ops.push_back({ "speech.check", [](OpContext const&, Json const&, Reply reply) {
                       Speaker::instance().give({ {}, speech::words_per_minute(1), std::move(reply) });
                   } });
    return ops;
}

}
