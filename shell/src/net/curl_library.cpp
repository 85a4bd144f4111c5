/*
 * Opens libcurl at run time on first use and resolves each function the shell calls into one
 * static table of pointers, then runs the library's global setup. curl_library keeps load's result
 * in a function-local static, so loading runs once and every caller gets the same table, or null.
 */
#include "net/curl_library.hpp"

#include <dlfcn.h>

namespace tovra::net {

namespace {

template <typename Function>
bool resolve(void* handle, const char* name, Function& out) {
    // dlsym hands back an untyped address; it is cast to the exact libcurl signature, and null
    // means the name is absent.
    out = reinterpret_cast<Function>(dlsym(handle, name));
    return out != nullptr;
}

const CurlLibrary* load() {
    // The library stays loaded for the process's life: handles and callbacks outlive any caller.
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        return nullptr;
    }
    // Static, so the returned pointer stays valid; it is filled only here because load runs once.
    static CurlLibrary lib{};
    decltype(&::curl_global_init) global_init = nullptr;
    // The && chain stops at the first missing name, so any gap leaves later fields null and the
    // table unreturned.
    const bool complete =
        resolve(handle, "curl_global_init", global_init) &&
        resolve(handle, "curl_easy_init", lib.easy_init) &&
        resolve(handle, "curl_easy_cleanup", lib.easy_cleanup) &&
        resolve(handle, "curl_easy_setopt", lib.easy_setopt) &&
        resolve(handle, "curl_easy_getinfo", lib.easy_getinfo) &&
        resolve(handle, "curl_easy_perform", lib.easy_perform) &&
        resolve(handle, "curl_easy_strerror", lib.easy_strerror) &&
        resolve(handle, "curl_slist_append", lib.slist_append) &&
        resolve(handle, "curl_slist_free_all", lib.slist_free_all) &&
        resolve(handle, "curl_multi_init", lib.multi_init) &&
        resolve(handle, "curl_multi_cleanup", lib.multi_cleanup) &&
        resolve(handle, "curl_multi_add_handle", lib.multi_add_handle) &&
        resolve(handle, "curl_multi_remove_handle", lib.multi_remove_handle) &&
        resolve(handle, "curl_multi_perform", lib.multi_perform) &&
        resolve(handle, "curl_multi_poll", lib.multi_poll) &&
        resolve(handle, "curl_multi_wakeup", lib.multi_wakeup);
    // global_init is not kept in the table because it is called only here; on any failure the
    // handle stays open but null is returned.
    if (!complete || global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        return nullptr;
    }
    return &lib;
}

} // namespace

const CurlLibrary* curl_library() {
    // A null result is cached too, so a failed load is never retried.
    static const CurlLibrary* const loaded = load();
    return loaded;
}

} // namespace tovra::net
