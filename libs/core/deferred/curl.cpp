// The private library through which the HTTP clients reach libcurl, loaded by the first request.

#include <kestrune_core/curl.hpp>

extern "C" __attribute__((visibility("default"))) void const* kestrune_curl_library()
{
    static kestrune_core::curl::Library const table {
        &curl_global_init,
        &curl_easy_init,
        &curl_easy_setopt,
        &curl_easy_perform,
        &curl_easy_getinfo,
        &curl_easy_strerror,
        &curl_easy_reset,
        &curl_easy_cleanup,
        &curl_slist_append,
        &curl_slist_free_all,
        &curl_share_init,
        &curl_share_setopt,
        &curl_share_cleanup,
        &curl_url,
        &curl_url_set,
        &curl_url_cleanup,
    };
    return &table;
}
