// One copy of the program per data folder: a second start brings the running
// window to the front and exits, so two copies never save over each other. A start
// while the running copy is closing waits for it to end and then starts itself.
#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rivori::platform::gtk {

class SingleInstance {
public:
    /**
     * Called in the first copy when another start asks for the window; the argument is its
     * startup id or "". Answers whether the window was brought to the front (false while closing).
     */
    using Activate = std::function<bool(const std::string& startup_id)>;
    /** Tries the lock on an open lock file without waiting, like flock(fd, LOCK_EX | LOCK_NB). */
    using TryLock = std::function<int(int fd)>;

    /**
     * Takes the lock for `data_folder`. Only a lock held elsewhere ("would block") means another
     * copy runs; any other failure to lock starts this copy anyway (better two than none).
     * Answers nullptr when another copy runs and has come to the front: it is asked over a
     * socket beside the lock, which answers (or over the session bus when nothing listens
     * there), with `startup_id`: this start's startup notification id or activation token
     * from its launcher, or "". When that copy is closing, or does not answer, this start
     * waits for the lock and then starts itself.
     */
    static std::unique_ptr<SingleInstance> acquire(const std::filesystem::path& data_folder, const std::string& startup_id,
                                                   Activate on_activate, TryLock try_lock = {});

    /** The window is going away: starts that asked in the last moments, and every later one, start themselves. */
    void closing();

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    /** The application id used on the session bus. */
    const std::string& app_id() const { return m_app_id; }

private:
    struct Peer;
    SingleInstance() = default;
    void listen();
    void register_on_bus();
    void answer(std::shared_ptr<Peer> peer);
    void drop(const std::shared_ptr<Peer>& peer);
    using PeerDue = void (*)(SingleInstance* self, const std::shared_ptr<Peer>& peer);
    void start_timer(const std::shared_ptr<Peer>& peer, guint ms, PeerDue due);

    std::string m_app_id;
    std::filesystem::path m_lock_path;
    std::filesystem::path m_socket_path;
    int m_lock_fd = -1;
    Activate m_on_activate;
    GSocketService* m_service = nullptr;
    GApplication* m_application = nullptr;
    gulong m_activate_handler = 0;
    bool m_closing = false;
    std::vector<std::shared_ptr<Peer>> m_peers;  // hand-overs being read, or watching a shown window
};

}  // namespace rivori::platform::gtk
