#pragma once

// A short message about a job in the pipeline: a follow-up on an application, a reply to the employer
// or a thank-you after a conversation. This module builds the texts and schema of that call and holds
// the answer record.

#include <cstdint>
#include <kestrune_ai/prompts.hpp>
#include <span>
#include <string>
#include <string_view>

namespace kestrune_ai::followup {

namespace json = kestrune_core::json;
using prompts::Job;
using prompts::Profile;
using prompts::Prompt;

// What the prompt is built from; it borrows everything it holds.
struct FollowUpInput {
    Profile const& profile;
    Job const& job;
    // "follow_up", "reply" or "thank_you".
    std::string_view kind;
    // Earlier contacts, one line each, newest first.
    std::span<std::string const> touch_lines;
    // The user's notes for this message, as typed.
    std::string_view notes;
    // Whole days the job has been in its current status.
    std::int64_t days_in_status = 0;
};

struct Message {
    std::string subject;
    std::string body;

    bool operator==(Message const&) const = default;
};

// Sent under the name "follow_up_message".
Prompt prompt(FollowUpInput const& input);
json::Json schema();

} // namespace kestrune_ai::followup

namespace kestrune_core::json {

template<> struct Record<kestrune_ai::followup::Message> {
    static constexpr std::string_view name = "Message";
    static constexpr auto fields = std::tuple { field("subject", &kestrune_ai::followup::Message::subject),
        field("body", &kestrune_ai::followup::Message::body) };
};

} // namespace kestrune_core::json
