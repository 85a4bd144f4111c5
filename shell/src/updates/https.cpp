#include "updates/https.hpp"

#include "app/identity.hpp"
#include "net/curl_library.hpp"

#include <memory>

namespace tovra::updates {

namespace {

struct Transfer {
    const net::CurlLibrary* curl = nullptr;
    CURL* easy = nullptr;
    const HttpsGet* request = nullptr;
    HttpsAnswer answer;
    bool too_large = false;
};

bool successful(long status) {
    return status >= 200 && status < 300;
}

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    long status = 0;
    t.curl->easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (!successful(status)) {
        return n; // an error page is dropped; only its status is reported
    }
    if (t.answer.body.size() + n > t.request->max_bytes) {
        t.too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    t.answer.body.append(data, n);
    if (t.request->on_chunk) {
        curl_off_t announced = -1;
        t.curl->easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        t.request->on_chunk(n, announced > 0 ? static_cast<std::uint64_t>(announced) : 0);
    }
    return n;
}

} // namespace

std::expected<HttpsAnswer, std::string> https_get(const HttpsGet& request, const TlsTrust& trust) {
    const net::CurlLibrary* curl = net::curl_library();
    if (!curl) {
        return std::unexpected("the transfer library could not be loaded");
    }
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl->easy_init(),
                                                                   curl->easy_cleanup);
    if (!easy) {
        return std::unexpected("the transfer library could not start");
    }
    Transfer t{.curl = curl, .easy = easy.get(), .request = &request};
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
    curl->easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    curl->easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl->easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (trust.authority_file()) {
        curl->easy_setopt(e, CURLOPT_CAINFO, trust.authority_file()->c_str());
        curl->easy_setopt(e, CURLOPT_CAPATH, nullptr);
    }
    curl->easy_setopt(e, CURLOPT_NOSIGNAL, 1L); // worker threads; no SIGALRM for resolving
    curl->easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 30L);
    // A stalled transfer (under 1 byte per second for a minute) ends with an error.
    curl->easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl->easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 60L);
    curl->easy_setopt(e, CURLOPT_TIMEOUT, static_cast<long>(request.limit.count()));
    curl->easy_setopt(e, CURLOPT_USERAGENT, user_agent.c_str());
    curl->easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl->easy_setopt(e, CURLOPT_WRITEFUNCTION, on_data);
    curl->easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl->easy_setopt(e, CURLOPT_ERRORBUFFER, error);

    const CURLcode code = curl->easy_perform(e);
    if (t.too_large) {
        return std::unexpected("the answer is larger than " + std::to_string(request.max_bytes) +
                               " bytes");
    }
    if (code != CURLE_OK) {
        return std::unexpected(error[0] ? std::string(error) : curl->easy_strerror(code));
    }
    curl->easy_getinfo(e, CURLINFO_RESPONSE_CODE, &t.answer.status);
    return std::move(t.answer);
}

} // namespace tovra::updates
