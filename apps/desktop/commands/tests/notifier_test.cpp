// The follow-up notifier: one check against a real store, the notification's texts, and the thread's
// rhythm with a pause the test releases step by step. The last test sends a real notification over the
// session bus to a small notification server of its own.

#include "followup_support.hpp"
#include "kestrune_desktop_lib/commands/notifier.hpp"

#include <condition_variable>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <thread>

using namespace kestrune_desktop_lib;
using namespace kestrune_desktop_lib::test_support;
using namespace std::chrono_literals;
using followup_cmds::FollowUpItem;
using followup_cmds::Notification;

namespace {

class RecordingSink final : public followup_cmds::NotificationSink {
public:
    kestrune_core::Result<void> show(Notification const& notification) override
    {
        std::lock_guard lock(m_mutex);
        if (m_failures > 0) {
            --m_failures;
            return kestrune_core::fail("no notification service answered");
        }
        m_shown.push_back(notification);
        return {};
    }

    void fail_next(int count)
    {
        std::lock_guard lock(m_mutex);
        m_failures = count;
    }

    std::vector<Notification> shown() const
    {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }

private:
    mutable std::mutex m_mutex;
    int m_failures { 0 };
    std::vector<Notification> m_shown;
};

// A pause that lasts until the test lets it end, recording what each wait asked for, so the test can
// tell "the first check has not run yet" from "the check is done and the next wait has begun".
class SteppedPause final : public followup_cmds::Pause {
public:
    bool wait(std::chrono::seconds delay) override
    {
        std::unique_lock lock(m_mutex);
        m_asked.push_back(delay);
        auto const mine = m_asked.size();
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_stopped || m_released >= mine; });
        return !m_stopped;
    }

    void stop() override
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_changed.notify_all();
    }

    // The waits asked for once the notifier has begun its `count`-th one.
    std::vector<std::chrono::seconds> await_wait(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        bool const reached = m_changed.wait_for(lock, 10s, [&] { return m_asked.size() >= count; });
        EXPECT_TRUE(reached) << "the notifier did not begin wait " << count;
        return m_asked;
    }

    // Lets the current wait end as if its time had passed.
    void release()
    {
        std::lock_guard lock(m_mutex);
        ++m_released;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::chrono::seconds> m_asked;
    std::size_t m_released { 0 };
    bool m_stopped { false };
};

// A notification service two notifiers share, slow to answer: each show waits until the other
// notifier shows too, or for a second, so two checks that could overlap do.
class MeetingSink final : public followup_cmds::NotificationSink {
public:
    kestrune_core::Result<void> show(Notification const& notification) override
    {
        std::unique_lock lock(m_mutex);
        ++m_showing;
        m_changed.notify_all();
        m_changed.wait_for(lock, 1s, [&] { return m_showing % 2 == 0; });
        m_shown.push_back(notification);
        return {};
    }

    std::size_t shown() const
    {
        std::lock_guard lock(m_mutex);
        return m_shown.size();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_showing { 0 };
    std::vector<Notification> m_shown;
};

// A clock whose local day is whatever the test says, however far from its instant.
class DayClock final : public followup_cmds::Clock {
public:
    explicit DayClock(Day today)
        : m_today(today)
    { }
    Timestamp now() const override { return instant("2024-03-10T12:00:00Z"); }
    Day local_day(Timestamp) const override { return m_today; }

private:
    Day m_today;
};

// Keeps the log lines written while it lives.
class CapturedLog {
public:
    CapturedLog()
        : m_ring(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(32))
        , m_previous(spdlog::default_logger())
    {
        spdlog::set_default_logger(std::make_shared<spdlog::logger>("captured", m_ring));
    }
    ~CapturedLog() { spdlog::set_default_logger(m_previous); }

    std::vector<std::pair<spdlog::level::level_enum, std::string>> lines() const
    {
        std::vector<std::pair<spdlog::level::level_enum, std::string>> lines;
        for (auto const& message : m_ring->last_raw())
            lines.emplace_back(message.level, std::string(message.payload.data(), message.payload.size()));
        return lines;
    }

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> m_ring;
    std::shared_ptr<spdlog::logger> m_previous;
};

struct NotifierCheck : FollowUpStore {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>("2024-03-10T12:00:00Z");
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();

