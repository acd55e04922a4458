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

/**
 * A signal handler that is disconnected when this goes out of scope. It watches its
 * instance through a weak reference, so it may outlive the instance (a window GTK has
 * already destroyed): there is then nothing left to disconnect.
 */
class SignalConnection {
public:
    SignalConnection() { g_weak_ref_init(&m_instance, nullptr); }
    SignalConnection(gpointer instance, gulong id) : m_id(id) { g_weak_ref_init(&m_instance, instance); }
    SignalConnection(SignalConnection&& other) noexcept : m_id(std::exchange(other.m_id, 0)) {
        g_weak_ref_init(&m_instance, nullptr);
        take_instance(other);
    }
    SignalConnection& operator=(SignalConnection&& other) noexcept {
        if (this != &other) {
            disconnect();
            m_id = std::exchange(other.m_id, 0);
            take_instance(other);
        }
        return *this;
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    ~SignalConnection() {
        disconnect();
        g_weak_ref_clear(&m_instance);
    }

    void disconnect() {
        if (gpointer instance = m_id ? g_weak_ref_get(&m_instance) : nullptr) {
            if (g_signal_handler_is_connected(instance, m_id)) g_signal_handler_disconnect(instance, m_id);
            g_object_unref(instance);
        }
        g_weak_ref_set(&m_instance, nullptr);
        m_id = 0;
    }

private:
    // A GWeakRef is registered by its address: it is handed over, never copied.
    void take_instance(SignalConnection& other) {
        gpointer instance = g_weak_ref_get(&other.m_instance);
        g_weak_ref_set(&m_instance, instance);
        g_weak_ref_set(&other.m_instance, nullptr);
        if (instance) g_object_unref(instance);
    }

    GWeakRef m_instance;
    gulong m_id = 0;
};

/** Connects a plain function or captureless lambda with user data. */
template <typename Fn>
SignalConnection connect(gpointer instance, const char* signal, Fn fn, gpointer data) {
    return SignalConnection(instance, g_signal_connect(instance, signal, G_CALLBACK(+fn), data));
}

}  // namespace rivori::platform::gtk
