/*
 * Reply keeps its sink and an atomic answered flag in one shared State, so every copy handed to an
 * asynchronous handler answers through the same sink. Only the first value or error reaches it;
 * later calls are dropped. CommandRegistry maps names to handlers. dispatch refuses unknown names
 * and non-object arguments before any handler runs, and turns a thrown exception into an error
 * reply. The arg_ helpers each read one member of the argument object, or return an error that
 * names it.
 */
#include "core/commands.h"

#include <atomic>

namespace rivori::core {

struct Reply::State {
    Sink sink;
    std::atomic<bool> answered{false};
};

Reply::Reply(Sink sink) : m_state(std::make_shared<State>()) { m_state->sink = std::move(sink); }

void Reply::value(const Json& value) const {
    // exchange sets the flag and returns its old value in one step, so exactly one caller sees
    // false, even when two threads answer at once.
    if (!m_state->answered.exchange(true)) m_state->sink(true, value);
}

void Reply::error(const std::string& message) const {
    if (!m_state->answered.exchange(true)) m_state->sink(false, Json(message));
}

void Reply::from(const Result<Json>& result) const {
    if (result) value(result.value());
    else error(result.error().message);
}

// Adding a name that already exists replaces its handler.
void CommandRegistry::add(const std::string& name, Handler handler) { m_handlers[name] = std::move(handler); }

void CommandRegistry::add_sync(const std::string& name, std::function<Result<Json>(const Json&)> handler) {
    add(name, [handler = std::move(handler)](const Json& args, const Reply& reply) { reply.from(handler(args)); });
}

bool CommandRegistry::has(const std::string& name) const { return m_handlers.count(name) != 0; }

void CommandRegistry::dispatch(const std::string& name, const Json& args, const Reply& reply) const {
    auto it = m_handlers.find(name);
    if (it == m_handlers.end()) {
        reply.error("unknown command: " + name);
        return;
    }
    if (!args.is_object()) {
        reply.error("command " + name + ": arguments must be an object");
        return;
    }
    // If a handler answers and then throws, the error reply is dropped by the answered flag, so
    // the page still gets only the first answer.
    try {
        it->second(args, reply);
    } catch (const std::exception& e) {
        reply.error(std::string("command ") + name + " failed: " + e.what());
    } catch (...) {
        reply.error(std::string("command ") + name + " failed");
    }
}

Result<std::string> arg_string(const Json& args, const char* name) {
    auto it = args.find(name);
    if (it == args.end()) return invalid_argument(std::string("missing argument: ") + name);
    if (!it->is_string()) return invalid_argument(std::string("argument must be a text: ") + name);
    return it->get<std::string>();
}

Result<bool> arg_bool(const Json& args, const char* name, bool fallback) {
    auto it = args.find(name);
    // A null member counts as absent and yields the fallback; any other non-boolean is refused.
    if (it == args.end() || it->is_null()) return fallback;
    if (!it->is_boolean()) return invalid_argument(std::string("argument must be true or false: ") + name);
    return it->get<bool>();
}

Result<double> arg_number(const Json& args, const char* name) {
    auto it = args.find(name);
    if (it == args.end()) return invalid_argument(std::string("missing argument: ") + name);
    if (!it->is_number()) return invalid_argument(std::string("argument must be a number: ") + name);
    // Integer JSON numbers pass is_number and are converted to double here.
    return it->get<double>();
}

}  // namespace rivori::core