    kestrune_core::Result<void> check() { return followup_cmds::notify_due(state().db, *clock, *sink); }

    std::string notified(std::int64_t id) const
    {
        return text("SELECT follow_up_notified FROM job WHERE id = " + std::to_string(id));
    }

    // An application whose first follow-up fell due on the 8th.
    std::int64_t due_job(std::string const& company, std::string const& title = "Engineer")
    {
        return add_job(company, title, "applied", "2024-03-01T09:00:00+00:00");
    }
};

FollowUpItem item(std::string company, std::string title, followup_cmds::Action action)
{
    FollowUpItem item;
    item.company = std::move(company);
    item.title = std::move(title);
    item.plan.action = action;
    return item;
}

} // namespace

TEST(NotifierText, OneJobIsNamedAndSeveralAreCounted)
{
    using followup_cmds::Action;
    struct Case {
        std::vector<FollowUpItem> items;
        Notification notification;
    };
    Case const cases[] = {
        { { item("Acme", "Platform Engineer", Action::follow_up) },
            { "Follow up at Acme", "Platform Engineer" } },
        { { item("Acme", "Platform Engineer", Action::reply) }, { "Reply at Acme", "Platform Engineer" } },
        { { item("Acme", "SRE", Action::thank_you) }, { "Send a thank-you note at Acme", "SRE" } },
        { { item("A", "1", Action::reply), item("B", "2", Action::follow_up) },
            { "2 follow-ups due", "A, B" } },
        { { item("A", "1", Action::reply), item("B", "2", Action::reply), item("C", "3", Action::reply) },
            { "3 follow-ups due", "A, B, C" } },
        { { item("A", "1", Action::reply), item("B", "2", Action::reply), item("C", "3", Action::reply),
              item("D", "4", Action::reply) },
            { "4 follow-ups due", "A, B, C and 1 more" } },
        { { item("A", "1", Action::reply), item("B", "2", Action::reply), item("C", "3", Action::reply),
              item("D", "4", Action::reply), item("E", "5", Action::reply) },
            { "5 follow-ups due", "A, B, C and 2 more" } },
    };
    for (auto const& c : cases)
        EXPECT_EQ(followup_cmds::notification_for(c.items), c.notification) << c.notification.title;
}

TEST(NotifierText, MarkupCharactersAreEscapedForServersThatReadMarkup)
{
    EXPECT_EQ(followup_cmds::escape_markup("Smith & Sons <b>Ltd</b> \"quoted\" 'x'"),
        "Smith &amp; Sons &lt;b&gt;Ltd&lt;/b&gt; \"quoted\" 'x'");
    EXPECT_EQ(followup_cmds::escape_markup("&amp;"), "&amp;amp;");
    EXPECT_EQ(followup_cmds::escape_markup("Zürich"), "Zürich");
}

TEST_F(NotifierCheck, ADueJobIsShownOncePerLocalDay)
{
    auto id = due_job("Acme", "Platform Engineer");
    ASSERT_TRUE(check());
    EXPECT_EQ(sink->shown(), (std::vector<Notification> { { "Follow up at Acme", "Platform Engineer" } }));
    EXPECT_EQ(notified(id), "2024-03-10");

    // Later the same day: nothing new.
    clock->set("2024-03-10T21:00:00Z");
    ASSERT_TRUE(check());
    EXPECT_EQ(sink->shown().size(), 1u);

    // The next day the job, still due, is shown again.
    clock->set("2024-03-11T08:00:00Z");
    ASSERT_TRUE(check());
    EXPECT_EQ(sink->shown().size(), 2u);
    EXPECT_EQ(notified(id), "2024-03-11");
}

TEST_F(NotifierCheck, TheDayIsTheUsersLocalDay)
{
    // 23:00 UTC on the 10th is the 11th two hours east: a job marked on the 10th is due again there.
    clock = std::make_shared<FakeClock>("2024-03-10T23:00:00Z", 2 * 3600);
    auto id = due_job("Acme");
    execute("UPDATE job SET follow_up_notified = '2024-03-10'");
    ASSERT_TRUE(check());
    EXPECT_EQ(sink->shown().size(), 1u);
    EXPECT_EQ(notified(id), "2024-03-11");
}

