/*
 * Builds filled-in documents by hand, each call returning a new value that the caller may change
 * freely. The long resume is made from the rich one with only its experience replaced, so header,
 * summary, education and skills are the same in both. The resume's summary and the letter's first
 * body paragraph end in the same run of special characters, so both kinds of document can show
 * whether data stays plain text.
 */
#pragma once

// Documents shared by the rendering tests and the benchmark: a rich resume and letter whose texts hold
// the markup language's special characters.

#include <string>

#include <kestrune_docs/letter.hpp>
#include <kestrune_docs/resume.hpp>

namespace kestrune_docs::testing {

// Characters that would be markup if the templates read the data as markup.
inline constexpr char const* markup_characters = "#hash *star* _under_ $dollar$ [bracket] <angle> @at \\back";

inline resume::ResumeDoc rich_resume()
{
    resume::ResumeDoc doc;
    doc.name = "Kari Nordmann";
    doc.headline = "Senior platform engineer";
    doc.contact = { "kari@example.org", "Oslo, Norway", "github.com/kari" };
    // The explicit std::string is needed because two character pointers cannot be joined with +.
    doc.summary = std::string { "Engineer who builds reliable distributed systems. Markup stays text: " }
        + markup_characters;
    // The middle role has only a title: company, place, dates and bullets are empty, so a layout
    // must cope with gaps between two full entries.
    doc.experience = {
        { "Acme AS", "Lead engineer", "Oslo", "2020", "present",
            { "Built the event pipeline handling 2M events a day", "Cut cloud spend by 40%" } },
        { "", "Freelance developer", "", "", "", {} },
        { "Globex", "Developer", "Bergen", "2014", "2020", { "Wrote the billing service in C++" } },
    };
    doc.education = { { "NTNU", "MSc Computer Science", "2009", "2014" } };
    doc.skills = { "C++", "Rust", "PostgreSQL" };
    doc.languages = { "Norwegian (native)", "English (fluent)" };
    doc.paper = "a4";
    return doc;
}

// A resume long enough for two pages.
inline resume::ResumeDoc two_page_resume()
{
    auto doc = rich_resume();
    doc.experience.clear();
    // Nine roles with five bullets each give 45 bullets. Fewer or shorter ones could bring the
    // text back to one page.
    for (int role = 0; role < 9; ++role) {
        resume::ResumeRole entry { "Company " + std::to_string(role), "Engineer", "Oslo", "2010", "2012",
            {} };
        for (int bullet = 0; bullet < 5; ++bullet)
            entry.bullets.push_back(
                "Delivered a measurable improvement to a system that many people rely on, "
                "number "
                + std::to_string(bullet));
        doc.experience.push_back(std::move(entry));
    }
    return doc;
}

inline letter::LetterDoc rich_letter()
{
    letter::LetterDoc doc;
    doc.name = "Kari Nordmann";
    doc.contact = { "kari@example.org", "Oslo, Norway" };
    doc.date = "5 March 2026";
    doc.recipient = { "Hiring team", "Acme AS", "0155 Oslo" };
    doc.subject = "Application: Senior platform engineer";
    doc.salutation = "Dear hiring team,";
    doc.opening = "I am writing to apply for the senior platform engineer role.";
    doc.highlights = { "Built an event pipeline handling 2M events a day", "Cut cloud spend by 40%" };
    doc.body = { std::string { "Markup stays text: " } + markup_characters, "Thank you for your time." };
    doc.closing = "Kind regards,";
    doc.signature = "Kari Nordmann";
    doc.paper = "a4";
    doc.lang = "en";
    return doc;
}

} // namespace kestrune_docs::testing
