#pragma once

// The letter check: what the user should look at before sending a cover letter. Numbers that neither
// the profile nor the posting states block the export; capitalised terms the profile does not back,
// dashes, stock phrases and a length outside the aimed range are warnings. It reuses the fact gate's
// finding record, corpus, number extraction, term pattern and stop terms, and is pure.

#include <array>
#include <string_view>
#include <vector>

#include <kestrune_core/profile.hpp>
#include <kestrune_docs/factgate.hpp>
#include <kestrune_docs/letter.hpp>

namespace kestrune_docs::letter {

// Words that open or close letters, or start sentences; never terms in a letter (compared exactly).
inline constexpr std::array<std::string_view, 31> LETTER_STOP_TERMS
    = { "Dear", "Kind", "Best", "Regards", "Sincerely", "Thank", "Thanks", "Hiring", "Manager", "Hello",
          "Your", "Our", "You", "Since", "When", "While", "What", "That", "These", "Those", "Having", "Today",
          "Here", "Most", "Recently", "Before", "After", "Because", "Both", "Each", "Every" };

// The words that make a clause a claim about the writer (compared exactly).
inline constexpr std::array<std::string_view, 9> FIRST_PERSON_WORDS
    = { "I", "my", "My", "me", "Me", "I'm", "I'd", "I've", "I'll" };

// Phrases that read as filler, lower case, in the order their findings are listed.
inline constexpr std::array<std::string_view, 22> STOCK_PHRASES
    = { "i am passionate about", "i'm passionate about", "great fit", "perfect fit", "leverage my",
          "hit the ground running", "drive results", "synergy", "synergies", "team player",
          "think outside the box", "go-getter", "self-starter", "results-driven", "detail-oriented",
          "dynamic environment", "fast-paced environment", "to whom it may concern", "i believe i would",
          "i think i could", "proven track record", "excited to apply" };

// The findings on a letter, field by field and the length last. `posting` is the posting text the
// caller assembles; `employer` is the company's name as stored with the job.
std::vector<factgate::Issue> check(LetterDoc const& doc, kestrune_core::profile::Profile const& profile,
    std::string_view posting, std::string_view employer);

} // namespace kestrune_docs::letter
