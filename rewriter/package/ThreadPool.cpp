// The thread pool: its threads wait for a run, take its tasks in index order, and end with the job.
#include "rewriter/package/ThreadPool.h"

#include <algorithm>
#include <exception>

ThreadPool::~ThreadPool()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_work.notify_all();
    for (auto& thread : m_threads) thread.join();
}

bool ThreadPool::RunOne(std::unique_lock<std::mutex>& lock)
{
    if (m_task == nullptr || m_next >= m_count) return false;
    const std::size_t i = m_next++;
    ++m_running;
    lock.unlock();
    (*m_task)(i);
    lock.lock();
    if (--m_running == 0 && m_next >= m_count) m_done.notify_all();
    return true;
}

void ThreadPool::Serve()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_work.wait(lock, [&] { return m_stop || (m_task != nullptr && m_next < m_count); });
        if (m_stop) return;
        while (RunOne(lock)) {
        }
    }
}

void ThreadPool::Run(std::size_t count, const std::function<void(std::size_t)>& task)
{
    if (count == 0) return;
    try {
        // As many as the run's tasks can keep busy: a job of a few files starts few.
        const std::size_t wanted = std::min(m_wanted, count);
        while (m_threads.size() + 1 < wanted) m_threads.emplace_back([this] { Serve(); });
    } catch (const std::exception&) {
        // Fewer threads, or none (a thread that cannot be started, or the memory to note it).
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_task = &task;
    m_count = count;
    m_next = 0;
    m_work.notify_all();
    while (RunOne(lock)) {
    }
    m_done.wait(lock, [&] { return m_running == 0; });
    m_task = nullptr;
}
