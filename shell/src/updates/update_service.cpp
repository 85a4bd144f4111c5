/*
 * Runs two commands that share state. check fetches the manifest over https, keeps only a release
 * whose signature names this version's installer, and remembers the result. install takes that
 * remembered release and checks its version and signature again. It then downloads the installer
 * while updating atomic progress counters, checks the hash, stops the core, starts the installer
 * and ends the app. A note file carries an installer's failure reason into the next run: it is
 * read and deleted when the service is built, and written when the installer cannot start. install
 * needs a prior check that found a release.
 */
#include "updates/update_service.hpp"

#include "updates/download.hpp"
#include "updates/minisign.hpp"
#include "updates/semver.hpp"
#include "updates/signed_release.hpp"

#include <cstdio>
#include <fstream>

namespace tovra::updates {

namespace {

// What both commands need before they go to the network; a build with a broken setting fails
// here with a reason instead of trusting less than it should.
struct Updater {
    Version running;
    PublicKey key;
};

// Checks only local settings, in order: https address, a key present, a key that parses, and a
// version that parses. No network is used.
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

std::expected<std::optional<Release>, std::string>
latest(const UpdaterConfig& config, const Updater& updater, std::stop_token stop) {
    auto answer = https_get(
        {
            .url = config.manifest_url,
            .accept = "application/json",
            .max_bytes = config.max_manifest_bytes,
            .limit = config.manifest_limit,
            .stop = std::move(stop),
        },
        config.trust);
    if (!answer) {
        return std::unexpected("the release manifest could not be fetched: " + answer.error());
    }
    // HTTP 204 means no release is offered; this is an empty result, not an error.
    if (answer->status == 204) {
        return std::optional<Release>();
    }
    if (answer->status < 200 || answer->status >= 300) {
        return std::unexpected("the release manifest address answered with HTTP " +
                               std::to_string(answer->status));
    }
    auto release = read_manifest(answer->body, updater.running, config.targets);
    // An error, or an empty result from read_manifest, is passed on unchanged.
    if (!release || !*release) {
        return release;
    }
    // Offered only when what was signed is this version's installer.
    if (auto bound = signed_release(**release, updater.key, config.installer_kind); !bound) {
        return std::unexpected("the release manifest offers " + (*release)->version + " but " +
                               bound.error());
    }
    return release;
}

// The reason an earlier run's installer left, once; the file goes so that it is shown in one run.
std::optional<std::string> take_failure_note(const std::filesystem::path& note) {
    if (note.empty()) {
        return std::nullopt;
    }
    std::ifstream in(note, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // Reads at most 2048 bytes, then keeps only the first line.
    std::string text(2048, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    in.close();
    std::error_code ignored;
    // The note is removed before its content is checked, so even an empty note goes. A removal
    // that fails is ignored, which shows the note again on the next run.
    std::filesystem::remove(note, ignored);
    if (const auto end = text.find_first_of("\r\n"); end != std::string::npos) {
        text.resize(end);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    return std::string(kNotInstalledPrefix) + text;
}

void leave_failure_note(const std::filesystem::path& note, const std::string& reason) {
    if (note.empty()) {
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(note.parent_path(), ignored);
    // Truncates any earlier note. Write errors are not reported.
    std::ofstream out(note, std::ios::binary | std::ios::trunc);
    out << reason << '\n';
}

// Clears a flag when the scope ends, however it ends.
struct Busy {
    std::atomic<bool>& flag;
    // Runs on every return from install, so a failed attempt never blocks the next one.
    ~Busy() { flag = false; }
};

} // namespace

UpdateService::UpdateService(UpdaterConfig config, InstallSteps steps)
    : config_(std::move(config)), steps_(std::move(steps)),
      last_failure_(take_failure_note(config_.failure_note)) {}

std::expected<UpdateInfo, std::string> UpdateService::check(std::stop_token stop) {
    const auto fail = [](const std::string& reason) {
        return std::unexpected(std::string(kCheckFailedPrefix) + reason);
    };
    const auto updater = make_updater(config_);
    if (!updater) {
        return fail(updater.error());
    }
    auto found = latest(config_, *updater, std::move(stop));
    if (!found) {
        return fail(found.error());
    }
    state_.remember(*found);
    // install clears last_failure_ under the same lock, possibly from another thread.
    std::lock_guard lock(failure_mutex_);
    return UpdateInfo{.current = config_.running_version,
                      .release = std::move(*found),
                      .install_kind = config_.install_kind,
                      .last_failure = last_failure_};
}

Progress UpdateService::progress() const {
    return {.downloaded = state_.downloaded.load(), .total = state_.total.load()};
}

std::expected<void, std::string> UpdateService::install(std::stop_token stop) {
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
        // This reason goes out without the not-installed prefix.
        return std::unexpected(std::string(kCheckFirst));
    }
    if (config_.install_kind == InstallKind::system_package) {
        return fail(std::string(kThroughPackageManager));
    }
    {
        // This run's result replaces what an earlier run left.
        std::lock_guard lock(failure_mutex_);
        last_failure_.reset();
    }
    // Zeroed before the download so progress() starts from nothing for this attempt.
    state_.downloaded = 0;
    state_.total = 0;

    const auto updater = make_updater(config_);
    if (!updater) {
        return fail(updater.error());
    }
    const auto offered = Version::parse(release->version);
    // Checked again because the remembered release may not be newer. An equal or unparsable
    // version is refused.
    if (!offered || *offered <= updater->running) {
        return fail(release->version + " is not newer than the running " +
                    config_.running_version);
    }
    // The signature is checked again against the key built now, not the one used during check.
    const auto signature = signed_release(*release, updater->key, config_.installer_kind);
    if (!signature) {
        return fail(signature.error());
    }

    auto folder = DownloadFolder::make(config_.download_roots);
    if (!folder) {
        return fail(folder.error());
    }
    auto downloaded = download_to_file(
        {
            .url = release->url,
            .max_bytes = config_.max_installer_bytes,
            .limit = config_.download_limit,
            .stop = std::move(stop),
            .on_chunk =
                [this](std::size_t chunk, std::uint64_t announced) {
                    state_.downloaded += chunk;
                    // `total` is the size the download announced, replaced on each chunk.
                    state_.total = announced;
                },
        },
        folder->path() / installer_file_name(config_.installer_kind, release->version),
        config_.trust);
    if (!downloaded) {
        return fail(downloaded.error());
    }
    // The installer is never launched unless its downloaded hash matches the signature.
    if (auto verified = verify_hash(downloaded->hash, *signature, updater->key); !verified) {
        return fail(verified.error());
    }

    // Verified: from here on the running application gives way to the installer.
    steps_.stop_core();
    const HandOver hand_over{.report = config_.failure_note.string(),
                             .previous = {},
                             .downloaded = downloaded->file.string()};
    if (auto started = steps_.start_installer(downloaded->file, hand_over); !started) {
        // Without an installer the application must not stay without its core: start afresh,
        // and let the next start say why.
        const std::string reason = "the installer could not start: " + started.error();
        std::fprintf(stderr, "tovra: %s; restarting\n", reason.c_str());
        leave_failure_note(config_.failure_note, reason);
        steps_.exit_app(true);
        // Reports success because the app is already restarting; the reason reaches the user
        // through the note on the next start.
        return {};
    }
    folder->keep(); // the installer removes it once it has run
    // `false` ends the app without restarting it, leaving the installer to run.
    steps_.exit_app(false);
    return {};
}

} // namespace tovra::updates
