#include "serial_worker.h"

#include "main_context.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace talvorin {

namespace {

    struct Job {
        std::function<Result<Json>()> work;
        Reply reply;
    };

    class SerialWorker {
    public:
        SerialWorker()
        {
            std::thread([this] { run(); }).detach();
        }

        void push(std::unique_ptr<Job> job)
        {
            {
                std::lock_guard lock(m_mutex);
                m_jobs.push_back(std::move(job));
            }
            m_ready.notify_one();
        }

    private:
        void run()
        {
            while (true) {
                std::unique_ptr<Job> job;
                {
                    std::unique_lock lock(m_mutex);
                    m_ready.wait(lock, [this] { return !m_jobs.empty(); });
                    job = std::move(m_jobs.front());
                    m_jobs.pop_front();
                }
                auto outcome = std::make_shared<Result<Json>>(perform(*job));
                // The job (and its reply, which may hold page objects) is
                // released on the main thread.
                post_to_main([job = std::shared_ptr<Job>(std::move(job)), outcome] { job->reply(std::move(*outcome)); });
            }
        }

        static Result<Json> perform(Job& job)
        {
            try {
                return job.work();
            } catch (std::exception const& e) {
                return Error { e.what() };
            }
        }

        std::mutex m_mutex;
        std::condition_variable m_ready;
        std::deque<std::unique_ptr<Job>> m_jobs;
    };

}

void run_in_order(std::function<Result<Json>()> work, Reply reply)
{
    // Never destroyed: the thread may still be inside a job when the process
    // exits.
    static auto* worker = new SerialWorker();
    worker->push(std::make_unique<Job>(Job { std::move(work), std::move(reply) }));
}

}
