#include "excel/threads/work_pool.h"

#include <algorithm>
#include <thread>

namespace tq {

// The pool threads, and the one lock that guards them and every stream's
// queue: tasks are coarse (a batch, a stretch, a part of a sheet), so the
// lock is taken a few times a task and hardly ever waited for.
class WorkPool {
public:
    static WorkPool& Instance() {
        // Never destroyed: its threads wait for work until the process ends,
        // and no static destructor may race with a host's last import.
        static WorkPool* pool = new WorkPool;
        return *pool;
    }

    std::mutex& Lock() { return m_lock; }

    // With the lock held.
    int Threads(int helpers) {
        helpers = std::max(helpers, 0);
        Grow(helpers);
        return static_cast<int>(std::min(m_threads, static_cast<size_t>(helpers)));
    }

    // With the lock held: asks one more pool thread to visit `stream`. None
    // may come (none could be started, or all are busy elsewhere): the
    // stream's calling thread then runs its tasks.
    void Invite(WorkStream& stream) {
        Grow(stream.m_helpers);
        if (m_threads == 0) return;
        try {
            m_invites.push_back(&stream);
        } catch (...) {
            return;
        }
        ++stream.m_invited;
        m_wake.notify_one();
    }

    // With the lock held: no pool thread takes up an invitation of `stream`
    // any more.
    void Withdraw(WorkStream& stream) {
        m_invites.erase(std::remove(m_invites.begin(), m_invites.end(), &stream), m_invites.end());
        stream.m_invited = 0;
    }

private:
    static constexpr int kMaxThreads = 63;

    void Grow(int wanted) {
        const size_t target = static_cast<size_t>(std::min(wanted, kMaxThreads));
        while (m_threads < target) {
            try {
                std::thread([this] { Serve(); }).detach();
            } catch (...) {
                return;  // fewer helpers
            }
            ++m_threads;
        }
    }

    void Serve() {
        WorkStream::Hold hold(m_lock);
        for (;;) {
            m_wake.wait(hold, [&] { return !m_invites.empty(); });
            WorkStream& stream = *m_invites.front();
            m_invites.pop_front();
            --stream.m_invited;
            ++stream.m_inside;
            stream.Serve(hold);
            // Told with the lock held: once it is released the stream may go.
            if (--stream.m_inside == 0) stream.m_progress.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;  // an invitation was made
    std::deque<WorkStream*> m_invites;
    size_t m_threads = 0;
};

WorkStream::WorkStream(int helpers) : m_helpers(std::max(helpers, 0)) {}

WorkStream::~WorkStream() {
    WaitAll();
    WorkPool& pool = WorkPool::Instance();
    Hold hold(pool.Lock());
    pool.Withdraw(*this);
    m_progress.wait(hold, [&] { return m_inside == 0; });
}

uint64_t WorkStream::Post(Task task, Task then) {
    WorkPool& pool = WorkPool::Instance();
    Hold hold(pool.Lock());
    m_entries.push_back(Entry{std::move(task), std::move(then), false});
    const uint64_t n = m_posted++;
    const int coming = m_invited + m_inside;
    if (coming < m_helpers && static_cast<uint64_t>(m_invited) < m_posted - m_claimed) pool.Invite(*this);
    return n;
}

bool WorkStream::Done(uint64_t n) const {
    Hold hold(WorkPool::Instance().Lock());
    return n < m_done;
}

void WorkStream::WaitFor(uint64_t n, Help help) {
    Hold hold(WorkPool::Instance().Lock());
    if (m_posted == 0) return;
    n = std::min(n, m_posted - 1);  // a task not posted would never be done
    while (m_done <= n) {
        if (m_claimed < m_posted && (help == kAny || m_claimed <= n)) {
            RunNext(hold);
            continue;
        }
        m_progress.wait(hold);
    }
}

void WorkStream::WaitAll() {
    if (m_posted > 0) WaitFor(m_posted - 1, kAny);
}

void WorkStream::Serve(Hold& hold) {
    while (m_claimed < m_posted) RunNext(hold);
}

void WorkStream::RunNext(Hold& hold) {
    // Entries stay where they are while others are added or taken off the
    // front, so this one is used with the lock released.
    Entry& e = m_entries[static_cast<size_t>(m_claimed++ - m_done)];
    hold.unlock();
    if (e.task) e.task();
    e.task = nullptr;
    hold.lock();
    e.worked = true;
    ThenDue(hold);
}

void WorkStream::ThenDue(Hold& hold) {
    if (m_ordering) return;
    m_ordering = true;
    while (!m_entries.empty() && m_entries.front().worked) {
        Entry& e = m_entries.front();
        if (e.then) {
            hold.unlock();
            e.then();
            hold.lock();
        }
        m_entries.pop_front();
        ++m_done;
        m_progress.notify_all();
    }
    m_ordering = false;
}

void RunTasks(size_t count, int helpers, const std::function<void(size_t)>& task) {
    if (count == 0) return;
    const int wanted = static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(helpers, 0)), count - 1));
    if (wanted == 0) {
        for (size_t i = 0; i < count; ++i) task(i);
        return;
    }
    WorkStream stream(wanted);
    for (size_t i = 0; i < count; ++i) {
        try {
            stream.Post([&task, i] { task(i); });
        } catch (...) {
            task(i);  // no room to queue it: run here
        }
    }
    stream.WaitAll();
}

int PoolThreads(int helpers) {
    WorkPool& pool = WorkPool::Instance();
    std::lock_guard<std::mutex> hold(pool.Lock());
    return pool.Threads(helpers);
}

}  // namespace tq
