// Slow work (file writes that wait for the disk) off the UI thread: jobs run one at
// a time, in the order they were handed over, on one thread of their own. Replies
// stay on the UI thread: the worker only ever sees the job and hands back its
// result, which the UI thread matches to the waiting reply.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "core/commands.h"

namespace rivori::core {

class SerialWorker {
public:
    using Job = std::function<Result<Json>()>;

    explicit SerialWorker(MainThread& main_thread);
    /** Finishes every job already handed over (a last save is never cut off), then stops; answers still owed are dropped. */
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    /** Call on the UI thread. Runs the job after all earlier ones; `reply` is answered on the UI thread. */
    void run(Job job, const Reply& reply);

private:
    struct Alive {
        bool yes = true;
    };
    void loop();

    MainThread& m_main;
    std::shared_ptr<Alive> m_alive = std::make_shared<Alive>();  // UI thread only
    std::map<std::uint64_t, Reply> m_waiting;                     // UI thread only
    std::uint64_t m_next = 1;                                     // UI thread only

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::pair<std::uint64_t, Job>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace rivori::core
