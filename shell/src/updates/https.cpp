/*
 * Performs one HTTPS GET through the curl library obtained from net::curl_library, with callbacks
 * that enforce the request's size limit, status rules and stop token while the transfer runs.
 * https_get configures an easy handle and points the header, write and progress callbacks at one
 * Transfer record on its stack. on_header tracks each answer's status and announced length.
 * on_data routes body bytes to the sink or to the answer, and on_progress polls the stop token.
 * After easy_perform returns, the Transfer's flags are checked before curl's own code, so a
 * refusal or unsuccessful status wins over the abort error it caused.
 */
#include "updates/https.hpp"

#include "app/identity.hpp"
#include "net/curl_library.hpp"

#include <charconv>
#include <limits>
#include <memory>

namespace tovra::updates {

namespace {

// All three callbacks share this record through curl's user pointer. It lives on https_get's stack
// for the whole easy_perform call.
struct Transfer {
    const net::CurlLibrary* curl = nullptr;
    const HttpsGet* request = nullptr;
    HttpsAnswer answer;
    // The answer whose headers are being read or whose body arrives (each redirect has its own).
    long status = 0;
    // The Content-Length of the current answer. It is reset at each status line so a redirect's
    // length does not carry over to the final answer.
    std::uint64_t announced = 0;
    std::uint64_t received = 0; // of the successful answer's body
    std::optional<std::string> refused;  // why the transfer was ended on purpose
    bool failed_status = false;          // ended at an unsuccessful answer's headers or body
};

bool successful(long status) {
    return status >= 200 && status < 300;
}

// prefix must already be lower case. Only s is folded, and only the ASCII letters A to Z.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    // Header lines from curl end in CRLF. Stripping the trailing break and spaces makes the blank
    // line that ends the headers trim to empty.
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) {
        s.remove_suffix(1);
    }
    return s;
}

// Reads each answer's status line and Content-Length as they arrive, so an unsuccessful answer or
// an announced body over the limit ends the transfer before its body is read.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    const std::string_view line(data, n);
    // A status line starts each answer, each redirect's included, so "HTTP/1.1 302 Found" sets
    // status 302.
    if (line.starts_with("HTTP/")) {
        t.announced = 0;
        const auto space = line.find(' ');
        long status = 0;
        if (space != std::string_view::npos) {
            // With no space or no digits after it, status stays 0, which does not count as
            // successful.
            std::from_chars(line.data() + space + 1, line.data() + line.size(), status);
        }
        t.status = status;
    } else if (starts_with_nocase(line, "content-length:")) {
        // 15 is the length of "content-length:", and the value after it is trimmed of spaces and
        // the line break.
        const auto value = trimmed(line.substr(15));
        std::uint64_t length = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
        // A value that is not a whole number, such as "12abc" or one overflowing 64 bits, becomes
        // the maximum, so a successful answer carrying it is refused as too large.
        t.announced = ec == std::errc() && end == value.data() + value.size()
                          ? length
                          : std::numeric_limits<std::uint64_t>::max();
    } else if (trimmed(line).empty()) { // the end of this answer's headers
        // Returning fewer bytes than given makes curl end the transfer. Statuses of 400 and above
        // stop here, while 3xx answers pass so redirects are followed.
        if (t.status >= 400) {
            t.failed_status = true;
            return 0;
        }
        // Checked only for 2xx. With a limit of 1000 and Content-Length: 5000, the transfer ends
        // before any body byte arrives.
        if (successful(t.status) && t.announced > t.request->max_bytes) {
            t.refused = "the server announced " + std::to_string(t.announced) +
                        " bytes, more than the limit of " + std::to_string(t.request->max_bytes);
            return 0;
        }
    }
    return n;
}

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // Any body byte of an answer whose status is not 2xx ends the transfer, and that answer is
    // reported by its status alone.
    if (!successful(t.status)) {
        t.failed_status = true; // an error page is not read; only its status is reported
        return CURL_WRITEFUNC_ERROR;
    }
    // received counts only bytes already accepted, so the limit holds whatever Content-Length
    // said. With a limit of 1000, 900 bytes received and a chunk of 200, the chunk is refused.
    if (t.received + n > t.request->max_bytes) {
        t.refused = "the answer is larger than " + std::to_string(t.request->max_bytes) + " bytes";
        return CURL_WRITEFUNC_ERROR;
    }
    // Without a sink, the body collects in memory, bounded by max_bytes.
    if (t.request->sink) {
        if (auto error = t.request->sink(std::as_bytes(std::span(data, n)))) {
            t.refused = std::move(*error);
            return CURL_WRITEFUNC_ERROR;
        }
    } else {
        t.answer.body.append(data, n);
    }
    t.received += n;
    // on_chunk runs only after the bytes were stored or sunk. It gets the length read from this
    // answer's headers, which is 0 when none was given.
    if (t.request->on_chunk) {
        t.request->on_chunk(n, t.announced);
    }
    return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& t = *static_cast<Transfer*>(user);
    // curl calls this repeatedly while the transfer runs, and a nonzero return aborts it with
    // CURLE_ABORTED_BY_CALLBACK.
    return t.request->stop.stop_requested() ? 1 : 0;
}

} // namespace

