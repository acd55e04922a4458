// An unguessable token: 32 lower-case hex digits (128 bits) from the system's random source.
#pragma once

#include <random>
#include <string>

namespace rivori::core {

inline std::string random_token() {
    static constexpr char k_hex[] = "0123456789abcdef";
    std::random_device device;
    std::string token(32, '0');
    for (char& c : token) c = k_hex[device() % 16];
    return token;
}

}  // namespace rivori::core
