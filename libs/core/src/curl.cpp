#include <kestrune_core/curl.hpp>

#include <cstdlib>
#include <fmt/format.h>
#include <utility>

#include <kestrune_core/installation.hpp>
#include <kestrune_core/unicode.hpp>

namespace kestrune_core::curl {

namespace {

Result<Library const*> load()
{
    auto const* library = TRY(installation::private_library<Library>(library_file, library_entry));
    if (auto code = library->global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
        return fail(fmt::format("libcurl's set-up failed: {}", library->easy_strerror(code)));
    return library;
}

} // namespace

Result<Library const*> library()
{
    static auto const answer = load();
    return answer;
}

Library const& loaded()
{
    auto const& answer = library();
    // Nothing holds a libcurl handle unless the library was loaded.
    if (!answer)
        std::abort();
    return **answer;
}

Result<std::unique_ptr<Share>> Share::create(Library const& library)
{
    std::unique_ptr<Share> share { new Share };
    share->m_library = &library;
    share->m_handle = library.share_init();
    if (!share->m_handle)
        return fail("out of memory");
    library.share_setopt(share->m_handle, CURLSHOPT_LOCKFUNC, &Share::lock);
    library.share_setopt(share->m_handle, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
    library.share_setopt(share->m_handle, CURLSHOPT_USERDATA, share.get());
    library.share_setopt(share->m_handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    library.share_setopt(share->m_handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    return share;
}

Share::~Share()
{
    if (m_handle)
        m_library->share_cleanup(m_handle);
}

void Share::lock(CURL*, curl_lock_data data, curl_lock_access, void* user)
{
    static_cast<Share*>(user)->m_locks[static_cast<std::size_t>(data)].lock();
}

void Share::unlock(CURL*, curl_lock_data data, void* user)
{
    static_cast<Share*>(user)->m_locks[static_cast<std::size_t>(data)].unlock();
}

std::optional<std::string_view> Answer::header(std::string_view name) const
{
    for (auto const& header : headers) {
        if (unicode::equals_ignoring_ascii_case(header.name, name))
            return header.value;
    }
    return std::nullopt;
}

namespace {

template<class Owner, auto Library::*Free> struct Deleter {
    void operator()(Owner* pointer) const { (loaded().*Free)(pointer); }
};

using UrlHandle = std::unique_ptr<CURLU, Deleter<CURLU, &Library::url_cleanup>>;
using HeaderList = std::unique_ptr<curl_slist, Deleter<curl_slist, &Library::slist_free_all>>;

// A client keeps this many idle handles, with their live connections: a scan fetches at most six boards
// at once, and a few more cover description fetches.
constexpr std::size_t max_idle_handles = 8;

// The state of one transfer, seen by libcurl's callbacks.
struct Transfer {
    Library const* curl = nullptr;
    CURL* easy = nullptr;
    ClientOptions const* options = nullptr;
    Answer answer;
    bool final_headers = false; // the headers of the final (non-1xx) answer are complete
    bool refused_body = false; // stopped on purpose after the headers of an answer outside 2xx
    bool too_large = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new status line: interim (1xx) answers before it leave nothing behind.
        transfer.answer.headers.clear();
        return line.size();
    }
    if (line == "\r\n" || line == "\n") {
        long code = 0;
        transfer.curl->easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &code);
        if (code >= 100 && code < 200)
            return line.size();
        transfer.answer.status = static_cast<std::uint16_t>(code);
        transfer.final_headers = true;
        if ((code < 200 || code > 299) && !transfer.options->read_refused_bodies) {
            transfer.refused_body = true;
            return 0;
        }
        // A body announced as too long is refused before any of it is read.
        curl_off_t announced = -1;
        transfer.curl->easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        if (announced > 0 && static_cast<std::uint64_t>(announced) > transfer.options->max_body_bytes) {
            transfer.too_large = true;
            return 0;
        }
        return line.size();
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        auto value = line.substr(colon + 1);
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
            value.remove_suffix(1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        transfer.answer.headers.push_back({ std::string(line.substr(0, colon)), std::string(value) });
    }
    return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    auto length = size * count;
    if (length > transfer.options->max_body_bytes - transfer.answer.body.size()) {
        transfer.too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    transfer.answer.body.append(data, length);
    return length;
}

} // namespace

struct Client::State {
    ClientOptions options;
    std::once_flag started;
    // Set by the first transfer once libcurl is loaded and set up; the reason it is not otherwise.
    Library const* curl = nullptr;
    std::string start_failure;
    std::unique_ptr<Share> share;
    HeaderList connect_to;
    std::mutex pool_mutex;
    std::vector<CURL*> idle;

    // libcurl and the TLS library behind it are loaded and set up by the first transfer, not with the
    // client, which exists from the program's start: most sessions begin without a request.
    bool start()
    {
        std::call_once(started, [this] {
            auto loaded_library = library();
            if (!loaded_library) {
                start_failure = std::move(loaded_library).error().message;
                return;
            }
            auto const& library = **loaded_library;
            for (auto const& entry : options.connect_to)
                connect_to.reset(library.slist_append(connect_to.release(), entry.c_str()));
            auto made = Share::create(library);
            if (!made) {
                start_failure = std::move(made).error().message;
                return;
            }
            share = std::move(*made);
            curl = &library;
        });
        return curl != nullptr;
    }

    // The parsed URL part by part, exactly as it passed the client's checks.
    UrlHandle handle_of(url::Url const& target) const
    {
        UrlHandle handle(curl->url());
        if (!handle)
            return nullptr;
        auto set = [&](CURLUPart part, std::string_view value) {
            std::string text(value);
            return curl->url_set(handle.get(), part, text.c_str(), 0) == CURLUE_OK;
        };
        bool ok = set(CURLUPART_SCHEME, target.scheme()) && set(CURLUPART_HOST, target.host())
            && set(CURLUPART_PATH, target.path());
        if (auto port = target.port())
            ok = ok && set(CURLUPART_PORT, std::to_string(*port));
        if (auto query = target.query())
            ok = ok && set(CURLUPART_QUERY, *query);
        if (options.send_user_info && !target.username().empty())
            ok = ok && set(CURLUPART_USER, target.username());
        if (options.send_user_info && !target.password().empty())
            ok = ok && set(CURLUPART_PASSWORD, target.password());
        return ok ? std::move(handle) : nullptr;
    }

    CURL* acquire()
    {
        {
            std::lock_guard guard(pool_mutex);
            if (!idle.empty()) {
                auto* easy = idle.back();
                idle.pop_back();
                // Keeps the handle's live connections and caches, forgets every option.
                curl->easy_reset(easy);
                return easy;
            }
        }
        return curl->easy_init();
    }

    void release(CURL* easy)
    {
        // The URL handle, the header list and the error buffer die with this transfer; the handle must
        // not point at them.
        curl->easy_setopt(easy, CURLOPT_CURLU, nullptr);
        curl->easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
        curl->easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
        std::lock_guard guard(pool_mutex);
        if (idle.size() < max_idle_handles) {
            idle.push_back(easy);
            return;
        }
        curl->easy_cleanup(easy);
    }

    ~State()
    {
        // Handles exist only once libcurl was loaded; the share goes after the handles that use it.
        for (auto* easy : idle)
            curl->easy_cleanup(easy);
    }
};

Client::Client(ClientOptions options)
    : m_state(std::make_unique<State>())
{
    m_state->options = std::move(options);
}

Client::~Client() = default;

tl::expected<Answer, Failure> Client::perform(Request const& request) const
{
    using Stage = Failure::Stage;
    auto failure = [](Stage stage, std::string message) {
        return tl::unexpected(Failure { stage, std::move(message), {}, false });
    };
    auto& state = *m_state;
    if (!state.start())
        return failure(Stage::starting, state.start_failure);
    auto const& curl = *state.curl;
    auto const& options = state.options;
    auto target = state.handle_of(request.url);
    if (!target)
        return failure(Stage::sending, "the URL cannot be handed to libcurl");

    HeaderList headers;
    auto add = [&](std::string const& line) {
        auto* extended = curl.slist_append(headers.get(), line.c_str());
        if (!extended)
            return false;
        (void)headers.release();
        headers.reset(extended);
        return true;
    };
    for (auto const& header : request.headers) {
        // "Name;" is libcurl's way of sending a header with an empty value; "Name:" would drop it.
        if (!add(header.value.empty() ? header.name + ";" : header.name + ": " + header.value))
            return failure(Stage::sending, "out of memory");
    }
    bool const sends_body = request.method != "GET";
    // A body goes out at once, never after a "100 Continue" round trip.
    if (sends_body && !add("Expect:"))
        return failure(Stage::sending, "out of memory");

    auto* easy = state.acquire();
    if (!easy)
        return failure(Stage::sending, "out of memory");
    Transfer transfer;
    transfer.curl = &curl;
    transfer.easy = easy;
    transfer.options = &options;
    std::array<char, CURL_ERROR_SIZE> error {};

    curl.easy_setopt(easy, CURLOPT_CURLU, target.get());
    curl.easy_setopt(easy, CURLOPT_SHARE, state.share->handle());
    curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, options.protocols.c_str());
    curl.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, options.protocols.c_str());
    // Redirects are the clients' own matter.
    curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(
        easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(request.timeout.count(), 1)));
    curl.easy_setopt(easy, CURLOPT_ERRORBUFFER, error.data());
    if (options.user_agent)
        curl.easy_setopt(easy, CURLOPT_USERAGENT, options.user_agent->c_str());
    curl.easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    curl.easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl.easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
    curl.easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
    curl.easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    if (request.method == "GET") {
        curl.easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        curl.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl.easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        if (request.method != "POST")
            curl.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, std::string(request.method).c_str());
    }
    if (options.ca_file)
        curl.easy_setopt(easy, CURLOPT_CAINFO, options.ca_file->c_str());
    if (state.connect_to) {
        curl.easy_setopt(easy, CURLOPT_CONNECT_TO, state.connect_to.get());
        curl.easy_setopt(easy, CURLOPT_PROXY, "");
    }

    auto const code = curl.easy_perform(easy);
    state.release(easy);

    if (transfer.refused_body || code == CURLE_OK) {
        if (!transfer.final_headers)
            return failure(Stage::sending, "no answer");
        return std::move(transfer.answer);
    }
    return tl::unexpected(Failure { transfer.final_headers ? Stage::reading_body : Stage::sending,
        curl.easy_strerror(code), error.data(), transfer.too_large });
}

} // namespace kestrune_core::curl
