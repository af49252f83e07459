#pragma once

// Desktop notifications (the freedesktop notification service, through libnotify). Used by the
// program itself (the follow-up reminders), never by the page.

#include "kestrune_core/result.hpp"
#include "kestrune_desktop_lib/commands/notifier.hpp"

#include <memory>

#include <string>

namespace kestrune_desktop_lib::notification {

// Connects to the notification service under the application's name; called once at start.
void initialize();

// Shows one notification; an error when no notification service answers.
kestrune_core::Result<void> show(std::string const& summary, std::string const& body);

// Whether the notification service reads a body as markup (its "body-markup" capability); false when
// no service answers.
bool body_is_markup();

// The follow-up notifier's notifications through this service. A service that reads bodies as markup
// gets the body with "&", "<" and ">" escaped, so a company name or a job title from a posting shows as
// written and cannot inject markup.
std::shared_ptr<followup_cmds::NotificationSink> desktop_notifications();

} // namespace kestrune_desktop_lib::notification
