#include "crash/settings.hpp"

#include "platform/files.hpp"

#include <nlohmann/json.hpp>
#include <system_error>

namespace tovra::crash {

std::optional<bool> parse_choice(std::string_view text) {
    auto doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!doc.is_object()) {
        return std::nullopt; // also covers the discarded value of invalid JSON
    }
    auto it = doc.find("crashReports");
    if (it == doc.end() || !it->is_boolean()) {
        return std::nullopt;
    }
    return it->get<bool>();
}

std::optional<bool> read_choice(const std::optional<std::filesystem::path>& config_dir) {
    if (!config_dir) {
        return std::nullopt;
    }
    // Read on the UI thread: a file that is not a small regular one is no choice, never a wait.
    const auto text = platform::read_small_file(*config_dir / kSettingsFileName, kMaxSettingsFile);
    return text ? parse_choice(*text) : std::nullopt;
}

std::expected<void, std::string>
write_choice(const std::optional<std::filesystem::path>& config_dir, bool enabled) {
    if (!config_dir) {
        return std::unexpected(std::string(kNoSettingsFolder));
    }
    std::error_code ec;
    std::filesystem::create_directories(*config_dir, ec);
    if (ec) {
        return std::unexpected(std::string(kCouldNotSave) + ec.message());
    }
    const std::string_view content =
        enabled ? R"({"crashReports":true})" : R"({"crashReports":false})";
    if (auto written = platform::replace_file(*config_dir / kSettingsFileName, content); !written) {
        return std::unexpected(std::string(kCouldNotSave) + written.error());
    }
    return {};
}

} // namespace tovra::crash