std::expected<HttpsAnswer, std::string> https_get(const HttpsGet& request, const TlsTrust& trust) {
    const net::CurlLibrary* curl = net::curl_library();
    if (!curl) {
        return std::unexpected("the transfer library could not be loaded");
    }
    // The handle and the header list are released through the library's own cleanup functions on
    // every return path.
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl->easy_init(),
                                                                   curl->easy_cleanup);
    if (!easy) {
        return std::unexpected("the transfer library could not start");
    }
    Transfer t{.curl = curl, .request = &request};
    // curl writes its detailed message here on failure, and that message is preferred over the
    // generic text for the code.
    char error[CURL_ERROR_SIZE] = {};
    const std::string user_agent = "tovra-desktop/" + std::string(app::kVersion);
    curl_slist* raw_headers = nullptr;
    if (!request.accept.empty()) {
        raw_headers = curl->slist_append(raw_headers, ("Accept: " + request.accept).c_str());
    }
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(raw_headers,
                                                                              curl->slist_free_all);

    CURL* e = easy.get();
    curl->easy_setopt(e, CURLOPT_URL, request.url.c_str());
    // Plain http is refused here as well as on every redirect, so a download can never fall
    // back to an unauthenticated channel.
    curl->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl->easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl->easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    // At most 5 redirects are followed, and each must also be https.
    curl->easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    curl->easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl->easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // An authority file replaces the system's authorities entirely. Clearing CAPATH keeps a
    // default directory from adding more.
    if (trust.authority_file()) {
        curl->easy_setopt(e, CURLOPT_CAINFO, trust.authority_file()->c_str());
        curl->easy_setopt(e, CURLOPT_CAPATH, nullptr);
    }
    curl->easy_setopt(e, CURLOPT_NOSIGNAL, 1L); // worker threads; no SIGALRM for resolving
    curl->easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 30L);
    // A stalled transfer (under 1 byte per second for a minute) ends with an error.
    curl->easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl->easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 60L);
    // A limit of 0 passes 0, which curl treats as no overall timeout.
    curl->easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.limit.count()));
    curl->easy_setopt(e, CURLOPT_USERAGENT, user_agent.c_str());
    curl->easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl->easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl->easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl->easy_setopt(e, CURLOPT_WRITEFUNCTION, on_data);
    curl->easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl->easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl->easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    // Progress callbacks are off by default in curl. Turning them on makes on_progress run, so the
    // stop token takes effect.
    curl->easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl->easy_setopt(e, CURLOPT_ERRORBUFFER, error);

    const auto started = std::chrono::steady_clock::now();
    const CURLcode code = curl->easy_perform(e);
    // A refusal is checked first: curl's code then only says that a callback ended the transfer,
    // while the refusal's text gives the reason.
    if (t.refused) {
        return std::unexpected(std::move(*t.refused));
    }
    // An unsuccessful status is returned as an answer, not an error, with any partial body
    // dropped, so callers can tell a 404 from a network failure.
    if (t.failed_status) {
        t.answer.status = t.status;
        t.answer.body.clear();
        return std::move(t.answer);
    }
    // An abort counts as a stop only when the token is set. Other aborts fall through to curl's
    // own message.
    if (code == CURLE_ABORTED_BY_CALLBACK && request.stop.stop_requested()) {
        return std::unexpected("it was stopped because Tovra is closing");
    }
    // The elapsed time is compared because curl reports this same code for the connect and
    // low-speed timeouts. Only the overall limit gets this message.
    if (code == CURLE_OPERATION_TIMEDOUT && request.limit.count() > 0 &&
        std::chrono::steady_clock::now() - started >= request.limit) {
        // 120000 ms reads "120 seconds", and 1500 ms reads "1500 ms".
        const auto ms = request.limit.count();
        return std::unexpected("it did not finish within " +
                               (ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds"
                                               : std::to_string(ms) + " ms"));
    }
    if (code != CURLE_OK) {
        return std::unexpected(error[0] ? std::string(error) : curl->easy_strerror(code));
    }
    // The status is read from curl only after success, and it is the final answer's status after
    // redirects.
    curl->easy_getinfo(e, CURLINFO_RESPONSE_CODE, &t.answer.status);
    return std::move(t.answer);
}

} // namespace tovra::updates
