// A small error vocabulary for the core: operations answer a value or an Error.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace rivori::core {

enum class ErrorKind { invalid_argument, not_found, invalid_state, io, refused, internal };

struct Error {
    ErrorKind kind = ErrorKind::internal;
    std::string message;
};

inline Error invalid_argument(std::string message) { return {ErrorKind::invalid_argument, std::move(message)}; }
inline Error io_error(std::string message) { return {ErrorKind::io, std::move(message)}; }

/** A value or an error; a poor man's std::expected. */
template <typename T>
class Result {
public:
    Result(T value) : m_state(std::move(value)) {}
    Result(Error error) : m_state(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<T>(m_state); }
    const T& value() const { return std::get<T>(m_state); }
    const Error& error() const { return std::get<Error>(m_state); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<T, Error> m_state;
};

/** Result of an operation with no value. */
struct Unit {};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace rivori::core
