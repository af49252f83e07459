#pragma once

// libcurl as the two HTTP clients (the job sources' and the AI layer's) reach it: through the private
// library libkestrune_curl.so (see installation.hpp), which the first request loads, so a start maps
// neither libcurl nor the TLS, LDAP, SSH and Kerberos libraries behind it. Only the clients' sources
// include this.

#include <array>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include <kestrune_core/result.hpp>

namespace kestrune_core::curl {

// The libcurl functions the clients call, by the names they have there without "curl_".
struct Library {
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_easy_reset) easy_reset;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_share_init) share_init;
    decltype(&::curl_share_setopt) share_setopt;
    decltype(&::curl_share_cleanup) share_cleanup;
    decltype(&::curl_url) url;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_cleanup) url_cleanup;
};

inline constexpr char library_file[] = "libkestrune_curl.so";
inline constexpr char library_entry[] = "kestrune_curl_library";

// libcurl, loaded and set up (its global set-up, once in the process) by the first call; every later
// call answers the same. Fails with the loader's reason, or "libcurl's set-up failed: <reason>".
Result<Library const*> library();

// The library a successful `library()` answered, for code that runs only once one did: whatever holds
// a libcurl handle or list.
Library const& loaded();

// The share handle of one client's easy handles: the DNS cache and the TLS sessions, one lock per kind
// of data as libcurl asks, so any number of threads may run transfers at once. Connections are not
// shared: libcurl does not support sharing its connection cache between threads that run transfers at
// the same time.
class Share {
public:
    // Fails with "out of memory".
    static Result<std::unique_ptr<Share>> create(Library const& library);
    ~Share();
    Share(Share const&) = delete;
    Share& operator=(Share const&) = delete;

    CURLSH* handle() const { return m_handle; }

private:
    Share() = default;
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user);
    static void unlock(CURL*, curl_lock_data data, void* user);

    Library const* m_library = nullptr;
    CURLSH* m_handle = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> m_locks;
};

} // namespace kestrune_core::curl
