#include "kestrune_desktop_lib/commands/display_error.hpp"

namespace kestrune_desktop_lib::commands {

kestrune_core::Error err(kestrune_core::db::DbError error)
{
    // The context lines and causes beneath the outermost message are for diagnostics, not the page.
    return { std::move(error.message) };
}

kestrune_core::Error err(kestrune_core::Error error)
{
    return error;
}

kestrune_core::Error err(kestrune_ai::LlmError error)
{
    return { error.to_string() };
}

kestrune_core::Error err(kestrune_sources::http::SourceError error)
{
    return { error.message() };
}

} // namespace kestrune_desktop_lib::commands
