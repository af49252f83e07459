// Resume and cover-letter versions. Every save adds a row; only the newest of a posting (or of the
// base resume) is read back. The documents are opaque JSON to the store.

#include <kestrune_core/db.hpp>

#include "db_internal.hpp"

namespace kestrune_core::db {

using namespace detail;

// Without a job id the row is a version of the base resume. Earlier versions stay untouched, and
// the returned id is that of the new row.
DbResult<std::int64_t> Db::save_resume(std::optional<std::int64_t> job_id, std::string_view template_name,
    json::Json const& data, std::optional<std::string_view> file_path) const
{
    // Serialized before a connection is borrowed, so a large document does not hold one of the
    // pool's few connections meanwhile. The text lives outside the lambda because it is bound
    // without a copy.
    auto const data_text = json::dump(data);
    auto const now = Timestamp::now().to_store_text();
    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<std::int64_t> {
        auto insert
            = connection.prepare("INSERT INTO resume_version (job_id, template, data, file_path, created_at) "
                                 "VALUES (?, ?, ?, ?, ?) RETURNING id");
        insert.bind_int(1, job_id);
        insert.bind_text(2, template_name);
        insert.bind_text_in_place(3, data_text);
        insert.bind_text(4, file_path);
        insert.bind_text_in_place(5, now);
        // A single step runs the insert and stops on the RETURNING row, which has to be current
        // for the id to be read.
        insert->executeStep();
        return int_column(*insert, "id");
    });
}

// No saved version is a success holding nothing, distinct from a store error. Versions saved with
// the same timestamp are told apart by id: of rows 7 and 8 with equal created_at, 8 is returned.
DbResult<std::optional<models::StoredResume>> Db::latest_resume(std::optional<std::int64_t> job_id) const
{
    return with_connection(
        *m_pool, [&](Connection& connection) -> DbResult<std::optional<models::StoredResume>> {
            // "IS" matches NULL to NULL: no job id selects the base resume, a job id only that posting's.
            auto query = connection.prepare(
                "SELECT * FROM resume_version WHERE job_id IS ? ORDER BY created_at DESC, id DESC LIMIT 1");
            query.bind_int(1, job_id);
            if (!query->executeStep())
                return std::nullopt;
            models::StoredResume resume;
            resume.id = int_column(*query, "id");
            resume.job_id = optional_int_column(*query, "job_id");
            resume.template_name = text_column(*query, "template");
            resume.data = json_column(*query, "data");
            resume.file_path = optional_text_column(*query, "file_path");
            // The view points into SQLite's own row memory, which lasts only until the next step
            // or reset, so it is converted here and not kept.
            resume.created_at = ts_req(text_view_column(*query, "created_at"));
            return resume;
        });
}

// Absent notes are stored as SQL NULL, while notes that are present but hold JSON null are stored
// as text. The two therefore stay distinct in the table.
DbResult<std::int64_t> Db::save_cover_letter(std::optional<std::int64_t> job_id,
    std::string_view template_name, json::Json const& data, std::optional<json::Json> const& notes,
    std::optional<std::string_view> file_path) const
{
    auto const data_text = json::dump(data);
    // Declared outside the lambda because the in-place binding keeps a pointer into this string
    // until the statement is reset.
    std::optional<std::string> notes_text;
    if (notes)
        notes_text = json::dump(*notes);
    auto const now = Timestamp::now().to_store_text();
    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<std::int64_t> {
        auto insert
            = connection.prepare("INSERT INTO cover_letter (job_id, template, data, notes, file_path, "
                                 "created_at) VALUES (?, ?, ?, ?, ?, ?) RETURNING id");
        insert.bind_int(1, job_id);
        insert.bind_text(2, template_name);
        insert.bind_text_in_place(3, data_text);
        if (notes_text)
            insert.bind_text_in_place(4, *notes_text);
        else
            insert.bind_null(4);
        insert.bind_text(5, file_path);
        insert.bind_text_in_place(6, now);
        insert->executeStep();
        return int_column(*insert, "id");
    });
}

// Here the job id is required and compared with "=", which never matches NULL, so a letter saved
// without a job id is not found by this call.
DbResult<std::optional<models::StoredCoverLetter>> Db::latest_cover_letter(std::int64_t job_id) const
{
    return with_connection(
        *m_pool, [&](Connection& connection) -> DbResult<std::optional<models::StoredCoverLetter>> {
            auto query = connection.prepare(
                "SELECT * FROM cover_letter WHERE job_id = ? ORDER BY created_at DESC, id DESC LIMIT 1");
            query.bind_int(1, job_id);
            if (!query->executeStep())
                return std::nullopt;
            models::StoredCoverLetter letter;
            letter.id = int_column(*query, "id");
            letter.job_id = optional_int_column(*query, "job_id");
            letter.template_name = text_column(*query, "template");
            // Data that does not parse becomes JSON null and the letter is still returned, so a
            // caller has to expect a null document.
            letter.data = json_column(*query, "data");
            // Notes that are NULL or not JSON read as none.
            if (auto notes = text_view_column(*query, "notes")) {
                if (auto value = json::parse(*notes))
                    letter.notes = std::move(*value);
            }
            letter.file_path = optional_text_column(*query, "file_path");
            letter.created_at = ts_req(text_view_column(*query, "created_at"));
            return letter;
        });
}

} // namespace kestrune_core::db
