#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace tovra::supervisor {

// A port the system hands out for 127.0.0.1:0, with the listener closed again. The error is the
// system's text.
std::expected<std::uint16_t, std::string> pick_free_port();

} // namespace tovra::supervisor
