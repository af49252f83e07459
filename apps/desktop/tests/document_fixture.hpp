/*
 * Gives document command tests two ways to the same data. Helpers such as save_profile, posting
 * and evaluate write through the application state, and configure_ai goes through the command
 * itself, while count, text and execute open the store file on a connection of their own. A test
 * typically fills the store, calls a command, then checks rows with SQL and bytes under the files
 * folder. All the paths come from the last state directory, so they belong to the state made
 * latest.
 */
#pragma once

// What the document command tests share: the command harness with its store file open for direct
// looks, a profile with experience, a posting with a description long enough for the AI, stored
// evaluations, and the AI settings pointing at a loopback model server.

#include "command_harness.hpp"

#include <SQLiteCpp/Database.h>
#include <filesystem>
#include <fstream>
#include <kestrune_ai_testing/fake_server.hpp>
#include <string>

namespace kestrune_desktop_lib::testing_support {

inline std::string const long_posting
    = "We are hiring a data engineer to build and run our pipelines in Airflow and dbt, with SQL every "
      "day and a calm on-call rotation.";

inline kestrune_core::profile::Profile profile_with_experience()
{
    kestrune_core::profile::Profile profile;
    profile.name = "Ada Lovelace";
    profile.email = "ada@example.org";
    profile.headline = "Data engineer";
    profile.location = "Berlin";
    profile.summary = "Data engineer who builds reliable pipelines.";
    profile.skills = { "SQL", "Airflow", "Python" };
    kestrune_core::profile::Experience role;
    role.company = "Engines Ltd";
    role.title = "Senior Data Engineer";
    role.start = "2020";
    role.end = "2024";
    role.highlights = { "Built the nightly pipelines in Airflow", "Cut report time from 40 to 12 minutes" };
    profile.experience = { role };
    return profile;
}

struct DocumentHarness : CommandHarness {
    // Initialised after the CommandHarness base is built, so state_directories() can be asked
    // here.
    std::filesystem::path store_file = state_directories().back() / "kestrune.db";
    std::filesystem::path files = state_directories().back() / "files";

    DocumentHarness() { std::filesystem::create_directories(files); }

    std::int64_t count(std::string const& sql)
    {
        // A fresh connection for each look sees what the application has committed, and read-only
        // mode keeps a check from changing it.
        SQLite::Database db(store_file.string(), SQLite::OPEN_READONLY);
        return db.execAndGet(sql).getInt64();
    }

    std::string text(std::string const& sql)
    {
        SQLite::Database db(store_file.string(), SQLite::OPEN_READONLY);
        auto value = db.execAndGet(sql);
        // A NULL column reads as "<null>", which keeps it apart from an empty string in a
        // comparison.
        return value.isNull() ? "<null>" : value.getString();
    }

    void execute(std::string const& sql)
    {
        // Without the create flag, a missing store file throws instead of leaving a new empty
        // database behind.
        SQLite::Database db(store_file.string(), SQLite::OPEN_READWRITE);
        db.exec(sql);
    }

    void save_profile(kestrune_core::profile::Profile const& profile = profile_with_experience())
    {
        // ASSERT_TRUE leaves only this helper, so the calling test goes on after a failed save.
        ASSERT_TRUE(state().db.save_profile(profile));
    }

    std::int64_t posting(std::string description = long_posting, std::string location = "Berlin",
        std::string url = "https://acme.example/jobs/1")
    {
        auto job = draft(std::move(url), "greenhouse", "acme", "Data Engineer", std::move(description));
        job.location = std::move(location);
        return store(job);
    }

    void evaluate(std::int64_t job_id, nlohmann::json payload)
    {
        ASSERT_TRUE(state().db.save_evaluation(job_id, 1, 70.0, "good", payload, "judge", 1, 1));
    }

    // AI settings for the local-server provider, which needs no key, at the given address.
    void configure_ai(std::string const& url)
    {
        // The nested pairs become objects:
        // {"config":{"provider":"ollama","model":"configured-model","base_url":url}}.
        nlohmann::json args = { { "config",
            { { "provider", "ollama" }, { "model", "configured-model" }, { "base_url", url } } } };
        ASSERT_EQ(call("save_ai_settings", args), Answer::success("null"));
    }

    std::string read_file(std::filesystem::path const& path)
    {
        // A file that can't be opened reads as an empty string, so check existence separately
        // where the difference matters.
        std::ifstream in(path, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }

    void write_file(std::filesystem::path const& path, std::string const& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // The names in a folder, to show that nothing was left behind.
    std::vector<std::string> listing(std::filesystem::path const& folder)
    {
        std::vector<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no fixed order, so sorting makes the result comparable with a
        // literal list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

} // namespace kestrune_desktop_lib::testing_support
