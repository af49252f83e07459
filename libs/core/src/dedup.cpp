/*
 * Derives comparable text from a job posting: a key made from company, title and link, and a
 * normal form of the link with tracking parameters removed. The key is built by slugging each
 * part, cutting it to a length, then adding digits or a hash wherever slugging lost what told two
 * postings apart. The two results are computed separately, and no state is kept between calls, so
 * equal input gives an equal result.
 */
#include <kestrune_core/dedup.hpp>

#include <kestrune_core/ascii.hpp>
#include <kestrune_core/hash.hpp>
#include <kestrune_core/unicode.hpp>
#include <kestrune_core/url.hpp>

namespace kestrune_core::dedup {

namespace {

// The first run of at least six ASCII digits, taken whole; empty when there is none.
std::string_view long_digit_run(std::string_view link)
{
    // Short runs are skipped whole: in "/2024/jobs/1234567" the four digits of 2024 are passed
    // over and "1234567" is returned. The result is a view into the link and lives no longer than
    // it.
    std::size_t position = 0;
    while (position < link.size()) {
        if (!ascii::is_digit(link[position])) {
            ++position;
            continue;
        }
        auto start = position;
        while (position < link.size() && ascii::is_digit(link[position]))
            ++position;
        if (position - start >= 6)
            return link.substr(start, position - start);
    }
    return {};
}

bool is_tracking_key(std::string_view key)
{
    static constexpr std::string_view tracking_keys[]
        = { "src", "ref", "trk", "refid", "gclid", "gh_src", "gh_jid", "source", "fbclid", "mc_cid", "mc_eid",
              "referrer", "trackingid", "lever-source", "lever-origin" };
    // Only the key is lowered, so entries in the table must be lower case to match.
    auto lowered = unicode::ascii_lower(key);
    if (lowered.starts_with("utm_"))
        return true;
    for (auto tracking : tracking_keys) {
        if (lowered == tracking)
            return true;
    }
    return false;
}

} // namespace

std::string slugify(std::string_view text)
{
    // Declared outside the branch because text may become a view of it and is read until the loop
    // ends.
    std::string decomposed;
    if (!unicode::is_ascii(text)) {
        decomposed = unicode::nfkd(text);
        text = decomposed;
    }
    std::string slug;
    slug.reserve(text.size());
    bool pending_separator = false;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80)
            continue; // no ASCII form: dropped, not a separator
        if (byte >= 'A' && byte <= 'Z')
            c = static_cast<char>(byte - 'A' + 'a');
        bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!kept) {
            pending_separator = true;
            continue;
        }
        // A separator is written only once a kept character follows, so the slug never starts or
        // ends with a hyphen or doubles one: "C++ / Qt" becomes "c-qt".
        if (pending_separator && !slug.empty())
            slug.push_back('-');
        pending_separator = false;
        slug.push_back(c);
    }
    return slug;
}

std::string sha1_short(std::string_view text)
{
    return hash::sha1_hex(text).substr(0, 6);
}

// The hash covers the whole slug, so long slugs that share their first characters still differ.
// The result can exceed the limit by seven: with 40, at most 40 + 1 + 6 = 47 characters.
std::string cap(std::string_view slug, std::size_t limit)
{
    if (slug.size() <= limit)
        return std::string { slug };
    auto head = slug.substr(0, limit);
    while (!head.empty() && head.back() == '-')
        head.remove_suffix(1);
    std::string capped { head };
    capped += '-';
    capped += sha1_short(slug);
    return capped;
}

bool lost_letters(std::string_view text)
{
    if (unicode::is_ascii(text))
        return false; // ASCII letters are Latin, everything else in ASCII is Common
    bool lost = false;
    // Decomposing first lets compatibility forms such as full-width Latin letters count as the
    // Latin letters that slugify keeps.
    unicode::for_each_code_point(unicode::nfkd(text), [&](char32_t code_point) {
        if (!lost && unicode::is_alphabetic(code_point)) {
            auto script = unicode::script(code_point);
            lost = script != unicode::Script::Latin && script != unicode::Script::Common
                && script != unicode::Script::Inherited;
        }
    });
    return lost;
}

std::string job_key(std::string_view company, std::string_view title, std::string_view link)
{
    auto company_part = cap(slugify(company), 40);
    if (company_part.empty() || lost_letters(company)) {
        // Trimming, lowering and composing make spellings that differ only in case, outer space or
        // composition hash alike.
        auto normalised = unicode::nfc(unicode::to_lower(unicode::trim(company)));
        if (normalised.empty())
            company_part = "unknown-company";
        else if (!company_part.empty())
            company_part.append("-").append(sha1_short(normalised));
        else
            company_part = std::string { "company-" }.append(sha1_short(normalised));
    }

    auto title_part = cap(slugify(title), 60);
    if (title_part.empty() || lost_letters(title)) {
        // A long number in the link is preferred to a hash: the title "Разработчик Go" slugs to
        // "go", and with a link ending in 1234567 it becomes "go-1234567".
        auto digits = long_digit_run(link);
        if (!digits.empty()) {
            if (title_part.empty())
                title_part = std::string { digits };
            else
                title_part.append("-").append(digits);
        } else {
            auto hash = sha1_short(link.empty() ? title : link);
            // With no title part yet, this slug can be non-empty only when the title is empty and
            // the link supplies it; a title of symbols alone falls through to "untitled-" and the
            // hash.
            auto slug = slugify(title.empty() ? link : title);
            if (!title_part.empty())
                title_part.append("-").append(hash);
            else if (!slug.empty())
                title_part = slug;
            else
                title_part = std::string { "untitled-" }.append(hash);
        }
    }

    std::string key;
    key.reserve(company_part.size() + 1 + title_part.size());
    key += company_part;
    // Slugs, digits and hashes hold no underscore, so the key has exactly one, between company and
    // title.
    key += '_';
    key += title_part;
    return key;
}

std::string canonical_url(std::string_view link)
{
    auto trimmed = unicode::trim(link);
    auto parsed = url::parse(trimmed);
    if (!parsed)
        return std::string { trimmed };
    auto& target = *parsed;

    if (target.has_host()) {
        std::string_view host = target.host();
        while (!host.empty() && host.back() == '.')
            host.remove_suffix(1);
        while (host.starts_with("www."))
            host.remove_prefix(4);
        auto lowered = unicode::ascii_lower(host);
        // A host the URL refuses leaves the parsed one in place.
        target.set_host(lowered);
    }
    target.set_fragment(std::nullopt);

    auto pairs = url::form_urlencoded::parse(target.query().value_or(""));
    std::erase_if(pairs, [](auto const& pair) { return is_tracking_key(pair.first); });
    // Removing the query, rather than setting it empty, leaves no bare question mark and lets the
    // slash trimming below run.
    if (pairs.empty())
        target.set_query(std::nullopt);
    else
        target.set_query(url::form_urlencoded::serialize(pairs));

    auto text = target.href();
    if (!target.query()) {
        while (!text.empty() && text.back() == '/')
            text.pop_back();
    }
    return text;
}

} // namespace kestrune_core::dedup
