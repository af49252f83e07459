#include <kestrune_core/curl.hpp>

#include <cstdlib>
#include <fmt/format.h>

#include <kestrune_core/installation.hpp>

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

} // namespace kestrune_core::curl
