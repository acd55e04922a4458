// Calls that may wait on the system for a long time, or for ever (a volume query on a
// dying USB stick or a hung network mount, a path check on one), run on threads of their
// own so the window's thread never waits for them. Each answer is handed back to the
// UI thread. Nothing waits for such a thread at the end: one stuck in the kernel is left
// behind, and its late answer is dropped.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "core/commands.h"

namespace rivori::core {

class OffThread {
public:
    using Job = std::function<Result<Json>()>;

    explicit OffThread(MainThread& main_thread) : m_shared(std::make_shared<Shared>(&main_thread)) {}
    ~OffThread() {
        std::lock_guard lock(m_shared->mutex);
        m_shared->main = nullptr;
    }
    OffThread(const OffThread&) = delete;
    OffThread& operator=(const OffThread&) = delete;

    /** Runs `job` on a thread of its own; `reply` is answered on the UI thread, unless this runner has gone by then. */
    void run(Job job, const Reply& reply) {
        std::thread([shared = m_shared, job = std::move(job), reply]() mutable {
            Result<Json> result = Error{ErrorKind::io, "no answer"};
            try {
                result = job();
            } catch (const std::exception& e) {
                result = Error{ErrorKind::io, e.what()};
            } catch (...) {
                result = Error{ErrorKind::io, "unknown failure"};
            }
            std::lock_guard lock(shared->mutex);
            if (shared->main) shared->main->post([reply, result = std::move(result)] { reply.from(result); });
        }).detach();
    }

private:
    struct Shared {
        explicit Shared(MainThread* m) : main(m) {}
        std::mutex mutex;
        MainThread* main;
    };
    std::shared_ptr<Shared> m_shared;
};

}  // namespace rivori::core
