#pragma once

// The transfer library is needed only to fetch updates and to send crash reports the user chose
// to send. Loading it (and the TLS, LDAP and SSH libraries it pulls in) on first use keeps several
// MiB of mappings out of every shell that never does either.

#include <curl/curl.h>

namespace tovra::net {

struct CurlLibrary {
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_wakeup) multi_wakeup;
};

/**
 * The loaded and initialised library, or null when it is not installed or lacks a function this
 * shell calls. Loaded once, on the first call; safe from any thread.
 */
const CurlLibrary* curl_library();

} // namespace tovra::net
