#pragma once

// Teamtailor career pages, read through the RSS feed each one publishes. A followed Teamtailor board
// is the employer's host label in front of the Teamtailor company domain: "acme" stands for
// https://acme.teamtailor.com. The feed carries the descriptions, so no posting needs a second fetch.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune_sources/fetch.hpp>
#include <kestrune_sources/hosts.hpp>

namespace kestrune_sources::teamtailor {

// The feed of every employer: one host label in front of the company domain.
inline constexpr std::array<std::string_view, 1> ALLOWED_HOSTS = { "*.teamtailor.com" };
static_assert(ALLOWED_HOSTS[0].substr(2) == hosts::teamtailor_domain);

// "https://{slug}.teamtailor.com/jobs.rss"
std::string feed_url(std::string_view slug);

// `label_slug_ok` on the slug (no request when it fails), one GET of the feed, then `parse`.
Result<std::vector<JobDraft>> fetch(Http const& http, std::string_view slug, std::string_view company);

// The postings of a feed, in feed order. The feed is read as text, element by element, never as a
// tree: text without "item" elements (an HTML page, say) gives no postings, and an item without an
// https link or without a title is left out.
std::vector<JobDraft> parse(std::string_view feed, std::string_view slug, std::string_view company);

} // namespace kestrune_sources::teamtailor
