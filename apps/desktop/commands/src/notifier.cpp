#include "kestrune_desktop_lib/commands/notifier.hpp"

#include <condition_variable>
#include <fmt/format.h>
#include <mutex>
#include <spdlog/spdlog.h>
#include <unordered_map>

namespace kestrune_desktop_lib::followup_cmds {

namespace {

using kestrune_core::followup::Urgency;

// A notification names at most this many companies; the rest are counted.
constexpr std::size_t named_companies = 3;

// A check reads, shows and marks inside this turn of the store, so two programs with the same store
// open (a second window, a second instance) never both show the reminder of one day: the second reads
// the first one's marks. Showing may wait on the notification service for as long as its bus allows.
constexpr std::string_view check_turn = "notifier";
constexpr std::chrono::seconds check_turn_wait { 30 };

// The days a check accepts as today. A clock that reads outside them is wrong, and a day beyond
// 9999 has no place in the store's "YYYY-MM-DD": marked with it, a job would read as never notified
// and be announced at every check.
constexpr Day earliest_today { std::chrono::year { 1970 }, std::chrono::January, std::chrono::day { 1 } };
constexpr Day latest_today { std::chrono::year { 9999 }, std::chrono::December, std::chrono::day { 31 } };

// The notifications of a program that was given no notification service: every one fails.
class NoNotifications final : public NotificationSink {
public:
    kestrune_core::Result<void> show(Notification const&) override
    {
        return kestrune_core::fail("no notification service was given");
    }
};

class ConditionPause final : public Pause {
public:
    bool wait(std::chrono::seconds delay) override
    {
        std::unique_lock lock(m_mutex);
        return !m_wake.wait_for(lock, delay, [this] { return m_stopped; });
    }

    void stop() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_wake.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopped { false };
};

// Reads whichever clock the follow-ups use at the moment, so a clock swapped while the program runs
// reaches the running notifier too.
class FollowedClock final : public Clock {
public:
    Timestamp now() const override { return current_clock()->now(); }
    Day local_day(Timestamp instant) const override { return current_clock()->local_day(instant); }
};

void log_failure(std::string_view reason)
{
    spdlog::warn("follow-up notification check failed: {}", reason);
}

} // namespace

namespace {

std::mutex notifications_mutex;
std::shared_ptr<NotificationSink> notifications_in_use;

} // namespace

void use_notifications(std::shared_ptr<NotificationSink> sink)
{
    std::lock_guard lock(notifications_mutex);
    notifications_in_use = std::move(sink);
}

std::shared_ptr<NotificationSink> current_notifications()
{
    static auto const none = std::make_shared<NoNotifications>();
    std::lock_guard lock(notifications_mutex);
    return notifications_in_use ? notifications_in_use : none;
}

std::string escape_markup(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char character : text) {
        switch (character) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        default:
            escaped.push_back(character);
        }
    }
    return escaped;
}

std::unique_ptr<Pause> condition_pause()
{
    return std::make_unique<ConditionPause>();
}

std::string_view action_label(Action action)
{
    switch (action) {
    case Action::follow_up:
        return "Follow up";
    case Action::reply:
        return "Reply";
    case Action::thank_you:
        return "Send a thank-you note";
    }
    return "Follow up";
}

Notification notification_for(std::span<FollowUpItem const> due)
{
    if (due.size() == 1) {
        auto const& item = due.front();
        return { fmt::format("{} at {}", action_label(item.plan.action), item.company), item.title };
    }
    std::string body;
    for (std::size_t i = 0; i < std::min(due.size(), named_companies); ++i) {
        if (i > 0)
            body += ", ";
        body += due[i].company;
    }
    if (due.size() > named_companies)
        body += fmt::format(" and {} more", due.size() - named_companies);
    return { fmt::format("{} follow-ups due", due.size()), std::move(body) };
}

