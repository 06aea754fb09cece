// A pool of threads that runs the tasks of one run at once, the calling thread among them. The
// job keeps two: one rewrites the files of a batch (a file on each thread, taken in list order),
// the other waits for the disk (a flush of a file or a folder, or the freeing of a replaced file
// waits as long on one thread as on another, and the disk serves several at once). The threads
// are started when first needed (as many as a run has tasks, up to the number asked for) and
// stay for the job.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class ThreadPool {
public:
    // Up to threads at once, the calling thread among them.
    explicit ThreadPool(std::size_t threads) : m_wanted(threads) {}
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Runs task(i) for every i in [0, count) and returns once all are done. The tasks are begun
    // in index order (a task may wait for one before it, never for one after it). Where no
    // further thread can be started, the calling thread does the rest.
    void Run(std::size_t count, const std::function<void(std::size_t)>& task);
    // The threads started so far, besides the calling one.
    std::size_t Started() const { return m_threads.size(); }

private:
    void Serve();
    // Takes the next index of the current run and runs it; false when there is none.
    bool RunOne(std::unique_lock<std::mutex>& lock);

    const std::size_t m_wanted;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_done;
    const std::function<void(std::size_t)>* m_task = nullptr;
    std::size_t m_count = 0;
    std::size_t m_next = 0;
    std::size_t m_running = 0;  // tasks under way
    bool m_stop = false;
};
