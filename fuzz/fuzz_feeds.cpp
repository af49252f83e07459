// The two XML feeds (the Personio employer feed and the Teamtailor RSS feed) read from arbitrary text:
// the scans must end, stay in bounds and give only drafts with valid text. The first byte picks the feed.

#include <kestrune_sources/personio.hpp>
#include <kestrune_sources/teamtailor.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <kestrune_core/unicode.hpp>

using namespace kestrune_sources;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The feeds are read after invalid UTF-8 was replaced, as `Http::get_text` hands them over.
    auto feed = kestrune_core::unicode::lossy_utf8(
        std::string_view(reinterpret_cast<char const*>(data + 1), size - 1));
    auto drafts
        = data[0] % 2 == 0 ? personio::parse(feed, "acme", "Acme") : teamtailor::parse(feed, "acme", "Acme");
    for (auto const& draft : drafts) {
        if (draft.title.empty() || !draft.url.starts_with("https://"))
            std::abort();
        for (auto const* text : { &draft.title, &draft.location, &draft.description })
            if (!kestrune_core::unicode::is_valid_utf8(*text))
                std::abort();
        if (draft.posted_at && !draft.posted_at->in_rfc3339_range())
            std::abort();
    }
    return 0;
}
