#include "excel/threads/work_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tq {

namespace {

// One RunTasks call: its tasks are claimed by number.
struct Job {
    size_t count;
    const std::function<void(size_t)>* task;
    std::atomic<size_t> next{0};
    int wanted;    // pool threads still to join in
    int users = 0; // pool threads inside the job (guarded by the pool's lock)

    // Runs tasks until none is left to claim.
    void Work() {
        for (size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
             i = next.fetch_add(1, std::memory_order_relaxed))
            (*task)(i);
    }
};

class Pool {
public:
    static Pool& Instance() {
        // Never destroyed: its threads wait for work until the process ends,
        // and no static destructor may race with a host's last import.
        static Pool* pool = new Pool;
        return *pool;
    }

    void Run(Job& job) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            Grow(job.wanted);
            m_jobs.push_back(&job);
        }
        m_wake.notify_all();
        job.Work();
        // No pool thread may take up the job once it is withdrawn; those
        // inside it finish the task they hold.
        std::unique_lock<std::mutex> hold(m_lock);
        m_jobs.erase(std::remove(m_jobs.begin(), m_jobs.end(), &job), m_jobs.end());
        m_left.wait(hold, [&] { return job.users == 0; });
    }

private:
    static constexpr int kMaxThreads = 63;

    void Grow(int wanted) {
        const size_t target = static_cast<size_t>(std::min(wanted, kMaxThreads));
        while (m_threads < target) {
            try {
                std::thread([this] { Serve(); }).detach();
            } catch (...) {
                return;  // fewer helpers: the calling thread does the rest
            }
            ++m_threads;
        }
    }

    void Serve() {
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            m_wake.wait(hold, [&] { return !m_jobs.empty(); });
            Job* job = m_jobs.front();
            if (--job->wanted <= 0) m_jobs.pop_front();  // enough helpers have joined
            ++job->users;
            hold.unlock();
            job->Work();
            hold.lock();
            if (--job->users == 0) m_left.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;  // a job was posted
    std::condition_variable m_left;  // a pool thread left a job
    std::deque<Job*> m_jobs;
    size_t m_threads = 0;
};

}  // namespace

void RunTasks(size_t count, int helpers, const std::function<void(size_t)>& task) {
    if (count == 0) return;
    Job job;
    job.count = count;
    job.task = &task;
    job.wanted = static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(helpers, 0)), count - 1));
    if (job.wanted == 0) {
        job.Work();
        return;
    }
    Pool::Instance().Run(job);
}

}  // namespace tq
