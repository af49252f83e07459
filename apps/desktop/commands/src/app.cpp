/*
 * Hands commands the shared state and a way to send events: state() looks AppState up in the
 * registry at each call, and emit() forwards to the sink given at construction, or to one that
 * fails every event when none was given.
 */
#include "kestrune_desktop_lib/commands/app.hpp"

#include <cstdio>
#include <cstdlib>

namespace kestrune_desktop_lib {

namespace {

// Used until a window exists: events have nowhere to go.
class NoWindow final : public EventSink {
public:
    kestrune_core::Result<void> emit(std::string_view, nlohmann::ordered_json const&) override
    {
        return kestrune_core::fail("no window to send the event to");
    }
};

} // namespace

AppHandle::AppHandle()
    : AppHandle(std::make_shared<StateRegistry>(), std::make_shared<NoWindow>())
{ }

AppHandle::AppHandle(std::shared_ptr<StateRegistry> registry, std::shared_ptr<EventSink> events)
    : m_registry(std::move(registry))
    , m_events(events ? std::move(events) : std::make_shared<NoWindow>())
{ }

// AppState must be registered before the first call: there is no error to return here, so a
// missing state prints a line to stderr and ends the process.
AppState const& AppHandle::state() const
{
    auto const* state = m_registry->try_get<AppState>();
    if (!state) {
        std::fputs("the shared state was asked for before start-up registered it\n", stderr);
        std::abort();
    }
    return *state;
}

kestrune_core::Result<void> AppHandle::emit(
    std::string_view event, nlohmann::ordered_json const& payload) const
{
    return m_events->emit(event, payload);
}

} // namespace kestrune_desktop_lib
