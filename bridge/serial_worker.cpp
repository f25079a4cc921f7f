/*
 * Keeps one current worker thread draining a queue of jobs, and lets the main thread give up on a
 * job without waiting for it. run_in_order arms a timer and queues the job; then the worker posts
 * the outcome back to the main thread, or the timer abandons the job. Both ways meet in deliver,
 * where the first to arrive wins. A generation number tells a thread that was given up on that
 * another has taken its place.
 */
#include "serial_worker.h"

#include "main_context.h"

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace talvorin {

namespace {

    struct Job {
        std::function<Result<Json>()> work;
        Error timeout_error;
        std::atomic<bool> abandoned { false };
        // Main thread only. The reply may hold page objects, so every last
        // reference to a job is dropped on the main thread.
        Reply reply;
        guint timer { 0 };
        bool replied { false };
    };

    // Main thread.
    void deliver(Job& job, Result<Json> outcome)
    {
        if (job.replied)
            return;
        // Set before the reply runs, so that the late outcome of a timed-out job, or a timeout
        // that follows an abandoned wait, ends at the check above.
        job.replied = true;
        if (job.timer) {
            g_source_remove(job.timer);
            job.timer = 0;
        }
        job.reply(std::move(outcome));
    }

    void release_on_main(std::shared_ptr<Job> job)
    {
        // The body is empty because the capture is the point: the job is kept alive until the
        // posted closure is destroyed.
        post_to_main([job = std::move(job)] {});
    }

    class SerialWorker {
    public:
        SerialWorker() { start_thread(); }

        void push(std::shared_ptr<Job> job)
        {
            {
                std::lock_guard lock(m_mutex);
                m_jobs.push_back(std::move(job));
            }
            m_ready.notify_all();
        }

        // Main thread, when `job` ran out of time.
        void abandon(std::shared_ptr<Job> const& job)
        {
            // Set before the lock is taken, so a job still in the queue is skipped when its turn
            // comes. If the worker got past that check first, it made the job m_running under the
            // same lock, and the test below finds it.
            job->abandoned = true;
            deliver(*job, job->timeout_error);
            std::lock_guard lock(m_mutex);
            if (m_running == job) {
                m_running.reset();
                ++m_generation;
                start_thread();
                m_ready.notify_all();
            }
        }

    private:
        // Called with m_mutex held, or before any thread runs.
        void start_thread()
        {
            std::uint64_t generation = m_generation;
            std::thread([this, generation] { run(generation); }).detach();
        }

        void run(std::uint64_t generation)
        {
            while (true) {
                std::shared_ptr<Job> job;
                {
                    std::unique_lock lock(m_mutex);
                    m_ready.wait(lock, [&] { return m_generation != generation || !m_jobs.empty(); });
                    if (m_generation != generation)
                        return;
                    job = std::move(m_jobs.front());
                    m_jobs.pop_front();
                    if (job->abandoned) {
                        release_on_main(std::move(job));
                        continue;
                    }
                    m_running = job;
                }
                // No lock is held here, so push and abandon do not wait for blocking work.
                auto outcome = std::make_shared<Result<Json>>(perform(*job));
                bool retired;
                {
                    std::lock_guard lock(m_mutex);
                    // A thread stuck in generation 0 comes back to find 1: it must leave m_running
                    // alone, which may now name its successor's job, and end after posting.
                    retired = m_generation != generation;
                    if (!retired)
                        m_running.reset();
                }
                post_to_main([job = std::move(job), outcome] { deliver(*job, std::move(*outcome)); });
                if (retired)
                    return;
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
        std::deque<std::shared_ptr<Job>> m_jobs;
        std::shared_ptr<Job> m_running;
        std::uint64_t m_generation { 0 };
    };

    SerialWorker& worker()
    {
        // Never destroyed: a thread may still be inside a job when the process
        // exits.
        static auto* instance = new SerialWorker();
        return *instance;
    }

}

void run_in_order(std::function<Result<Json>()> work, Reply reply, std::chrono::milliseconds limit, Error timeout_error)
{
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    job->timeout_error = std::move(timeout_error);
    job->reply = std::move(reply);
    job->timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()),
        [](gpointer data) -> gboolean {
            auto& job = *static_cast<std::shared_ptr<Job>*>(data);
            // This source is already being dispatched and ends through its return value, so
            // deliver must not find an id to remove.
            job->timer = 0;
            worker().abandon(job);
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Job>(job), [](gpointer data) { delete static_cast<std::shared_ptr<Job>*>(data); });
    worker().push(std::move(job));
}

}
