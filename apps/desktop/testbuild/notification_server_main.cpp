// The end-to-end tests' notification server: owns org.freedesktop.Notifications on the session bus and
// appends each notification it receives to a file, one JSON object a line, until it is ended.
//
//     kestrune_notification_server <file>
//
// The file is created once the server owns the name, so a test session can wait for it to appear.

#include "notification_server.hpp"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <pthread.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestrune_notification_server <file>\n");
        return 2;
    }
    // The server answers on its own thread, which must not take the ending signals; this one waits for them.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    std::string const file = argv[1];
    std::mutex file_mutex;
    kestrune_testbuild::NotificationServer server([&](kestrune_testbuild::Received const& received) {
        std::lock_guard lock(file_mutex);
        std::ofstream out(file, std::ios::app);
        out << nlohmann::json { { "app_name", received.app_name }, { "summary", received.summary },
            { "body", received.body } }
                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
            << '\n';
    });
    if (!server.ready()) {
        std::fprintf(stderr, "kestrune_notification_server: org.freedesktop.Notifications is taken\n");
        return 1;
    }
    {
        std::ofstream(file, std::ios::app);
    }

    int signal = 0;
    sigwait(&ending, &signal);
    return 0;
}
