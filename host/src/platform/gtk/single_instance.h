// One copy of the program per data folder: a second start brings the running
// window to the front and exits, so two copies never save over each other.
#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace rivori::platform::gtk {

class SingleInstance {
public:
    /** Called in the first copy when another start asks for the window; the argument is its startup id or "". */
    using Activate = std::function<void(const std::string& startup_id)>;

    /**
     * Takes the lock for `data_folder`. Answers nullptr when another copy holds it;
     * that copy has then been asked to come to the front (over the session bus where
     * there is one, else over a socket beside the lock), with `startup_id`: this start's
     * startup notification id or activation token from its launcher, or "".
     */
    static std::unique_ptr<SingleInstance> acquire(const std::filesystem::path& data_folder, const std::string& startup_id,
                                                   Activate on_activate);

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    /** The application id used on the session bus. */
    const std::string& app_id() const { return m_app_id; }

private:
    SingleInstance() = default;
    void listen();
    void register_on_bus();

    std::string m_app_id;
    std::filesystem::path m_lock_path;
    std::filesystem::path m_socket_path;
    int m_lock_fd = -1;
    Activate m_on_activate;
    GSocketService* m_service = nullptr;
    GApplication* m_application = nullptr;
    gulong m_activate_handler = 0;
};

}  // namespace rivori::platform::gtk
