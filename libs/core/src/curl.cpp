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

} // namespace kestrune_core::curl
