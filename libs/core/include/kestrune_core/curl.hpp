#pragma once

// libcurl as the two HTTP clients (the job sources' and the AI layer's) reach it: through the private
// library libkestrune_curl.so (see installation.hpp), which the first request loads, so a start maps
// neither libcurl nor the TLS, LDAP, SSH and Kerberos libraries behind it. Only the clients' sources
// include this.
//
// `Client` is the one transfer both clients make: the URL that passed their checks handed to libcurl
// part by part (never text for it to parse again), a share of name look-ups and TLS sessions, a pool
// of easy handles that keep their live connections, the deadline, the headers, the body and a cap on
// the answer's, and the answer's status, headers and body. What differs between the clients is an
// option each sets: the schemes, a User-Agent, whether the body of an answer outside 2xx is read,
// whether a URL's user information is sent, and, for the loopback tests, a CA and connect-to entries.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

#include <kestrune_core/result.hpp>
#include <kestrune_core/url.hpp>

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

struct Header {
    std::string name;
    // An empty value is sent as an empty header, not dropped.
    std::string value;
};

struct Request {
    url::Url const& url;
    // "GET", "POST", or another method, which sends the body as a POST does.
    std::string_view method;
    std::span<Header const> headers;
    std::string_view body;
    // From handing the request over to the end of the answer's body.
    std::chrono::milliseconds timeout;
};

// The final answer (interim 1xx answers leave nothing): its status and headers in order, and its body
// unless the client reads no body of an answer outside 2xx.
struct Answer {
    std::uint16_t status = 0;
    std::vector<Header> headers;
    std::string body;

    // The value of the first header of that name, compared without regard to case.
    std::optional<std::string_view> header(std::string_view name) const;
};

struct Failure {
    // Before libcurl could be used, before an answer's headers were complete, or while its body was read.
    enum class Stage { starting, sending, reading_body };

    Stage stage = Stage::sending;
    // libcurl's text for what ended the transfer ("Couldn't connect to server"), or why it could not start.
    std::string message;
    // libcurl's own account of it, naming the host, port or certificate; may be empty.
    std::string detail;
    // The body was, or was announced as, longer than the cap.
    bool too_large = false;
};

struct ClientOptions {
    // The schemes libcurl may use, in its words: "https", or "http,https".
    std::string protocols = "https";
    std::optional<std::string> user_agent;
    std::size_t max_body_bytes = 64u * 1024 * 1024;
    // False: an answer outside 2xx ends the transfer after its headers, its body unread.
    bool read_refused_bodies = true;
    // Whether the user information of a URL is sent (as basic authentication).
    bool send_user_info = false;
    // For the loopback tests only: a CA to trust instead of the system's, and libcurl "connect to"
    // entries ("host:port:address:port"), with which no proxy is used.
    std::optional<std::string> ca_file;
    std::vector<std::string> connect_to;
};

// Safe to use from any number of threads at once. libcurl is loaded by the first transfer; a client that
// cannot have it fails each transfer at the starting stage with the reason.
class Client {
public:
    explicit Client(ClientOptions options);
    ~Client();
    Client(Client const&) = delete;
    Client& operator=(Client const&) = delete;

    tl::expected<Answer, Failure> perform(Request const& request) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace kestrune_core::curl
