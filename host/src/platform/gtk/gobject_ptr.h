// Owning handles for GObjects and the signal connections made on them.
#pragma once

#include <glib-object.h>

#include <utility>

namespace rivori::platform::gtk {

/** Holds one reference to a GObject; moves, never copies. */
template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    /** Takes over a reference the caller already owns (a "transfer full" return). */
    static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
    /** Adds a reference of its own. */
    static GObjectPtr ref(T* object) { return GObjectPtr(object ? static_cast<T*>(g_object_ref(object)) : nullptr); }

    GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& other) noexcept {
        if (this != &other) {
            reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    ~GObjectPtr() { reset(); }

    void reset() {
        if (m_object) g_object_unref(m_object);
        m_object = nullptr;
    }
    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    explicit GObjectPtr(T* object) : m_object(object) {}
    T* m_object = nullptr;
};

/** A signal handler that is disconnected when this goes out of scope. */
class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id) : m_instance(instance), m_id(id) {}
    SignalConnection(SignalConnection&& other) noexcept
        : m_instance(std::exchange(other.m_instance, nullptr)), m_id(std::exchange(other.m_id, 0)) {}
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            disconnect();
            m_instance = std::exchange(other.m_instance, nullptr);
            m_id = std::exchange(other.m_id, 0);
        }
        return *this;
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    ~SignalConnection() { disconnect(); }

    void disconnect() {
        if (m_instance && m_id && g_signal_handler_is_connected(m_instance, m_id)) g_signal_handler_disconnect(m_instance, m_id);
        m_instance = nullptr;
        m_id = 0;
    }

private:
    gpointer m_instance = nullptr;
    gulong m_id = 0;
};

/** Connects a plain function or captureless lambda with user data. */
template <typename Fn>
SignalConnection connect(gpointer instance, const char* signal, Fn fn, gpointer data) {
    return SignalConnection(instance, g_signal_connect(instance, signal, G_CALLBACK(+fn), data));
}

}  // namespace rivori::platform::gtk
