// The threads of a job that rewrite files and wait for the disk together: every task runs once,
// Run returns only once all are done, and the same threads serve run after run.
#include "rewriter/package/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace thread_pool_test {
namespace {

TEST(ThreadPool, EveryTaskRunsOnceAndRunReturnsWhenAllAreDone)
{
    ThreadPool pool(4);
    // One object for every run: counts below, at and above the number of threads, and again.
    for (const std::size_t count : {0u, 1u, 3u, 4u, 5u, 129u, 1u, 1000u}) {
        std::unique_ptr<std::atomic<int>[]> runs(new std::atomic<int>[count + 1]);
        for (std::size_t i = 0; i <= count; ++i) runs[i] = 0;
        pool.Run(count, [&](std::size_t i) {
            // Some tasks take a while, as a flush does, so that others overtake them.
            if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++runs[i];
        });
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << "task " << i << " of " << count;
        EXPECT_EQ(runs[count].load(), 0) << "a task past the count ran";
    }
}

// Each task waits until a task on another thread has begun (or gives up after a long while):
// with one thread only, the first task would wait in vain.
TEST(ThreadPool, TasksWaitOnSeveralThreadsAtOnce)
{
    ThreadPool pool(4);
    std::mutex mutex;
    std::condition_variable arrived;
    std::set<std::thread::id> threads;
    pool.Run(8, [&](std::size_t) {
        std::unique_lock<std::mutex> lock(mutex);
        threads.insert(std::this_thread::get_id());
        arrived.notify_all();
        arrived.wait_for(lock, std::chrono::seconds(20), [&] { return threads.size() >= 2; });
    });
    EXPECT_GE(threads.size(), 2u);
    EXPECT_LE(threads.size(), 4u);
}

// A run starts no more threads than its tasks can keep busy, the calling thread among them: a
// job of one file starts none. Threads once started serve later runs.
TEST(ThreadPool, ARunStartsNoMoreThreadsThanItHasTasks)
{
    ThreadPool pool(32);
    const struct {
        std::size_t tasks;
        std::size_t started;
    } runs[] = {{1, 0}, {3, 2}, {2, 2}, {100, 31}, {5, 31}};
    for (const auto& run : runs) {
        std::atomic<std::size_t> done{0};
        pool.Run(run.tasks, [&](std::size_t) { ++done; });
        EXPECT_EQ(done.load(), run.tasks);
        EXPECT_EQ(pool.Started(), run.started) << run.tasks << " tasks";
    }
}

}  // namespace
}  // namespace thread_pool_test
