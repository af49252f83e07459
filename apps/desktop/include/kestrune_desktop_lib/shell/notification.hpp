#pragma once

// Desktop notifications (the freedesktop notification service, through libnotify). Used by the
// program itself (the follow-up reminders), never by the page.

#include "kestrune_core/result.hpp"

#include <string>

namespace kestrune_desktop_lib::notification {

// Connects to the notification service under the application's name; called once at start.
void initialize();

// Shows one notification; an error when no notification service answers.
kestrune_core::Result<void> show(std::string const& summary, std::string const& body);

// Whether the notification service reads a body as markup (its "body-markup" capability); false when
// no service answers.
bool body_is_markup();

} // namespace kestrune_desktop_lib::notification
