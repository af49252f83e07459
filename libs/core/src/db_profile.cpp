// Profile versions, settings, evaluations and AI usage. The store does not look inside settings values
// or evaluation payloads; it only parses and compares the profile.

#include <kestrune_core/db.hpp>

#include "db_internal.hpp"

namespace kestrune_core::db {

using namespace detail;

namespace {

// The newest profile row, or the newest saved at or before `at`: none when there is none, the row's
// version with the empty profile when its data does not read as a profile.
std::optional<CurrentProfile> read_profile(
    Connection& connection, std::optional<std::string_view> at = std::nullopt)
{
    auto query
        = connection.prepare(at ? "SELECT version, data FROM profile WHERE created_at <= ? ORDER BY version "
                                  "DESC LIMIT 1"
                                : "SELECT version, data FROM profile ORDER BY version DESC LIMIT 1");
    if (at)
        query.bind_text(1, *at);
    if (!query->executeStep())
        return std::nullopt;
    CurrentProfile current;
    current.version = int_column(*query, "version");
    auto data = text_view_column(*query, "data");
    if (data) {
        if (auto profile = profile::Profile::from_json_text(*data))
            current.profile = std::move(*profile);
    }
    return current;
}

// The newest profile row: version 0 and the empty profile when there is none.
CurrentProfile read_current_profile(Connection& connection)
{
    return read_profile(connection).value_or(CurrentProfile {});
}

} // namespace

DbResult<CurrentProfile> Db::current_profile() const
{
    return with_connection(*m_pool,
        [&](Connection& connection) -> DbResult<CurrentProfile> { return read_current_profile(connection); });
}

DbResult<std::optional<CurrentProfile>> Db::profile_as_of(Timestamp const& at) const
{
    auto const text = at.to_store_text();
    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<std::optional<CurrentProfile>> {
        return read_profile(connection, text);
    });
}

DbResult<std::int64_t> Db::save_profile(profile::Profile const& profile) const
{
    auto const data = profile.to_json_text();
    auto const now = Timestamp::now().to_store_text();
    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<std::int64_t> {
        // Reading the current version and inserting the next one in one write transaction keeps two
        // saves at once from computing the same version: the second waits for the first and then
        // builds on it.
        WriteTransaction transaction { connection };
        auto current = read_current_profile(connection);
        if (current.version > 0 && current.profile == profile)
            return current.version;
        auto const version = current.version + 1;
        {
            auto insert
                = connection.prepare("INSERT INTO profile (version, data, created_at) VALUES (?, ?, ?)");
            insert.bind_int(1, version);
            insert.bind_text_in_place(2, data);
            insert.bind_text_in_place(3, now);
            insert->exec();
        }
        transaction.commit();
        return version;
    });
}

DbResult<std::optional<std::string>> Db::get_setting(std::string_view key) const
{
    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<std::optional<std::string>> {
        auto query = connection.prepare("SELECT value FROM setting WHERE key = ?");
        query.bind_text(1, key);
        if (!query->executeStep())
            return std::nullopt;
        return query->getColumn(0).getString();
    });
}

DbResult<void> Db::set_setting(std::string_view key, std::string_view value) const
{
    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<void> {
        auto upsert = connection.prepare("INSERT INTO setting (key, value) VALUES (?, ?) ON CONFLICT(key) DO "
                                         "UPDATE SET value = excluded.value");
        upsert.bind_text(1, key);
        upsert.bind_text(2, value);
        upsert->exec();
        return {};
    });
}

DbResult<std::int64_t> Db::save_evaluation(std::int64_t job_id, std::int64_t profile_version,
    std::optional<double> score, std::string_view band, json::Json const& payload, std::string_view model,
    std::int64_t input_tokens, std::int64_t output_tokens) const
{
    auto const payload_text = json::dump(payload);
    auto const now = Timestamp::now().to_store_text();
    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<std::int64_t> {
        auto insert
            = connection.prepare("INSERT INTO evaluation (job_id, profile_version, score, band, payload, "
                                 "model, input_tokens, output_tokens, created_at)\n"
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id");
        insert.bind_int(1, job_id);
        insert.bind_int(2, profile_version);
        insert.bind_real(3, score);
        insert.bind_text(4, band);
        insert.bind_text_in_place(5, payload_text);
        insert.bind_text(6, model);
        insert.bind_int(7, input_tokens);
        insert.bind_int(8, output_tokens);
        insert.bind_text_in_place(9, now);
        insert->executeStep();
        return int_column(*insert, "id");
    });
}

DbResult<std::optional<models::StoredEvaluation>> Db::latest_evaluation(std::int64_t job_id) const
{
    return with_connection(
        *m_pool, [&](Connection& connection) -> DbResult<std::optional<models::StoredEvaluation>> {
            auto query = connection.prepare(
                "SELECT * FROM evaluation WHERE job_id = ? ORDER BY created_at DESC, id DESC LIMIT 1");
            query.bind_int(1, job_id);
            if (!query->executeStep())
                return std::nullopt;
            models::StoredEvaluation evaluation;
            evaluation.id = int_column(*query, "id");
            evaluation.job_id = int_column(*query, "job_id");
            evaluation.score = optional_real_column(*query, "score");
            evaluation.band = text_column(*query, "band");
            evaluation.payload = json_column(*query, "payload");
            evaluation.model = text_column(*query, "model");
            evaluation.input_tokens = int_column(*query, "input_tokens");
            evaluation.output_tokens = int_column(*query, "output_tokens");
            evaluation.created_at = ts_req(text_view_column(*query, "created_at"));
            return evaluation;
        });
}

DbResult<void> Db::record_ai_call(std::string_view kind, std::optional<std::int64_t> job_id,
    std::string_view model, std::int64_t input_tokens, std::int64_t output_tokens) const
{
    auto const now = Timestamp::now().to_store_text();
    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<void> {
        auto insert
            = connection.prepare("INSERT INTO ai_call (kind, job_id, model, input_tokens, output_tokens, "
                                 "created_at) VALUES (?, ?, ?, ?, ?, ?)");
        insert.bind_text(1, kind);
        insert.bind_int(2, job_id);
        insert.bind_text(3, model);
        insert.bind_int(4, input_tokens);
        insert.bind_int(5, output_tokens);
        insert.bind_text_in_place(6, now);
        insert->exec();
        return {};
    });
}

DbResult<std::vector<ModelUsage>> Db::token_usage() const
{
    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<std::vector<ModelUsage>> {
        // The totals per model are kept by triggers as calls are recorded (or removed with their
        // job); a model whose calls are all gone keeps a row of zeros. The order is that of grouping
        // every call by model: most calls first, equal counts by model.
        auto query
            = connection.prepare("SELECT model, calls AS n, input_tokens AS i, output_tokens AS o FROM "
                                 "usage_total WHERE calls > 0 ORDER BY calls DESC, model");
        std::vector<ModelUsage> usage;
        while (query->executeStep()) {
            usage.push_back({ text_column(*query, "model"), int_column(*query, "n"), int_column(*query, "i"),
                int_column(*query, "o") });
        }
        return usage;
    });
}

} // namespace kestrune_core::db
