/*
 * Runs handed-over jobs on a worker thread and routes each result back to the UI thread. run files
 * the reply under a fresh id in a UI-only map and queues the job under the mutex. loop runs jobs
 * in order and posts each result with its id to the main thread, which looks up the reply and
 * answers it. The shared Alive flag, cleared first in the destructor, stops results posted after
 * destruction from touching the map.
 */
#include "core/serial_worker.h"

namespace rivori::core {

// m_thread is the last member declared, so the loop starts only once the mutex, queue and flags
// exist.
SerialWorker::SerialWorker(MainThread& main_thread) : m_main(main_thread), m_thread([this] { loop(); }) {}

SerialWorker::~SerialWorker() {
    m_alive->yes = false;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
}

void SerialWorker::run(Job job, const Reply& reply) {
    const std::uint64_t id = m_next++;
    m_waiting.emplace(id, reply);
    {
        std::lock_guard lock(m_mutex);
        m_jobs.emplace_back(id, std::move(job));
    }
    m_wake.notify_one();
}

void SerialWorker::loop() {
    for (;;) {
        std::pair<std::uint64_t, Job> next;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty()) return;  // stopping, and nothing left to finish
            next = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        Result<Json> result = Error{ErrorKind::io, "the job failed"};
        try {
            result = next.second();
        } catch (const std::exception& e) {
            result = Error{ErrorKind::io, e.what()};
        } catch (...) {
        }
        next.second = nullptr;
        // The UI thread matches the result to its reply; after the worker is gone nobody waits.
        m_main.post([this, alive = m_alive, id = next.first, result = std::move(result)] {
            if (!alive->yes) return;
            auto it = m_waiting.find(id);
            if (it == m_waiting.end()) return;
            const Reply reply = it->second;
            m_waiting.erase(it);
            reply.from(result);
        });
    }
}

}  // namespace rivori::core
