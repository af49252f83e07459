// The test build of the desktop program: the real program, except that the job sources are answered
// from the recorded answers named by KESTRUNE_RECORDED_ANSWERS (a JSON file) instead of the network.
// End-to-end tests run it; it is never installed.

#include "kestrune_desktop_lib/run.hpp"
#include "recorded_transport.hpp"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    std::shared_ptr<kestrune_sources::http::Transport> transport;
    if (auto const* file = std::getenv("KESTRUNE_RECORDED_ANSWERS"); file && *file) {
        auto recorded = kestrune_testbuild::recorded_transport(file);
        if (!recorded) {
            std::fprintf(stderr, "kestrune_testbuild: %s\n", recorded.error().message.c_str());
            return 1;
        }
        transport = std::move(*recorded);
    }
    return kestrune_desktop_lib::run(argc, argv, std::move(transport));
}
