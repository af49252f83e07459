#pragma once

// Commands through the application's command table, as the page calls them: a real store in a
// temporary directory, the job-source client over a fake transport, the in-memory keychain and the
// events the commands push captured in order. Tasks run at once on the calling thread, so every
// call has its answer when `call` returns.

#include "kestrune_desktop_lib/commands/router.hpp"
#include "kestrune_desktop_lib/commands/secrets.hpp"
#include "kestrune_sources_testing/fake_transport.hpp"
#include "memory_keychain.hpp"
#include "test_state.hpp"

#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kestrune_desktop_lib {

// Lets GoogleTest show an answer as its text, with the kind of a failure that has one.
inline void PrintTo(Answer const& answer, std::ostream* out)
{
    *out << (answer.ok ? "ok " : "error ") << answer.body;
    if (!answer.kind.empty())
        *out << " [" << answer.kind << "]";
}

} // namespace kestrune_desktop_lib

namespace kestrune_desktop_lib::testing_support {

class InlineTasks final : public TaskRunner {
public:
    void spawn(std::function<void()> task) override { task(); }
};

struct Event {
    std::string name;
    nlohmann::json payload;
};

class CapturedEvents final : public EventSink {
public:
    kestrune_core::Result<void> emit(std::string_view event, nlohmann::ordered_json const& payload) override
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back({ std::string(event), nlohmann::json::parse(payload.dump()) });
        return {};
    }

    std::vector<Event> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
};

struct CommandHarness : ::testing::Test {
    kestrune_sources::fakes::FakeHttp fake = kestrune_sources::fakes::fake_http();
    std::shared_ptr<test_support::MemoryKeychain> keychain = std::make_shared<test_support::MemoryKeychain>();
    std::shared_ptr<CapturedEvents> events = std::make_shared<CapturedEvents>();
    AppHandle app { std::make_shared<StateRegistry>(), events };
    InlineTasks tasks;
    Router router { command_table(), tasks };

    std::filesystem::path db_path;

    CommandHarness()
    {
        auto state = test_state();
        db_path = state_directories().back() / "kestrune.db";
        state.http = fake.http;
        app.manage(std::move(state));
    }

    void SetUp() override { secrets::use_keychain(keychain); }
    void TearDown() override { secrets::use_keychain(nullptr); }

    AppState const& state() const { return app.state(); }

    Answer call(std::string name, nlohmann::json args = nlohmann::json::object())
    {
        std::optional<Answer> answer;
        CommandCall call { name, std::move(args), Responder([&](Answer a) { answer = std::move(a); }), app };
        EXPECT_TRUE(router.route_command(call)) << name << " is in the command table";
        EXPECT_TRUE(answer) << name << " answered";
        return answer.value_or(Answer {});
    }

    // The answer's JSON value; fails the test when the call failed.
    nlohmann::json result(std::string name, nlohmann::json args = nlohmann::json::object())
    {
        auto answer = call(name, std::move(args));
        EXPECT_TRUE(answer.ok) << name << ": " << answer.body;
        if (!answer.ok)
            return nullptr;
        return nlohmann::json::parse(answer.body);
    }

    // Stores one posting and answers its id.
    std::int64_t store(kestrune_core::models::JobDraft draft)
    {
        EXPECT_TRUE(state().db.upsert_jobs({ draft }));
        auto id = state().db.find_job(draft);
        EXPECT_TRUE(id && *id) << "no stored posting with link " << draft.url;
        return id && *id ? **id : 0;
    }
};

inline kestrune_core::models::JobDraft draft(std::string url, std::string source,
    std::optional<std::string> board, std::string title = "Data Engineer", std::string description = "")
{
    kestrune_core::models::JobDraft job;
    job.url = std::move(url);
    job.source = std::move(source);
    job.board = std::move(board);
    job.company = "Acme";
    job.title = std::move(title);
    job.location = "Berlin";
    job.description = std::move(description);
    return job;
}

} // namespace kestrune_desktop_lib::testing_support
