// Test build only: holds back the data file's first read, so end-to-end tests can close the
// window, change settings or kill the page while the page is still waiting for its data.
// Armed by RIVORI_TEST_HOLD_LOAD at start; released through the test control socket, when the
// program ends, or by itself after a minute (a test that forgets must not hang the program).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/commands.h"

namespace rivori::platform::gtk {

class LoadHold {
public:
    static LoadHold& instance() {
        static LoadHold hold;
        return hold;
    }

    void arm() {
        std::lock_guard lock(m_mutex);
        m_armed = true;
    }

    /** Called on the loading thread before the first read; returns once released. */
    void wait() {
        std::unique_lock lock(m_mutex);
        if (!m_armed) return;
        m_waiting = true;
        m_wake.wait_for(lock, std::chrono::minutes(1), [this] { return !m_armed; });
        m_armed = false;
        m_waiting = false;
    }

    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_armed = false;
        }
        m_wake.notify_all();
    }

    /** { armed, waiting }: waiting once a load has reached the hold and stands still. */
    core::Json status() {
        std::lock_guard lock(m_mutex);
        return core::Json{{"armed", m_armed}, {"waiting", m_waiting}};
    }

private:
    LoadHold() = default;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_armed = false;
    bool m_waiting = false;
};

}  // namespace rivori::platform::gtk
