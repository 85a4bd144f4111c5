#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

namespace tovra::updates {

// Which certificate authorities the update client trusts: the system's, in every build. The
// tests' own authority can only be set through DangerousTestTrust, a friend that exists in test
// code alone, so nothing a shipped binary reads at run time can widen this trust.
class TlsTrust {
  public:
    static TlsTrust system() { return TlsTrust(); }
    // A PEM file that replaces the system's authorities; nothing for the system's.
    const std::optional<std::string>& authority_file() const { return authority_file_; }

  private:
    TlsTrust() = default;
    std::optional<std::string> authority_file_;
    friend struct DangerousTestTrust;
};

struct HttpsGet {
    std::string url;
    std::string accept;          // the Accept header; none when empty
    std::uint64_t max_bytes = 0; // a successful answer's body may not be longer
    // The whole request, redirects included, may take this long at most; zero for no limit.
    std::chrono::milliseconds limit{0};
    // Ends the transfer (within about a second) once stop is requested.
    std::stop_token stop;
    // Called for every chunk of a successful (2xx) answer with its length and the length the
    // server announced (0 when it announced none).
    std::function<void(std::size_t chunk, std::uint64_t announced)> on_chunk;
    // When set, a successful answer's body goes here chunk by chunk instead of into the answer;
    // an error text ends the transfer with it.
    std::function<std::optional<std::string>(std::span<const std::byte> chunk)> sink;
};

struct HttpsAnswer {
    long status = 0;
    std::string body; // only for a 2xx status without a sink
};

// GET over HTTPS alone (redirects included), with certificate and host-name checks. An answer
// that is not successful is not read beyond its headers: only its status is reported. A body
// announced longer than max_bytes is refused before any of it is read. Errors are one-line
// reasons.
std::expected<HttpsAnswer, std::string> https_get(const HttpsGet& request, const TlsTrust& trust);

} // namespace tovra::updates
