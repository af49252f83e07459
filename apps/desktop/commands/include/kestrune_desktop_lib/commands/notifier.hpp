#pragma once

// The follow-up notifier: while the program runs, it reminds the user of follow-ups that have fallen
// due with a desktop notification. One thread waits 20 s after start, then checks, and waits 1800 s
// after the end of each check before the next; the wait is on a condition variable, so quitting ends it
// at once. A check plans every job exactly as the follow-up board does, shows at most one notification
// and stores today's local day on each job it named, so a job is announced at most once a day, across
// restarts too. A failed check is logged and the next one follows at the usual time.

#include "kestrune_core/db.hpp"
#include "kestrune_core/result.hpp"
#include "kestrune_desktop_lib/commands/app.hpp"
#include "kestrune_desktop_lib/commands/followup_cmds.hpp"

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>

namespace kestrune_desktop_lib::followup_cmds {

// A notification as the notifier builds it: a title and a body in plain text.
struct Notification {
    std::string title;
    std::string body;

    bool operator==(Notification const&) const = default;
};

// Where notifications go. Safe to call from the notifier's thread.
class NotificationSink {
public:
    virtual ~NotificationSink() = default;
    virtual kestrune_core::Result<void> show(Notification const& notification) = 0;
};

// The notifications the program's notifier shows: those start-up gives (the desktop's notification
// service, shell/notification.hpp), or those a test puts in their place. Until some are given, every
// notification fails, and the check with it; null goes back to that.
void use_notifications(std::shared_ptr<NotificationSink> sink);
std::shared_ptr<NotificationSink> current_notifications();

// "&", "<" and ">" as the entities of notification body markup.
std::string escape_markup(std::string_view text);

// How the notifier's thread waits between checks.
class Pause {
public:
    virtual ~Pause() = default;
    // Waits for `delay`; false when `stop` was called before or during the wait.
    virtual bool wait(std::chrono::seconds delay) = 0;
    // Ends the current wait and every later one at once.
    virtual void stop() = 0;
};

// A wait on a condition variable.
std::unique_ptr<Pause> condition_pause();

// The label of an action in the title of a single-job notification ("Follow up", "Reply", "Send a
// thank-you note").
std::string_view action_label(Action action);

// The notification of the due items, in board order (at least one): for one, "{label} at {company}"
// over the job title; for several, "{n} follow-ups due" over the first three companies, with
// " and {n - 3} more" when there are more.
Notification notification_for(std::span<FollowUpItem const> due);

// One check: reads the settings (nothing more when notifications are off), plans the jobs on the
// clock's today, keeps the urgent and due items of jobs not notified today (or on a later day, when
// the clock went back), shows their notification and marks each of them notified today, one after
// another. Reading, showing and marking hold the store's "notifier" turn (`Db::take_turn`), so of two
// programs on one store only one shows a day's reminder. A today outside the years 1970 to 9999 fails
// the check before anything is read. Fails with the first store error or the sink's error; when
// showing fails, no job is marked.
kestrune_core::Result<void> notify_due(
    kestrune_core::db::Db const& db, Clock const& clock, NotificationSink& sink);

// The notifier's two waits: before the first check, and from the end of one check to the next.
struct NotifierTiming {
    std::chrono::seconds first_wait { 20 };
    std::chrono::seconds interval { 1800 };
};

class Notifier {
public:
    Notifier(kestrune_core::db::Db db, std::shared_ptr<Clock const> clock,
        std::shared_ptr<NotificationSink> sink, std::unique_ptr<Pause> pause = condition_pause(),
        NotifierTiming timing = {});
    // Stops the thread and waits for it.
    ~Notifier();
    Notifier(Notifier const&) = delete;
    Notifier& operator=(Notifier const&) = delete;

    // Starts the thread; a second call does nothing.
    void start();
    // Ends the wait at once, lets a check in progress finish, and joins the thread. Idempotent.
    void stop();

private:
    void run();
    void check();

    kestrune_core::db::Db m_db;
    std::shared_ptr<Clock const> m_clock;
    std::shared_ptr<NotificationSink> m_sink;
    std::unique_ptr<Pause> m_pause;
    NotifierTiming m_timing;
    std::thread m_thread;
};

// Starts the program's notifier on the registered `AppState`'s store, with the follow-up clock and the
// notifications in use, and keeps it in the application's registry until `stop_notifier`.
// Called once by the setup hook, after `AppState` is registered; returns at once.
void start_notifier(AppHandle const& app);
// The waits `start_notifier` gives the program's notifier from now on; the test build shortens them so
// a moved clock is noticed within seconds. Called before the program starts.
void use_notifier_timing(NotifierTiming timing);
// Stops the notifier that `start_notifier` started, if any; called when the program quits.
void stop_notifier(AppHandle const& app);

} // namespace kestrune_desktop_lib::followup_cmds
