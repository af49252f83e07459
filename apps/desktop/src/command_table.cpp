// The application's command table, in the router's order. A command joins it when its handler exists;
// a name that is not here is answered "Command {} not found".

#include "kestrune_desktop_lib/commands.hpp"
#include "kestrune_desktop_lib/commands_ai.hpp"
#include "kestrune_desktop_lib/letter_cmds.hpp"
#include "kestrune_desktop_lib/resume_cmds.hpp"
#include "kestrune_desktop_lib/router.hpp"

namespace kestrune_desktop_lib {

// Builds the whole table afresh on each call and returns it by value. An entry ties a command name
// to where it runs, its handler and the sources of the handler's arguments. The quoted names are
// the keys looked up in the caller's arguments, so they are an interface of their own: renaming a
// C++ parameter such as app_id changes nothing, whereas changing "appId" breaks callers. Note that
// get_job takes "id" where the other job commands take "jobId".
std::vector<Command> command_table()
{
    using namespace arguments;
    // Argument sources stand in the order of the handler's parameters, with state() and app()
    // filling the ones that do not come from the caller. Order needs care where types agree:
    // swapping "appId" and "appKey" would still compile, yet store each under the other's name. An
    // optional "jobId", as in resume_load, lets the command run without a job, while letter_load
    // insists on one. The entries marked Runs::main take no state(). The braced list is copied
    // into the vector, so Command must stay copyable.
    return {
        // Jobs.
        command("get_job", Runs::task, commands::get_job, state(), required<std::int64_t>("id")),

        // Source keys.
        command("source_key_status", Runs::main, commands::source_key_status),
        command("save_adzuna_key", Runs::main, commands::save_adzuna_key, required<std::string>("appId"),
            required<std::string>("appKey")),
        command("delete_adzuna_key", Runs::main, commands::delete_adzuna_key),
        command(
            "delete_api_key", Runs::main, commands::delete_api_key, required<secrets::Provider>("provider")),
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
    };
}

} // namespace kestrune_desktop_lib
