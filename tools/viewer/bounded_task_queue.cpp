/*
 * Hands tasks from a blocking enqueue to a fixed set of threads through one mutex-guarded deque.
 * One condition variable wakes a worker when work arrives, the other wakes a blocked producer when
 * a worker takes a task out. Shutdown releases both sides, then joins the workers, which first
 * empty the deque.
 */
#include "bounded_task_queue.hpp"

#include <utility>

namespace lesion::viewer {

BoundedTaskQueue::BoundedTaskQueue(std::size_t threads, std::size_t maxWaiting)
    : maxWaiting_(maxWaiting == 0 ? 1 : maxWaiting) {
    if (threads == 0) threads = 1;
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

BoundedTaskQueue::~BoundedTaskQueue() { shutdown(); }

void BoundedTaskQueue::enqueue(std::function<void()> task) {
    std::unique_lock<std::mutex> lock(mutex_);
    hasRoom_.wait(lock, [this] { return stopping_ || waiting_.size() < maxWaiting_; });
    // After shutdown the task still runs: it owns the connection's socket and
    // closes it.
    if (stopping_) {
        lock.unlock();
        task();
        return;
    }
    waiting_.push_back(std::move(task));
    hasTask_.notify_one();
}

void BoundedTaskQueue::shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ && threads_.empty()) return;
        stopping_ = true;
    }
    // Both sides must wake: idle workers to leave their loop, and producers blocked on a full
    // queue to run their task on their own thread.
    hasTask_.notify_all();
    hasRoom_.notify_all();
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

void BoundedTaskQueue::Work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            hasTask_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            // Connections already accepted are served before the thread ends.
            if (waiting_.empty()) return;
            task = std::move(waiting_.front());
            waiting_.pop_front();
        }
        hasRoom_.notify_one();
        task();
    }
}

}  // namespace lesion::viewer
