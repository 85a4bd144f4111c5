#pragma once

#include <string_view>

namespace tovra::app {

// Fixed at build time; the updater compares against kVersion.
inline constexpr std::string_view kProductName = "Tovra";
inline constexpr std::string_view kVersion = "3.1.0-rc3";
inline constexpr std::string_view kIdentifier = "com.halvik.tovra";
inline constexpr std::string_view kDescription =
    "Tovra desktop: autonomous infrastructure intelligence";
inline constexpr std::string_view kPublisher = "Halvik";
inline constexpr std::string_view kRelease = "tovra-desktop@3.1.0-rc3";

inline constexpr std::string_view kMainWindowLabel = "main";

// The embedded web UI's scheme and origin: the only origin the window shows and the only one whose
// main frame may call the command bridge.
inline constexpr std::string_view kAppScheme = "tovra";
inline constexpr std::string_view kAppOrigin = "tovra://localhost";
inline constexpr std::string_view kAppStartPath = "/index.html";

} // namespace tovra::app
