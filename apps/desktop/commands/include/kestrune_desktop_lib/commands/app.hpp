#pragma once

// The application's shared state and the handle through which commands reach it.
//
// Start-up builds exactly one `AppState` and registers it once; it is read-only from then on and shared
// by every command, on the main thread and on the task pool at once. The `AppHandle` is the
// application as a command or a background task sees it: the state registry and the event channel to
// the page. Copies of a handle share both.

#include "kestrune_ai/llm.hpp"
#include "kestrune_core/db.hpp"
#include "kestrune_core/result.hpp"
#include "kestrune_desktop_lib/commands/page_images.hpp"
#include "kestrune_docs/render.hpp"
#include "kestrune_sources/http.hpp"

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <typeindex>
#include <unordered_map>

namespace kestrune_desktop_lib {

// The store, the job-source client and the LLM client, shared by all commands, the live preview of each
// editor (the page shows one resume editor and one cover-letter editor at most) and the page images
// the previews answered, which the window serves to the page.
struct AppState {
    kestrune_core::db::Db db;
    kestrune_sources::http::Http http;
    kestrune_ai::Llm llm;
    kestrune_docs::render::LivePreview resume_preview { kestrune_docs::render::built_in_options() };
    kestrune_docs::render::LivePreview letter_preview { kestrune_docs::render::built_in_options() };
    PageImages page_images {};
};

// Values kept for the life of the process, keyed by their type. A type is registered at most once;
// a second registration keeps the first value.
class StateRegistry {
public:
    // Registers the value; false (and the value is dropped) when one of its type is already there.
    template<class T> bool manage(T value)
    {
        std::lock_guard lock(m_mutex);
        return m_values.try_emplace(typeid(T), std::make_shared<T const>(std::move(value))).second;
    }

    // The registered value of the type, or null.
    template<class T> T const* try_get() const
    {
        std::lock_guard lock(m_mutex);
        auto found = m_values.find(typeid(T));
        return found == m_values.end() ? nullptr : static_cast<T const*>(found->second.get());
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void const>> m_values;
};

// Where pushed events go: every window of the application. Safe to call from any thread.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual kestrune_core::Result<void> emit(std::string_view event, nlohmann::ordered_json const& payload)
        = 0;
};

class AppHandle {
public:
    AppHandle();
    AppHandle(std::shared_ptr<StateRegistry> registry, std::shared_ptr<EventSink> events);

    template<class T> bool manage(T value) const { return m_registry->manage(std::move(value)); }

    template<class T> T const* try_state() const { return m_registry->try_get<T>(); }

    // The registered shared state. Start-up registers it before the first command is served, so every
    // command finds it; asking before that is a programming error and aborts.
    AppState const& state() const;

    // Sends a named event with a JSON payload to the page. Callers may ignore the outcome.
    kestrune_core::Result<void> emit(std::string_view event, nlohmann::ordered_json const& payload) const;

private:
    std::shared_ptr<StateRegistry> m_registry;
    std::shared_ptr<EventSink> m_events;
};

} // namespace kestrune_desktop_lib