TEST_F(NotifierCheck, OnlyUrgentAndDueJobsAreShown)
{
    auto urgent = add_job("Answered", "Reply owed", "responded", "2024-03-09T10:00:00+00:00");
    auto waiting = add_job("Waiting", "Recent", "applied", "2024-03-08T10:00:00+00:00");
    auto cold = add_job("Cold", "Chased twice", "applied", "2024-02-01T10:00:00+00:00");
    add_touch(cold, "2024-02-08T10:00:00+00:00");
    add_touch(cold, "2024-02-15T10:00:00+00:00");
    auto off = due_job("Off");
    execute("UPDATE job SET follow_up_off = 1 WHERE id = " + std::to_string(off));
    auto snoozed = due_job("Snoozed");
    execute("UPDATE job SET follow_up_snooze = '2024-03-12' WHERE id = " + std::to_string(snoozed));
    add_job("Offer", "Done", "offer", "2024-02-01T10:00:00+00:00");

    ASSERT_TRUE(check());
    EXPECT_EQ(sink->shown(), (std::vector<Notification> { { "Reply at Answered", "Reply owed" } }));
    EXPECT_EQ(notified(urgent), "2024-03-10");
    for (auto id : { waiting, cold, off, snoozed })
        EXPECT_EQ(notified(id), "<null>") << id;
}

TEST_F(NotifierCheck, SeveralDueJobsShareOneNotificationAndAreAllMarked)
{
    // Board order: the urgent reply first, then the due jobs by their due day.
    std::vector<std::int64_t> ids;
    ids.push_back(add_job("Delta", "4", "applied", "2024-03-03T10:00:00+00:00")); // due the 10th
    ids.push_back(add_job("Bravo", "2", "interview", "2024-03-05T10:00:00+00:00")); // due the 6th
    ids.push_back(add_job("Alpha", "1", "responded", "2024-03-09T10:00:00+00:00")); // urgent
    ids.push_back(add_job("Charlie", "3", "applied", "2024-03-01T10:00:00+00:00")); // due the 8th
    ASSERT_TRUE(check());
    EXPECT_EQ(sink->shown(),
        (std::vector<Notification> { { "4 follow-ups due", "Alpha, Bravo, Charlie and 1 more" } }));
    for (auto id : ids)
        EXPECT_EQ(notified(id), "2024-03-10") << id;

    // A fifth job falling due the same day is announced alone; the four are not named again.
    clock->set("2024-03-10T18:00:00Z");
    auto fifth = add_job("Echo", "5", "interview", "2024-03-09T10:00:00+00:00");
    ASSERT_TRUE(check());
    EXPECT_EQ(sink->shown().back(), (Notification { "Send a thank-you note at Echo", "5" }));
    EXPECT_EQ(notified(fifth), "2024-03-10");
}

TEST_F(NotifierCheck, ExactlyThreeDueJobsAreAllNamed)
{
    due_job("A");
    due_job("B");
    due_job("C");
    ASSERT_TRUE(check());
    EXPECT_EQ(sink->shown(), (std::vector<Notification> { { "3 follow-ups due", "A, B, C" } }));
}

TEST_F(NotifierCheck, NothingIsShownWhenSwitchedOffOrWhenNothingIsDue)
{
    ASSERT_TRUE(check());
    EXPECT_TRUE(sink->shown().empty());

    auto id = due_job("Acme");
    ASSERT_TRUE(state().db.set_setting("follow_up_settings", R"({"notify":false})"));
    ASSERT_TRUE(check());
    EXPECT_TRUE(sink->shown().empty());
    EXPECT_EQ(notified(id), "<null>");
}

TEST_F(NotifierCheck, AFailureToShowMarksNothing)
{
    auto first = due_job("A");
    auto second = due_job("B");
    sink->fail_next(1);
    auto failed = check();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "no notification service answered");
    EXPECT_EQ(notified(first), "<null>");
    EXPECT_EQ(notified(second), "<null>");
}

TEST_F(NotifierCheck, AStoreFailureEndsTheCheckWithItsText)
{
    due_job("A");
    execute("DROP TABLE follow_up");
    auto failed = check();
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message.find("follow_up"), std::string::npos) << failed.error().message;
    EXPECT_TRUE(sink->shown().empty());
}

