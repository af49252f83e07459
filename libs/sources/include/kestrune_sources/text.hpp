#pragma once

// Text cleaning for the board adapters: what a job source sends (HTML, entity-escaped markup, XML and
// RSS feeds, dates in many forms) turned into the plain values of a `JobDraft`.
//
// What it promises:
// - Markup is treated as text, never parsed as a tree: unclosed tags, stray ">" and broken nesting pass
//   through the same steps as well-formed markup and never fail.
// - Every function is pure, thread-safe and linear in its input: where a tag pattern would backtrack
//   over unclosed tags, a hand scan with the pattern's exact result does the work.
// - Input that is not valid UTF-8 is read with U+FFFD for each invalid sequence (xml_blocks, which
//   answers views into its input, scans the bytes as they are).
// - Nothing fails: input a function cannot use gives the empty text, none or false.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune_core/timestamp.hpp>

namespace kestrune_sources::text {

// The plain text of an HTML fragment or document: scripts and styles dropped, list items as "• "
// lines, block elements as line breaks, other tags removed, entities decoded, runs of spaces made
// one, lines trimmed, at most one empty line in a row, and no white space at either end.
// Markup that arrives entirely entity-escaped (it holds "&lt;" and no "<") is unescaped first.
std::string html_to_text(std::string_view html);

// Replaces the named references "&nbsp;" (with a plain space), "&lt;", "&gt;", "&quot;", "&#39;",
// "&#x27;", "&rsquo;", "&lsquo;", "&ldquo;", "&rdquo;", "&mdash;", "&ndash;", "&hellip;" and
// "&bull;", then numeric references ("&#8364;", "&#x20ac;"; one naming no character is removed), then
// "&amp;", last, so text escaped twice is decoded once. Other named references stay as they are.
std::string decode_entities(std::string_view text);

// The raw inner text of every element named `tag` (case-sensitive, attributes allowed), in document
// order, each a view into `feed`: not trimmed, not decoded, CDATA wrappers included. A block ends at
// the first closing tag of that name; an element that is never closed yields nothing.
std::vector<std::string_view> xml_blocks(std::string_view feed, std::string_view tag);

// The first block of `tag`, trimmed, unwrapped from one CDATA section, decoded and trimmed again;
// the empty text when there is none.
std::string xml_text(std::string_view feed, std::string_view tag);

// A lenient date reader. Tries, on the trimmed text: RFC 3339 with an offset; RFC 2822 (the RSS
// form); "YYYY-MM-DDTHH:MM:SS" or "YYYY-MM-DD HH:MM:SS" in the first 19 bytes, read as UTC; Unix
// seconds of ten digits (1000000000 < n < 10000000000); "YYYY-MM-DD" in the first 10 bytes, at
// midnight UTC. None when no form fits.
std::optional<kestrune_core::Timestamp> parse_date(std::string_view text);

// True when the text holds one of the words remote, anywhere, distributed, work from home, wfh or
// telecommute, in any letter case, as a whole word.
bool looks_remote(std::string_view text);

} // namespace kestrune_sources::text
