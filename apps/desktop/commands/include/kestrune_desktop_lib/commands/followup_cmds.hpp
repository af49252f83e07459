#pragma once

// The follow-up commands: the follow-up board (every job in a follow-up stage with its plan), the touch
// log (record, list, delete), snoozing, switching follow-ups off for a job, the settings, and the AI
// draft of a follow-up message. The module keeps no state of its own: the settings row, the job's
// reminder columns and the touch table of the store are the whole state, read afresh by every command.
// The notifier (notifier.hpp) plans the jobs exactly as the board does, through `settings` and the
// board's items.

#include "kestrune_ai/followup.hpp"
#include "kestrune_core/db.hpp"
#include "kestrune_core/followup.hpp"
#include "kestrune_core/json.hpp"
#include "kestrune_core/models.hpp"
#include "kestrune_core/timestamp.hpp"
#include "kestrune_desktop_lib/commands/app.hpp"
#include "kestrune_desktop_lib/commands/display_error.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrune_desktop_lib::followup_cmds {

using kestrune_core::Day;
using kestrune_core::Timestamp;
using kestrune_core::followup::Action;
using kestrune_core::followup::Cadence;
using kestrune_core::followup::Plan;

// What the follow-ups know of time: the current instant and the user's local calendar day of an
// instant. Every command and every notifier check reads it, so a test can hold time still or move it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Timestamp now() const = 0;
    virtual Day local_day(Timestamp instant) const = 0;

    Day today() const { return local_day(now()); }
};

// The system's clock and time zone.
std::shared_ptr<Clock const> system_clock();
// The clock the follow-up commands and the program's notifier read; null restores the system clock.
void use_clock(std::shared_ptr<Clock const> clock);
std::shared_ptr<Clock const> current_clock();

struct FollowUpSettings {
    Cadence cadence;
    // Whether the notifier shows desktop notifications.
    bool notify = true;

    bool operator==(FollowUpSettings const&) const = default;
};

// The key of the settings row that holds the follow-up settings.
inline constexpr std::string_view settings_key = "follow_up_settings";

// One row of the follow-up board. Only ever written.
struct FollowUpItem {
    std::int64_t job_id = 0;
    std::string company;
    std::string title;
    std::string location;
    std::string url;
    kestrune_core::status::Status status;
    // RFC 3339 in UTC with the offset "+00:00".
    std::string status_at;
    // Whole days from the local day of the status change to today; never below 0.
    std::int64_t days_in_status = 0;
    // A snooze day is set and lies after today.
    bool snoozed = false;
    Plan plan;
};

struct FollowUpBoard {
    std::vector<FollowUpItem> items;
    FollowUpSettings settings;
    // The local calendar day, "YYYY-MM-DD".
    std::string today;
};

// The stored settings, or the defaults when none are stored, the store fails or the text does not read
// as settings. The stored cadence is used as stored: saving clamps it, reading does not. Never fails.
FollowUpSettings settings(kestrune_core::db::Db const& db);

// The board's items of the jobs in a follow-up stage as the store lists them (oldest status change
// first), planned on `today`: jobs without a plan left out, then sorted stably by urgency (urgent, due,
// waiting, cold, off) and, within one urgency, by `next_on`, an item without one first.
std::vector<FollowUpItem> board_items(std::vector<kestrune_core::models::FollowUpJob> const& jobs,
    Cadence const& cadence, Clock const& clock, Day today);

// The board's items from the store, planned on today's local day; fails with the store's text.
CommandResult<std::vector<FollowUpItem>> items(
    kestrune_core::db::Db const& db, Cadence const& cadence, Clock const& clock = *current_clock());

// The commands.
CommandResult<FollowUpBoard> followups(AppState const& state);
CommandResult<std::int64_t> followup_log(
    AppState const& state, std::int64_t job_id, std::string kind, std::string channel, std::string note);
CommandResult<std::vector<kestrune_core::models::Touch>> followup_history(
    AppState const& state, std::int64_t job_id);
CommandResult<void> followup_delete(AppState const& state, std::int64_t id);
CommandResult<void> followup_snooze(
    AppState const& state, std::int64_t job_id, std::optional<std::int64_t> days);
CommandResult<void> followup_set_off(AppState const& state, std::int64_t job_id, bool off);
CommandResult<void> save_followup_settings(AppState const& state, FollowUpSettings settings);

// The AI's draft of one message for the job: a follow-up, a reply or a thank-you note, from the
// profile, the posting, its five newest touches, the days in status and the user's notes. Records the
// call's token usage; stores nothing else.
CommandResult<kestrune_ai::followup::Message> followup_draft(
    AppState const& state, std::int64_t job_id, Action action, std::string notes);

// The earlier follow-up lines of the drafting prompt: one for each of the first five touches given
// (newest first), "{kind with blanks} ({UTC day}) {note}".
std::vector<std::string> touch_lines(std::vector<kestrune_core::models::Touch> const& touches);
// Whole days from the status time to now, both in UTC; 0 when the status time lies ahead.
std::int64_t days_in_status(Timestamp status_at, Timestamp now);

} // namespace kestrune_desktop_lib::followup_cmds

namespace kestrune_core::json {

template<> struct Record<kestrune_desktop_lib::followup_cmds::FollowUpSettings> {
    static constexpr std::string_view name = "FollowUpSettings";
    static constexpr bool defaults = true;
    static constexpr auto fields
        = std::tuple { field("cadence", &kestrune_desktop_lib::followup_cmds::FollowUpSettings::cadence),
              field("notify", &kestrune_desktop_lib::followup_cmds::FollowUpSettings::notify) };
};

// The item's own keys, then the plan's keys flattened into the same object.
template<> struct Encode<kestrune_desktop_lib::followup_cmds::FollowUpItem> {
    static OrderedJson encode(kestrune_desktop_lib::followup_cmds::FollowUpItem const& item);
};

template<> struct Record<kestrune_desktop_lib::followup_cmds::FollowUpBoard> {
    static constexpr std::string_view name = "FollowUpBoard";
    static constexpr auto fields
        = std::tuple { field("items", &kestrune_desktop_lib::followup_cmds::FollowUpBoard::items),
              field("settings", &kestrune_desktop_lib::followup_cmds::FollowUpBoard::settings),
              field("today", &kestrune_desktop_lib::followup_cmds::FollowUpBoard::today) };
};

} // namespace kestrune_core::json
