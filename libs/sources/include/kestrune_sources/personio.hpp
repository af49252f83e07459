#pragma once

// Personio job pages, read through the XML feed each employer publishes at
// "https://{slug}.jobs.personio.de/xml". The feed holds every posting with its description, so
// Personio postings never need a later description fetch. The feed is read with the text helpers
// (`text::xml_blocks`, `text::xml_text`), not parsed as a tree: markup they cannot read only hides
// elements. A body without the feed's root element "workzag-jobs" (an error page, a truncated answer)
// fails the board with the decoding error.

#include <array>
#include <string_view>
#include <vector>

#include <kestrune_sources/fetch.hpp>
#include <kestrune_sources/hosts.hpp>

namespace kestrune_sources::personio {

// One employer label in front of either Personio company domain.
inline constexpr std::array<std::string_view, 2> ALLOWED_HOSTS
    = { "*.jobs.personio.de", "*.jobs.personio.com" };
static_assert(ALLOWED_HOSTS[0].substr(2) == hosts::personio_domains[0]
    && ALLOWED_HOSTS[1].substr(2) == hosts::personio_domains[1]);

// One GET of the feed; its postings. The slug must pass `slug_ok` and hold no "." (`InvalidSlug`).
Result<std::vector<JobDraft>> fetch(Http const& http, std::string_view slug, std::string_view company);

// The drafts of every "position" of the feed, in feed order. A position without an all-digit "id" or
// without a "name" is left out; never fails.
std::vector<JobDraft> parse(std::string_view feed, std::string_view slug, std::string_view company);

} // namespace kestrune_sources::personio
