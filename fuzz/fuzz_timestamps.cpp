// The time-stamp reader, the day reader and the sources' date reader on arbitrary text. What they read
// must be in the years a stored text can hold and must read back the same from both written forms.

#include <kestrune_core/timestamp.hpp>
#include <kestrune_sources/text.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

using kestrune_core::Timestamp;

namespace {

void round_trip(Timestamp stamp)
{
    if (!stamp.in_rfc3339_range())
        std::abort();
    for (auto const& written : { stamp.to_rfc3339(), stamp.to_store_text() }) {
        auto again = Timestamp::parse_rfc3339(written);
        if (!again || *again != stamp)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);

    if (auto stamp = Timestamp::parse_rfc3339(text))
        round_trip(*stamp);
    if (auto stamp = kestrune_sources::text::parse_date(text))
        round_trip(*stamp);
    if (auto day = kestrune_core::parse_day(text)) {
        // A day is read from exactly its written form.
        if (kestrune_core::format_day(*day) != text)
            std::abort();
    }
    // Milliseconds from the first eight bytes, as a source sends them: any count, no overflow.
    if (size >= 8) {
        std::int64_t millis = 0;
        for (int i = 0; i < 8; ++i)
            millis = static_cast<std::int64_t>(static_cast<std::uint64_t>(millis) << 8 | data[i]);
        if (auto stamp = Timestamp::from_unix_millis(millis))
            round_trip(*stamp);
        (void)Timestamp { millis, 0 }.to_store_text();
    }
    return 0;
}
