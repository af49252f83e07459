// A follow-up notification travels the real way: libnotify over the session bus to a notification
// server, the tests' own recording one.

#include "followup_support.hpp"
#include "kestrune_desktop_lib/commands/notifier.hpp"
#include "kestrune_desktop_lib/shell/notification.hpp"
#include "notification_server.hpp"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace kestrune_desktop_lib;
using namespace kestrune_desktop_lib::test_support;
using kestrune_testbuild::NotificationServer;

namespace {

struct NotificationOnTheBus : FollowUpStore { };

} // namespace

TEST_F(NotificationOnTheBus, ADueFollowUpReachesTheNotificationServer)
{
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no session bus (the test suite runs under dbus-run-session)";
    NotificationServer server;
    if (!server.ready())
        GTEST_SKIP() << "another notification server owns the name on this bus";

    FakeClock clock("2024-03-10T12:00:00Z");
    auto sink = notification::desktop_notifications();
    add_job("Smith & Sons <Ltd>", "Lead <C++> & Rust Engineer", "applied", "2024-03-01T09:00:00+00:00");
    ASSERT_TRUE(followup_cmds::notify_due(state().db, clock, *sink));
    auto received = server.await(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].app_name, "Kestrune");
    EXPECT_EQ(received[0].summary, "Follow up at Smith & Sons <Ltd>");
    // The server reads the body as markup, so the posting's own characters arrive escaped.
    EXPECT_EQ(received[0].body, "Lead &lt;C++&gt; &amp; Rust Engineer");

    // A server that shows bodies as plain text gets them as written.
    server.set_markup(false);
    ASSERT_TRUE(sink->show({ "2 follow-ups due", "Smith & Sons <Ltd>, AT&T" }));
    received = server.await(2);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].summary, "2 follow-ups due");
    EXPECT_EQ(received[1].body, "Smith & Sons <Ltd>, AT&T");
}
