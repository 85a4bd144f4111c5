/*
 * Answers requests under the app's scheme from the embedded web-UI files. app_path strips the
 * origin, query and fragment. answer_app_request serves that path, or a not-found answer for a
 * foreign URI, and turns the result into status, reason phrase and headers.
 */
#include "host/app_scheme.hpp"

#include "app/identity.hpp"
#include "assets/asset_server.hpp"

#include <optional>

namespace tovra::host {

namespace {

std::string_view reason_of(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    default:
        return "Internal Server Error";
    }
}

} // namespace

std::optional<std::string_view> app_path(std::string_view uri) {
    if (!uri.starts_with(app::kAppOrigin)) {
        return std::nullopt;
    }
    std::string_view rest = uri.substr(app::kAppOrigin.size());
    // The query and fragment are cut before the emptiness test, so "<origin>?x" and "<origin>#y"
    // both become "/".
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.empty()) {
        return "/";
    }
    // A non-empty rest without a leading '/' means the origin was only a prefix, as in
    // "<origin>.evil" or "<origin>:8080".
    if (rest.front() != '/') {
        return std::nullopt; // another host that merely starts the same, or a port
    }
    return rest;
}

SchemeAnswer answer_app_request(std::string_view uri, std::span<const assets::EmbeddedFile> files) {
    const auto path = app_path(uri);
    auto response = path ? assets::serve(*path, files) : assets::not_found(uri);
    SchemeAnswer answer{
        .status = response.status,
        .reason = std::string(reason_of(response.status)),
        .content_type = response.content_type,
        .headers = {},
        .body = std::move(response.body),
    };
    // Text types get a character set appended, so "text/html" becomes "text/html; charset=utf-8";
    // the content_type field keeps the bare value.
    answer.headers.emplace_back("Content-Type", response.content_type.starts_with("text/")
                                                    ? response.content_type + "; charset=utf-8"
                                                    : response.content_type);
    if (response.content_security_policy) {
        answer.headers.emplace_back("Content-Security-Policy", *response.content_security_policy);
    }
    return answer;
}

SchemeAnswer answer_app_request(std::string_view uri) {
    return answer_app_request(uri, assets::embedded_files());
}

} // namespace tovra::host
