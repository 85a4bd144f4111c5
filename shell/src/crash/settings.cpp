#include "crash/settings.hpp"

#include <cerrno>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <system_error>
#include <unistd.h>

namespace tovra::crash {

namespace {

std::string save_failure(const std::error_code& ec) {
    return std::string(kCouldNotSave) + ec.message();
}

std::error_code last_error() {
    return {errno, std::system_category()};
}

} // namespace

std::optional<bool> read_choice(const std::optional<std::filesystem::path>& config_dir) {
    if (!config_dir) {
        return std::nullopt;
    }
    // Plain reads: a folder or an unreadable file in the way is "no choice", never an exception.
    int fd = ::open((*config_dir / kSettingsFileName).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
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

std::expected<void, std::string>
write_choice(const std::optional<std::filesystem::path>& config_dir, bool enabled) {
    if (!config_dir) {
        return std::unexpected(std::string(kNoSettingsFolder));
    }
    std::error_code ec;
    std::filesystem::create_directories(*config_dir, ec);
    if (ec) {
        return std::unexpected(save_failure(ec));
    }
    const std::string_view content =
        enabled ? R"({"crashReports":true})" : R"({"crashReports":false})";
    auto path = *config_dir / kSettingsFileName;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return std::unexpected(save_failure(last_error()));
    }
    std::size_t done = 0;
    while (done < content.size()) {
        auto n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            auto err = last_error();
            ::close(fd);
            return std::unexpected(save_failure(err));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        return std::unexpected(save_failure(last_error()));
    }
    return {};
}

} // namespace tovra::crash
