// The command envelope: every page call arrives as a name plus a JSON argument
// object and leaves as one JSON value or an error text. Handlers may answer
// later (asynchronous) but answer exactly once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace rivori::core {

// Ordered, so answers keep the member order the page documents.
using Json = nlohmann::ordered_json;

/** Answers one call: either a value or an error text. Safe to call once. */
class Reply {
public:
    using Sink = std::function<void(bool ok, const Json& value_or_message)>;
    explicit Reply(Sink sink);
    void value(const Json& value) const;
    void error(const std::string& message) const;
    void from(const Result<Json>& result) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

/** Pushes a named event with a JSON detail to the page. */
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(const std::string& event, const Json& detail) = 0;
};

/** Posts work onto the thread that owns the page (the UI thread). */
class MainThread {
public:
    virtual ~MainThread() = default;
    virtual void post(std::function<void()> task) = 0;
};

using Handler = std::function<void(const Json& args, const Reply& reply)>;

/**
 * The table of commands the page may call. Unknown names and arguments that are
 * not an object are refused before any handler runs; a handler that throws is
 * answered with an error, never a crash.
 */
class CommandRegistry {
public:
    void add(const std::string& name, Handler handler);
    /** Convenience for synchronous handlers. */
    void add_sync(const std::string& name, std::function<Result<Json>(const Json& args)> handler);
    bool has(const std::string& name) const;
    void dispatch(const std::string& name, const Json& args, const Reply& reply) const;
    /** Drops every handler and what it holds (services stop before the window's objects go). */
    void clear() { m_handlers.clear(); }

private:
    std::map<std::string, Handler> m_handlers;
};

// Argument helpers: each answers the member or an error naming it.
Result<std::string> arg_string(const Json& args, const char* name);
Result<bool> arg_bool(const Json& args, const char* name, bool fallback);
Result<double> arg_number(const Json& args, const char* name);

}  // namespace rivori::core
