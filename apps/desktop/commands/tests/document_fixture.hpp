#pragma once

// What the AI and document command tests share: the command harness with its store file open for
// direct looks and a folder for the files a test reads or writes, a profile with experience, a posting
// with a description long enough for the AI, stored evaluations, and the AI settings pointing at a
// loopback model server.

#include "command_harness.hpp"

#include <SQLiteCpp/Database.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <kestrune_ai/config.hpp>
#include <kestrune_ai_testing/fake_server.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kestrune_desktop_lib::testing_support {

// The names every test of AI calls uses, for the files that use this namespace.
using kestrune_ai::Provider;
using kestrune_ai::testing::FakeServer;
using kestrune_ai::testing::model_reply;
using kestrune_ai::testing::ModelAnswer;
using kestrune_ai::testing::Reply;
using nlohmann::json;

inline std::string const no_ai_settings = "Choose an AI provider in Settings first.";

inline std::string const long_posting
    = "We are hiring a data engineer to build and run our pipelines in Airflow and dbt, with SQL every "
      "day and a calm on-call rotation.";

// A resume or a letter as the page sends it: its JSON value.
template<class Doc> json doc_json(Doc const& doc)
{
    return json::parse(doc.to_json_text());
}

// The arguments of an export command: the job, the document, the template word and the path.
template<class Doc>
json export_request(json job_id, Doc const& doc, std::string const& path, std::string look = "clean")
{
    return { { "req",
        { { "job_id", job_id }, { "doc", doc_json(doc) }, { "template", look }, { "path", path } } } };
}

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
    std::filesystem::path store_file = state_directories().back() / "kestrune.db";
    std::filesystem::path files = state_directories().back() / "files";

    DocumentHarness() { std::filesystem::create_directories(files); }

    std::int64_t count(std::string const& sql)
    {
        SQLite::Database db(store_file.string(), SQLite::OPEN_READONLY);
        return db.execAndGet(sql).getInt64();
    }

    std::string text(std::string const& sql)
    {
        SQLite::Database db(store_file.string(), SQLite::OPEN_READONLY);
        auto value = db.execAndGet(sql);
        return value.isNull() ? "<null>" : value.getString();
    }

    void execute(std::string const& sql)
    {
        SQLite::Database db(store_file.string(), SQLite::OPEN_READWRITE);
        db.exec(sql);
    }

    void save_profile(kestrune_core::profile::Profile const& profile = profile_with_experience())
    {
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

    // AI settings for the provider at the given address, with the key when one is given; by default the
    // local-server provider, which needs no key.
    void configure_ai(std::string const& url, Provider provider = Provider::Ollama,
        std::optional<std::string> key = std::nullopt)
    {
        json args = { { "config",
            { { "provider", kestrune_ai::provider_word(provider) }, { "model", "configured-model" },
                { "base_url", url } } } };
        if (key)
            args["apiKey"] = *key;
        ASSERT_EQ(call("save_ai_settings", args), Answer::success("null"));
    }

    std::string read_file(std::filesystem::path const& path)
    {
        std::ifstream in(path, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }

    // Writes the bytes to the path and answers the path.
    std::string write_file(std::filesystem::path const& path, std::string const& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    // The names in a folder, to show that nothing was left behind.
    std::vector<std::string> listing(std::filesystem::path const& folder)
    {
        std::vector<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

} // namespace kestrune_desktop_lib::testing_support
