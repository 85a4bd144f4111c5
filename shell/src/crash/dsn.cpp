/*
 * Turns a checked DSN into the envelope endpoint and the auth header sent with each report.
 */
#include "crash/dsn.hpp"

#include "app/identity.hpp"

namespace tovra::crash {

std::expected<Dsn, std::string> parse_dsn(std::string_view dsn,
                                          bool dangerous_allow_plain_http_for_tests) {
    auto parts = split_dsn(dsn, dangerous_allow_plain_http_for_tests);
    if (!parts) {
        return std::unexpected("The crash-report address is not a valid DSN.");
    }
    Dsn out;
    out.text = std::string(dsn);
    out.public_key = std::string(parts->public_key);
    out.envelope_url = std::string(parts->scheme) + "://" + std::string(parts->host) + "/";
    if (!parts->path.empty()) {
        out.envelope_url += std::string(parts->path) + "/";
    }
    out.envelope_url += "api/" + std::string(parts->project_id) + "/envelope/";
    return out;
}

std::string auth_header(const Dsn& dsn) {
    // Only the public key goes into the header; a secret after ':' in the DSN is never sent.
    return "Sentry sentry_version=7, sentry_client=tovra-desktop/" + std::string(app::kVersion) +
           ", sentry_key=" + dsn.public_key;
}

} // namespace tovra::crash