kestrune_core::Result<void> notify_due(
    kestrune_core::db::Db const& db, Clock const& clock, NotificationSink& sink)
{
    auto const chosen = settings(db);
    if (!chosen.notify)
        return {};
    auto const today = clock.today();
    if (!today.ok() || today < earliest_today || today > latest_today)
        return kestrune_core::fail(fmt::format(
            "the clock reads {}, outside the years 1970 to 9999; no reminder is shown until it is right",
            kestrune_core::format_day(today)));

    auto turn = db.take_turn(check_turn, check_turn_wait);
    if (!turn)
        return kestrune_core::fail(turn.error().display());

    // One read of the jobs serves both the days they were last notified and their plans.
    auto jobs = db.follow_up_jobs();
    if (!jobs)
        return kestrune_core::fail(jobs.error().display());
    std::unordered_map<std::int64_t, std::optional<Day>> notified_on;
    for (auto const& job : *jobs)
        notified_on.emplace(job.id, job.follow_up_notified);

    std::vector<FollowUpItem> due;
    for (auto& item : board_items(*jobs, chosen.cadence, clock, today)) {
        if (item.plan.urgency != Urgency::urgent && item.plan.urgency != Urgency::due)
            continue;
        // A job notified on a later day than today was notified after the clock went back (or the
        // time zone moved west): it has had today's reminder.
        auto found = notified_on.find(item.job_id);
        if (found != notified_on.end() && found->second && *found->second >= today)
            continue;
        due.push_back(std::move(item));
    }
    if (due.empty())
        return {};

    TRY(sink.show(notification_for(due)));
    // Every job the notification covered is marked, not only those it names. A job whose mark fails is
    // announced again at a later check.
    for (auto const& item : due) {
        auto marked = db.mark_follow_up_notified(item.job_id, today);
        if (!marked)
            return kestrune_core::fail(marked.error().display());
    }
    return {};
}

Notifier::Notifier(kestrune_core::db::Db db, std::shared_ptr<Clock const> clock,
    std::shared_ptr<NotificationSink> sink, std::unique_ptr<Pause> pause, NotifierTiming timing)
    : m_db(std::move(db))
    , m_clock(std::move(clock))
    , m_sink(std::move(sink))
    , m_pause(std::move(pause))
    , m_timing(timing)
{ }

Notifier::~Notifier()
{
    stop();
}

void Notifier::start()
{
    if (m_thread.joinable())
        return;
    m_thread = std::thread([this] { run(); });
}

void Notifier::stop()
{
    m_pause->stop();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void Notifier::run()
{
    // The next wait starts when a check ends, so checks are at least the interval apart however long
    // one takes.
    auto delay = m_timing.first_wait;
    while (m_pause->wait(delay)) {
        check();
        delay = m_timing.interval;
    }
}

void Notifier::check()
{
    try {
        if (auto checked = notify_due(m_db, *m_clock, *m_sink); !checked)
            log_failure(checked.error().message);
    } catch (std::exception const& error) {
        // Nothing a check meets may end the thread: the next check follows as usual.
        log_failure(error.what());
    }
}

namespace {

std::mutex timing_mutex;
NotifierTiming timing_in_use;

} // namespace

void use_notifier_timing(NotifierTiming timing)
{
    std::lock_guard lock(timing_mutex);
    timing_in_use = timing;
}

void start_notifier(AppHandle const& app)
{
    auto const* state = app.try_state<AppState>();
    if (!state) {
        spdlog::error("the follow-up notifier was started before the shared state was registered");
        return;
    }
    NotifierTiming timing;
    {
        std::lock_guard lock(timing_mutex);
        timing = timing_in_use;
    }
    auto notifier = std::make_shared<Notifier>(
        state->db, std::make_shared<FollowedClock>(), current_notifications(), condition_pause(), timing);
    if (!app.manage(notifier))
        return;
    notifier->start();
}

void stop_notifier(AppHandle const& app)
{
    if (auto const* notifier = app.try_state<std::shared_ptr<Notifier>>())
        (*notifier)->stop();
}

} // namespace kestrune_desktop_lib::followup_cmds
