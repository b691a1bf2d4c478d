// The server's worker threads: a fixed number of them and a fixed number of
// connections waiting for one. When the waiting room is full the accepting
// thread waits too, so further clients queue in the kernel's backlog instead
// of in memory.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

namespace lesion::viewer {

class BoundedTaskQueue : public httplib::TaskQueue {
public:
    BoundedTaskQueue(std::size_t threads, std::size_t maxWaiting);
    ~BoundedTaskQueue() override;

    void enqueue(std::function<void()> task) override;
    void shutdown() override;

private:
    void Work();

    const std::size_t maxWaiting_;
    std::mutex mutex_;
    std::condition_variable hasTask_;
    std::condition_variable hasRoom_;
    std::deque<std::function<void()>> waiting_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace lesion::viewer
