/*
 * Converts a profile to and from JSON by delegating to the shared json helpers, and decides when a
 * profile counts as empty.
 */
#include <kestrune_core/profile.hpp>

#include <kestrune_core/unicode.hpp>

namespace kestrune_core::profile {

bool Profile::is_empty() const
{
    // Nothing but these three is consulted; one experience or skill entry is enough to make the
    // profile non-empty, while a blank summary is not.
    return experience.empty() && skills.empty() && unicode::is_blank(summary);
}

Result<Profile> Profile::from_json_text(std::string_view text)
{
    return json::read<Profile>(text);
}

Result<Profile> Profile::from_json(json::Json const& value)
{
    return json::read_value<Profile>(value);
}

std::string Profile::to_json_text() const
{
    return json::to_text(*this);
}

std::string Profile::to_pretty_json_text() const
{
    return json::to_pretty_text(*this);
}

} // namespace kestrune_core::profile
