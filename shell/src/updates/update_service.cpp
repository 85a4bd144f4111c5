#include "updates/update_service.hpp"

#include "updates/minisign.hpp"
#include "updates/semver.hpp"

#include <cstdio>

namespace tovra::updates {

namespace {

// What both commands need before they go to the network; a build with a broken setting fails
// here with a reason instead of trusting less than it should.
struct Updater {
    Version running;
    PublicKey key;
};

std::expected<Updater, std::string> make_updater(const UpdaterConfig& config) {
    if (!is_https_url(config.manifest_url)) {
        return std::unexpected("the release manifest address is not https");
    }
    if (config.public_key.empty()) {
        return std::unexpected("this build carries no release-signing key");
    }
    auto key = PublicKey::from_base64_key_file(config.public_key);
    if (!key) {
        return std::unexpected(key.error());
    }
    auto running = Version::parse(config.running_version);
    if (!running) {
        return std::unexpected("this build's version \"" + config.running_version +
                               "\" is not a semantic version");
    }
    return Updater{std::move(*running), *key};
}

std::expected<std::optional<Release>, std::string> latest(const UpdaterConfig& config,
                                                          const Updater& updater) {
    auto answer = https_get(
        {
            .url = config.manifest_url,
            .accept = "application/json",
            .max_bytes = config.max_manifest_bytes,
            .limit = config.manifest_limit,
        },
        config.trust);
    if (!answer) {
        return std::unexpected("the release manifest could not be fetched: " + answer.error());
    }
    if (answer->status == 204) {
        return std::optional<Release>();
    }
    if (answer->status < 200 || answer->status >= 300) {
        return std::unexpected("the release manifest address answered with HTTP " +
                               std::to_string(answer->status));
    }
    return read_manifest(answer->body, updater.running, config.targets);
}

// Clears a flag when the scope ends, however it ends.
struct Busy {
    std::atomic<bool>& flag;
    ~Busy() { flag = false; }
};

} // namespace

UpdateService::UpdateService(UpdaterConfig config, InstallSteps steps)
    : config_(std::move(config)), steps_(std::move(steps)) {}

std::expected<UpdateInfo, std::string> UpdateService::check() {
    const auto fail = [](const std::string& reason) {
        return std::unexpected(std::string(kCheckFailedPrefix) + reason);
    };
    const auto updater = make_updater(config_);
    if (!updater) {
        return fail(updater.error());
    }
    auto found = latest(config_, *updater);
    if (!found) {
        return fail(found.error());
    }
    state_.remember(*found);
    return UpdateInfo{.current = config_.running_version, .release = std::move(*found)};
}

Progress UpdateService::progress() const {
    return {.downloaded = state_.downloaded.load(), .total = state_.total.load()};
}

std::expected<void, std::string> UpdateService::install() {
    const auto fail = [](const std::string& reason) {
        return std::unexpected(std::string(kNotInstalledPrefix) + reason);
    };
    // The page never overlaps two installations; refusing one keeps the counters and the
    // installer launch single.
    if (installing_.exchange(true)) {
        return fail("another installation is already under way");
    }
    const Busy busy{installing_};

    const auto release = state_.pending();
    if (!release) {
        return std::unexpected(std::string(kCheckFirst));
    }
    state_.downloaded = 0;
    state_.total = 0;

    const auto updater = make_updater(config_);
    if (!updater) {
        return fail(updater.error());
    }
    auto answer = https_get(
        {
            .url = release->url,
            .max_bytes = config_.max_installer_bytes,
            .on_chunk =
                [this](std::size_t chunk, std::uint64_t announced) {
                    state_.downloaded += chunk;
                    state_.total = announced;
                },
        },
        config_.trust);
    if (!answer) {
        return fail("the download failed: " + answer.error());
    }
    if (answer->status < 200 || answer->status >= 300) {
        return fail("the download failed with HTTP " + std::to_string(answer->status));
    }
    const auto bytes = std::as_bytes(std::span(answer->body));
    if (auto verified = verify(bytes, release->signature, updater->key); !verified) {
        return fail(verified.error());
    }

    // Verified: from here on the running application gives way to the installer.
    steps_.stop_core();
    if (auto started = steps_.start_installer(bytes); !started) {
        // Without an installer the application must not stay without its core: start afresh.
        std::fprintf(stderr, "tovra: the installer did not start (%s); restarting\n",
                     started.error().c_str());
        steps_.exit_app(true);
        return {};
    }
    steps_.exit_app(false);
    return {};
}

} // namespace tovra::updates
