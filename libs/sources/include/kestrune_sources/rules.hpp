#pragma once

// The rules for a board's value: a slug for a careers board, a query for a search source. The
// adapters check their value with these before they build a request, and board validation applies the
// same checks before a board is stored. A slug that passes `slug_ok` needs no escaping in a URL and is
// inserted into URLs unchanged.

#include <optional>
#include <string_view>

#include <kestrune_sources/http.hpp>

namespace kestrune_sources {

// 1 to 100 bytes of ASCII letters, digits, "-", "." and "_", with no ".." anywhere; not trimmed, case
// kept. Failure: `InvalidSlug` with the slug as passed in.
Result<void> slug_ok(std::string_view slug);

// For the boards whose slug becomes a host label (Recruitee, Personio, Teamtailor): `slug_ok`, and no
// "." at all. Failure: `InvalidSlug` with the slug.
Result<void> label_slug_ok(std::string_view slug);

// Not blank after trimming white space, at most 120 characters counted on the untrimmed text, and no
// control character (U+0000 to U+001F, U+007F to U+009F) anywhere. Failure: `InvalidSlug` with the
// untrimmed query.
Result<void> query_ok(std::string_view query);

// "terms @ place": both views into the query, trimmed; the terms may be empty, and a place that is
// empty after trimming is none. Without "@" the whole query, trimmed, is the terms.
struct SplitQuery {
    std::string_view terms;
    std::optional<std::string_view> place;

    bool operator==(SplitQuery const&) const = default;
};
SplitQuery split_query(std::string_view query);

// For the search sources whose API answers unfiltered: true when every white-space separated word of
// the query's terms (the place is ignored) occurs, lower-cased, somewhere in the lower-cased text;
// true for a query without words.
bool matches_query(std::string_view text, std::string_view query);

} // namespace kestrune_sources
