// The test build of the desktop program: the real program, with what an end-to-end test cannot drive
// from the page answered by the test instead. Each is chosen by an environment variable:
//
//   KESTRUNE_RECORDED_ANSWERS   a JSON file of recorded answers for the job sources, instead of the
//                               network (recorded_transport.hpp);
//   KESTRUNE_DIALOG_ANSWERS     a JSON file {"open": answer, "save": answer} read each time a file dialog
//                               is asked for, instead of showing it; each request is appended to
//                               "<file>.asked" (test_seams.hpp);
//   KESTRUNE_CLOCK_FILE         a file holding how many seconds the follow-up clock runs ahead of the
//                               system clock, read each time the clock is read; with it the follow-up
//                               notifier checks every second.
//
// End-to-end tests run it; it is never installed.

#include "kestrune_desktop_lib/commands/followup_cmds.hpp"
#include "kestrune_desktop_lib/commands/notifier.hpp"
#include "kestrune_desktop_lib/shell/dialog_answers.hpp"
#include "kestrune_desktop_lib/shell/run.hpp"
#include "recorded_transport.hpp"
#include "test_seams.hpp"

#include <cstdio>
#include <cstdlib>

namespace {

char const* variable(char const* name)
{
    auto const* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    std::shared_ptr<kestrune_sources::http::Transport> transport;
    if (auto const* file = variable("KESTRUNE_RECORDED_ANSWERS")) {
        auto recorded = kestrune_testbuild::recorded_transport(file);
        if (!recorded) {
            std::fprintf(stderr, "kestrune_testbuild: %s\n", recorded.error().message.c_str());
            return 1;
        }
        transport = std::move(*recorded);
    }
    if (auto const* file = variable("KESTRUNE_DIALOG_ANSWERS"))
        kestrune_desktop_lib::dialogs::answer_with(kestrune_testbuild::dialog_answers_from(file));
    if (auto const* file = variable("KESTRUNE_CLOCK_FILE")) {
        kestrune_desktop_lib::followup_cmds::use_clock(kestrune_testbuild::clock_ahead_by(file));
        kestrune_desktop_lib::followup_cmds::use_notifier_timing(
            { std::chrono::seconds(1), std::chrono::seconds(1) });
    }
    return kestrune_desktop_lib::run(argc, argv, std::move(transport));
}
