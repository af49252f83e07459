// The application's command table, in the router's order. A command joins it when its handler exists;
// a name that is not here is answered "Command {} not found".

#include "kestrune_desktop_lib/commands/commands.hpp"
#include "kestrune_desktop_lib/commands/followup_cmds.hpp"
#include "kestrune_desktop_lib/commands/letter_cmds.hpp"
#include "kestrune_desktop_lib/commands/resume_cmds.hpp"
#include "kestrune_desktop_lib/commands/router.hpp"

namespace kestrune_desktop_lib {

// Builds the whole list anew at each call and returns it by value; no command runs here. An entry
// ties the name the caller sends to a handler, the place it runs, and one argument source per
// handler parameter. For example, set_status draws its four parameters from state(), "id",
// "status" and "note", in that order. The entries are copied out of the braced list into the
// vector, so Command has to stay copyable, along with whatever it captures.
std::vector<Command> command_table()
{
    using namespace arguments;
    // Argument sources are matched to handler parameters by position, so app() stands before
    // state() where both are taken, and two strings swapped, such as "slug" and "company" in
    // add_board, would still compile. The quoted keys are part of the contract with the caller and
    // are not uniform: get_job reads "id", evaluate_job reads "jobId". An optional argument
    // reaches the handler as std::optional; set_status, for one, stores an empty note when it gets
    // none. Runs::main is kept for providers, seed_boards and detect_board, which touch neither
    // store nor keychain; a handler that may block belongs under Runs::task.
    return {
        // Jobs.
        command("list_jobs", Runs::task, commands::list_jobs, state(),
            required<kestrune_core::models::JobFilter>("filter")),
        command("get_job", Runs::task, commands::get_job, state(), required<std::int64_t>("id")),
        command("set_status", Runs::task, commands::set_status, state(), required<std::int64_t>("id"),
            required<kestrune_core::status::Status>("status"), optional<std::string>("note")),
        command("set_starred", Runs::task, commands::set_starred, state(), required<std::int64_t>("id"),
            required<bool>("starred")),
        command("set_notes", Runs::task, commands::set_notes, state(), required<std::int64_t>("id"),
            required<std::string>("notes")),
        command("pipeline_counts", Runs::task, commands::pipeline_counts, state()),
        command("add_job_manual", Runs::task, commands::add_job_manual, state(),
            required<commands::ManualJob>("job")),

        // Boards and the scan.
        command("providers", Runs::main, commands::providers),
        command("seed_boards", Runs::main, commands::seed_boards),
        command("list_boards", Runs::task, commands::list_boards, state()),
        command("detect_board", Runs::main, commands::detect_board, required<std::string>("url")),
        command("add_board", Runs::task, commands::add_board, state(), required<std::string>("provider"),
            required<std::string>("slug"), required<std::string>("company")),
        command("remove_board", Runs::task, commands::remove_board, state(), required<std::int64_t>("id")),
        command("set_board_enabled", Runs::task, commands::set_board_enabled, state(),
            required<std::int64_t>("id"), required<bool>("enabled")),
        command("scan_all", Runs::task, commands::scan_all, app(), state()),

        // Profile and usage.
        command("get_profile", Runs::task, commands::get_profile, state()),
        command("save_profile", Runs::task, commands::save_profile, state(),
            required<kestrune_core::profile::Profile>("profile")),
        command("token_usage", Runs::task, commands::token_usage, state()),

        // Source keys.
        // Tasks, as every keychain call is: one may wait on an unlock prompt, and the window must not.
        command("source_key_status", Runs::task, commands::source_key_status),
        command("save_adzuna_key", Runs::task, commands::save_adzuna_key, required<std::string>("appId"),
            required<std::string>("appKey")),
        command("delete_adzuna_key", Runs::task, commands::delete_adzuna_key),
        command(
            "delete_api_key", Runs::task, commands::delete_api_key, required<secrets::Provider>("provider")),
        // The AI commands: settings, resume import and evaluation.
        command("import_resume", Runs::task, commands::import_resume, state(), optional<std::string>("path"),
            optional<std::string>("text")),
        command("get_ai_settings", Runs::task, commands::get_ai_settings, state()),
        command("save_ai_settings", Runs::task, commands::save_ai_settings, state(),
            required<kestrune_ai::LlmConfig>("config"), optional<std::string>("apiKey")),
        command("latest_evaluation", Runs::task, commands::latest_evaluation, state(),
            required<std::int64_t>("jobId")),
        command("evaluate_job", Runs::task, commands::evaluate_job, state(), required<std::int64_t>("jobId")),

        // The document commands: the resume and cover-letter editors, their exports, tailoring and the
        // three-step letter writer.
        command(
            "resume_load", Runs::task, resume_cmds::resume_load, state(), optional<std::int64_t>("jobId")),
        command("resume_render", Runs::task, resume_cmds::resume_render, state(),
            required<resume_cmds::ResumeDoc>("doc"), required<resume_cmds::Template>("template")),
        command("resume_tailor", Runs::task, resume_cmds::resume_tailor, state(),
            required<std::int64_t>("jobId")),
        command("resume_save", Runs::task, resume_cmds::resume_save, state(), optional<std::int64_t>("jobId"),
            required<resume_cmds::ResumeDoc>("doc"), required<resume_cmds::Template>("template")),
        command("resume_export", Runs::task, resume_cmds::resume_export, state(),
            required<resume_cmds::ExportRequest>("req")),
        command("resume_ats", Runs::task, resume_cmds::resume_ats, state(), optional<std::int64_t>("jobId"),
            required<resume_cmds::ResumeDoc>("doc"), required<resume_cmds::Template>("template")),
        command(
            "letter_load", Runs::task, letter_cmds::letter_load, state(), required<std::int64_t>("jobId")),
        command("letter_write", Runs::task, letter_cmds::letter_write, app(), state(),
            required<std::int64_t>("jobId")),
        command("letter_render", Runs::task, letter_cmds::letter_render, state(),
            required<std::int64_t>("jobId"), required<letter_cmds::LetterDoc>("doc"),
            required<letter_cmds::Template>("template")),
        command("letter_save", Runs::task, letter_cmds::letter_save, state(), required<std::int64_t>("jobId"),
            required<letter_cmds::LetterDoc>("doc"), required<letter_cmds::Template>("template")),
        command("letter_export", Runs::task, letter_cmds::letter_export, state(),
            required<letter_cmds::ExportRequest>("req")),

        // Follow-ups.
        command("followups", Runs::task, followup_cmds::followups, state()),
        command("followup_log", Runs::task, followup_cmds::followup_log, state(),
            required<std::int64_t>("jobId"), required<std::string>("kind"), required<std::string>("channel"),
            required<std::string>("note")),
        command("followup_history", Runs::task, followup_cmds::followup_history, state(),
            required<std::int64_t>("jobId")),
        command("followup_delete", Runs::task, followup_cmds::followup_delete, state(),
            required<std::int64_t>("id")),
        command("followup_snooze", Runs::task, followup_cmds::followup_snooze, state(),
            required<std::int64_t>("jobId"), optional<std::int64_t>("days")),
        command("followup_set_off", Runs::task, followup_cmds::followup_set_off, state(),
            required<std::int64_t>("jobId"), required<bool>("off")),
        command("save_followup_settings", Runs::task, followup_cmds::save_followup_settings, state(),
            required<followup_cmds::FollowUpSettings>("settings")),
        command("followup_draft", Runs::task, followup_cmds::followup_draft, state(),
            required<std::int64_t>("jobId"), required<followup_cmds::Action>("action"),
            required<std::string>("notes")),
    };
}

} // namespace kestrune_desktop_lib
