#pragma once

#include <string>
#include <utility>
#include <variant>

namespace talvorin {

// A failure's description: a short step prefix, ": ", the underlying error
// ("request: connection refused"). This text is what the bridge rejects with.
struct Error {
    std::string message;
};

inline Error make_error(std::string prefix, std::string_view description)
{
    prefix += ": ";
    prefix += description;
    return Error { std::move(prefix) };
}

// A value or an error text. Exceptions never cross the bridge; functions that
// can fail return this instead.
template<typename T>
class [[nodiscard]] Result {
public:
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Error error)
        : m_state(std::in_place_index<1>, std::move(error))
    {
    }

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_state); }
    T const& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    T* operator->() { return &value(); }
    T const* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    T const& operator*() const& { return value(); }

    Error const& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, Error> m_state;
};

struct Unit { };
using Status = Result<Unit>;
inline Status ok_status() { return Unit {}; }

}
