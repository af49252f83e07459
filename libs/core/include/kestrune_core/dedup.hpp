#pragma once

// The two identities under which the store recognises a posting it has seen before: the dedup key,
// built from company, title and link, and the canonical form of the link. A draft matches a stored job
// when either equals the job's, so one posting reached through tracking links, with a trailing slash,
// a "www." host or accents written differently lands on one job. Every function is pure and total.

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrune_core::dedup {

// ASCII lower-case letters and digits, runs of anything else as one "-": "R&D Manager" gives
// "r-d-manager". Text is decomposed (NFKD) first, and whatever has no ASCII form is dropped.
std::string slugify(std::string_view text);
// The first six hexadecimal digits of the SHA-1 of the text.
std::string sha1_short(std::string_view text);
// The slug when at most `limit` bytes long; else its head, "-" and the hash of the whole slug.
std::string cap(std::string_view slug, std::size_t limit);
// True when the text holds a letter of a script other than Latin, Common and Inherited, which its
// slug loses.
bool lost_letters(std::string_view text);
std::string job_key(std::string_view company, std::string_view title, std::string_view link);
// The link without tracking parameters, fragment, "www." and trailing slashes; a text that is not an
// absolute URL comes back trimmed and otherwise unchanged.
std::string canonical_url(std::string_view link);

} // namespace kestrune_core::dedup