TEST_F(NotifierCheck, AClockMovedBackOrOutOfRangeRepeatsNoReminder)
{
    auto id = due_job("Acme");
    ASSERT_TRUE(check());
    ASSERT_EQ(sink->shown().size(), 1u);

    auto on = [](int year, unsigned month, unsigned day_of_month) {
        return Day { std::chrono::year { year }, std::chrono::month { month },
            std::chrono::day { day_of_month } };
    };
    struct Case {
        Day today;
        std::optional<std::string_view> refusal;
    };
    Case const cases[] = {
        // A day back, as when the time zone moves west: the job has had this day's reminder.
        { on(2024, 3, 9), std::nullopt },
        // Days no right clock reads; the store could not even hold the first one as it stores days.
        { on(10000, 1, 1),
            "the clock reads 10000-01-01, outside the years 1970 to 9999; no reminder is shown until it is "
            "right" },
        { on(1969, 12, 31),
            "the clock reads 1969-12-31, outside the years 1970 to 9999; no reminder is shown until it is "
            "right" },
        { on(-1, 1, 1),
            "the clock reads -001-01-01, outside the years 1970 to 9999; no reminder is shown until it is "
            "right" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(kestrune_core::format_day(c.today));
        DayClock moved { c.today };
        // Twice, as two checks half an hour apart would.
        for (int i = 0; i < 2; ++i) {
            auto checked = followup_cmds::notify_due(state().db, moved, *sink);
            if (c.refusal) {
                ASSERT_FALSE(checked);
                EXPECT_EQ(checked.error().message, *c.refusal);
            } else {
                EXPECT_TRUE(checked);
            }
        }
        EXPECT_EQ(sink->shown().size(), 1u);
        EXPECT_EQ(notified(id), "2024-03-10");
    }

    // Set right again, the clock brings nothing new the same day and the reminder the next day.
    ASSERT_TRUE(check());
    EXPECT_EQ(sink->shown().size(), 1u);
    clock->set("2024-03-11T08:00:00Z");
    ASSERT_TRUE(check());
    EXPECT_EQ(sink->shown().size(), 2u);
}

TEST_F(NotifierCheck, TwoNotifiersOnOneStoreShowEachDaysReminderOnce)
{
    // Two windows of the program, each with its own store connections and its own notifier.
    auto id = due_job("Acme");
    auto other_store = kestrune_core::db::Db::open(file());
    ASSERT_TRUE(other_store);
    auto shared = std::make_shared<MeetingSink>();
    auto first_pause = std::make_unique<SteppedPause>();
    auto second_pause = std::make_unique<SteppedPause>();
    auto& first_steps = *first_pause;
    auto& second_steps = *second_pause;
    followup_cmds::Notifier first(state().db, clock, shared, std::move(first_pause));
    followup_cmds::Notifier second(*other_store, clock, shared, std::move(second_pause));
    first.start();
    second.start();
    first_steps.await_wait(1);
    second_steps.await_wait(1);

    // Both check at the same moment, on three days in a row.
    for (std::size_t day = 1; day <= 3; ++day) {
        clock->set(fmt::format("2024-03-{}T09:00:00Z", 9 + day));
        first_steps.release();
        second_steps.release();
        first_steps.await_wait(day + 1);
        second_steps.await_wait(day + 1);
        EXPECT_EQ(shared->shown(), day);
        EXPECT_EQ(notified(id), fmt::format("2024-03-{}", 9 + day));
    }
}

TEST_F(NotifierCheck, TheThreadChecksAfterItsFirstWaitAndAgainAfterEachCheck)
{
    auto id = due_job("Acme", "Platform Engineer");
    auto pause = std::make_unique<SteppedPause>();
    auto& steps = *pause;
    {
        followup_cmds::Notifier notifier(state().db, clock, sink, std::move(pause));
        notifier.start();

        // Before the first wait ends, nothing has been checked.
        EXPECT_EQ(steps.await_wait(1), (std::vector<std::chrono::seconds> { 20s }));
        EXPECT_TRUE(sink->shown().empty());

        // The first check runs once the wait is over; the next wait begins after it.
        steps.release();
        EXPECT_EQ(steps.await_wait(2), (std::vector<std::chrono::seconds> { 20s, 1800s }));
        EXPECT_EQ(sink->shown().size(), 1u);
        EXPECT_EQ(notified(id), "2024-03-10");

        // The same day again: nothing. The next day: shown again.
        steps.release();
        EXPECT_EQ(steps.await_wait(3).back(), 1800s);
        EXPECT_EQ(sink->shown().size(), 1u);
        clock->set("2024-03-11T09:00:00Z");
        steps.release();
        EXPECT_EQ(steps.await_wait(4).back(), 1800s);
        EXPECT_EQ(sink->shown().size(), 2u);
        // Leaving the scope stops the thread in the middle of its wait.
    }
    EXPECT_EQ(sink->shown().size(), 2u);
}

TEST_F(NotifierCheck, AFailingCheckIsLoggedAndTheNextOneFollowsAsUsual)
{
    CapturedLog log;
    auto id = due_job("Acme");
    sink->fail_next(1);
    auto pause = std::make_unique<SteppedPause>();
    auto& steps = *pause;
    followup_cmds::Notifier notifier(state().db, clock, sink, std::move(pause));
    notifier.start();
    steps.await_wait(1);
    steps.release();
    EXPECT_EQ(steps.await_wait(2).back(), 1800s);
    EXPECT_EQ(log.lines(),
        (std::vector<std::pair<spdlog::level::level_enum, std::string>> { { spdlog::level::warn,
            "follow-up notification check failed: no notification service answered" } }));
    EXPECT_EQ(notified(id), "<null>");

    steps.release();
    steps.await_wait(3);
    EXPECT_EQ(sink->shown().size(), 1u);
    EXPECT_EQ(notified(id), "2024-03-10");
    EXPECT_EQ(log.lines().size(), 1u);
    notifier.stop();
    notifier.stop();
}

TEST_F(NotifierCheck, StoppingEndsTheConditionWaitAtOnce)
{
    // The real pause: stopping must not wait out the 20 seconds.
    auto const started = std::chrono::steady_clock::now();
    {
        followup_cmds::Notifier notifier(state().db, clock, sink);
        notifier.start();
        std::this_thread::sleep_for(10ms);
        notifier.stop();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_TRUE(sink->shown().empty());

    auto pause = followup_cmds::condition_pause();
    EXPECT_TRUE(pause->wait(0s));
    pause->stop();
    EXPECT_FALSE(pause->wait(3600s));
}

TEST_F(NotifierCheck, TheProgramsNotifierIsStartedOnceAndStoppedOnQuit)
{
    followup_cmds::start_notifier(app);
    auto const* first = app.try_state<std::shared_ptr<followup_cmds::Notifier>>();
    ASSERT_NE(first, nullptr);
    auto const* held = first->get();
    followup_cmds::start_notifier(app);
    EXPECT_EQ(app.try_state<std::shared_ptr<followup_cmds::Notifier>>()->get(), held);
    followup_cmds::stop_notifier(app);
    followup_cmds::stop_notifier(app);
}

TEST_F(NotifierCheck, TheProgramsNotifierShowsThroughTheNotificationsItWasGiven)
{
    // Until start-up gives the command layer the desktop's notifications, it has none to show through.
    auto none = followup_cmds::current_notifications()->show({ "Follow up at Acme", "Engineer" });
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "no notification service was given");

    auto const id = due_job("Acme");
    followup_cmds::use_notifications(sink);
    followup_cmds::use_clock(clock);
    followup_cmds::use_notifier_timing({ 0s, 3600s });
    followup_cmds::start_notifier(app);
    auto const deadline = std::chrono::steady_clock::now() + 10s;
    while (sink->shown().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    followup_cmds::stop_notifier(app);
    followup_cmds::use_notifier_timing({});
    followup_cmds::use_clock(nullptr);
    followup_cmds::use_notifications(nullptr);

    ASSERT_EQ(sink->shown().size(), 1u);
    EXPECT_EQ(sink->shown()[0], (Notification { "Follow up at Acme", "Engineer" }));
    EXPECT_EQ(notified(id), "2024-03-10");
}
