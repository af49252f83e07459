/*
 * Turns the page's dialog request into a native file chooser and sends the choice back as JSON
 * text. `show` sets up the chooser and returns without waiting; the responder travels as the
 * signal's data to `on_response`, which answers when the dialog closes. An answerer installed with
 * `answer_with` replaces the chooser and is looked up on each call, so it must be in place before
 * the `show` it is to answer. Either way the reply is sent from the main loop, not from within
 * `show`.
 */
#include "dialogs.hpp"

#include "glib_owners.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace kestrune_desktop_lib::dialogs {

namespace {

// Empty until `answer_with` fills it, and an empty one means real dialogs.
Answerer& answerer()
{
    static Answerer instance;
    return instance;
}

// What `on_response` needs from `show`, owned by the signal connection's data until the response
// takes it back.
struct PendingDialog {
    Responder responder;
    bool multiple { false };
};

// A missing key or a value of another type counts as empty text, so a malformed option falls back
// to the default instead of throwing.
std::string text_option(nlohmann::json const& options, char const* key)
{
    auto found = options.find(key);
    return found != options.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool flag_option(nlohmann::json const& options, char const* key)
{
    auto found = options.find(key);
    return found != options.end() && found->is_boolean() && found->get<bool>();
}

// "pdf" becomes "*.[pP][dD][fF]": GTK's patterns are case-sensitive, file names are not always lower case.
std::string pattern_for(std::string const& extension)
{
    std::string pattern = "*.";
    // Unsigned, because `std::isalpha` is undefined for the negative values a plain char may hold;
    // bytes of a non-ASCII letter could be such values.
    for (unsigned char c : extension) {
        if (std::isalpha(c)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(c));
            pattern += static_cast<char>(std::toupper(c));
            pattern += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            // Characters with a meaning in a glob are dropped, so an extension cannot widen its
            // own pattern: "p?df" gives the same pattern as "pdf".
            continue;
        } else {
            pattern += static_cast<char>(c);
        }
    }
    return pattern;
}

void add_filters(GtkFileChooser* chooser, nlohmann::json const& options)
{
    auto filters = options.find("filters");
    if (filters == options.end() || !filters->is_array())
        return;
    for (auto const& filter : *filters) {
        if (!filter.is_object())
            continue;
        GtkFileFilter* file_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(file_filter, text_option(filter, "name").c_str());
        if (auto extensions = filter.find("extensions");
            extensions != filter.end() && extensions->is_array()) {
            for (auto const& extension : *extensions) {
                if (extension.is_string())
                    gtk_file_filter_add_pattern(
                        file_filter, pattern_for(extension.get<std::string>()).c_str());
            }
        }
        // The chooser takes over the new filter's floating reference, so nothing is released here.
        gtk_file_chooser_add_filter(chooser, file_filter);
    }
}

void set_default_path(GtkFileChooser* chooser, Kind kind, std::string const& default_path)
{
    if (default_path.empty())
        return;
    std::filesystem::path path(default_path);
    std::error_code error;
    // The overloads taking an error code keep an unreadable path from throwing; it then counts as
    // no directory.
    if (std::filesystem::is_directory(path, error)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
        return;
    }
    if (path.has_parent_path() && std::filesystem::is_directory(path.parent_path(), error))
        gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    // A save may name a file that does not exist yet, so its name is only suggested: "/tmp/cv.pdf"
    // opens "/tmp" with "cv.pdf" filled in. An open selects the file only if it exists.
    if (kind == Kind::save)
        gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    else if (std::filesystem::exists(path, error))
        gtk_file_chooser_set_filename(chooser, path.c_str());
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data)
{
    auto pending = glib::take_back<PendingDialog>(data);
    // The dialog made in `show` is given up once it has answered.
    glib::Object<GtkNativeDialog> owned(dialog);
    nlohmann::json answer = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        auto* chooser = GTK_FILE_CHOOSER(dialog);
        if (pending->multiple) {
            // An array even when a single file was chosen, so the page can rely on the shape it
            // asked for.
            answer = nlohmann::json::array();
            glib::TextSList names(gtk_file_chooser_get_filenames(chooser));
            for (GSList* node = names.get(); node; node = node->next)
                answer.push_back(static_cast<char const*>(node->data));
        } else if (g_autofree char* name = gtk_file_chooser_get_filename(chooser)) {
            answer = name;
        }
    }
    // File names need not be valid UTF-8, and by default `dump` throws on such bytes; here they
    // become replacement characters. A cancelled dialog sends null.
    pending->responder.send(
        Answer::success(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

} // namespace

void answer_with(Answerer answerer_in_use)
{
    answerer() = std::move(answerer_in_use);
}

void show(GtkWindow* parent, Kind kind, nlohmann::json const& options_argument, Responder responder)
{
    auto const& options = options_argument.is_object() ? options_argument : nlohmann::json::object();
    if (auto const& answer = answerer()) {
        // Answered on a later turn of the main loop, as a dialog's response would be.
        struct Pending {
            Responder responder;
            nlohmann::json answer;
        };
        // The answerer runs now, while `options` is still alive; only its result waits for the
        // idle callback.
        auto pending = std::make_unique<Pending>(Pending { std::move(responder), answer(kind, options) });
        g_idle_add_once(
            [](gpointer data) {
                auto answered = glib::take_back<Pending>(data);
                answered->responder.send(Answer::success(
                    answered->answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
            },
            glib::hand_over(std::move(pending)));
        return;
    }
    // "directory" and "multiple" count only for an open dialog; a save ignores both, so its answer
    // is one path or null.
    bool directory = kind == Kind::open && flag_option(options, "directory");
    auto action = kind == Kind::save
        ? GTK_FILE_CHOOSER_ACTION_SAVE
        : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
    auto title = text_option(options, "title");
    if (title.empty())
        title = kind == Kind::save ? "Save File" : "Open File";

    GtkFileChooserNative* dialog
        = gtk_file_chooser_native_new(title.c_str(), parent, action, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    add_filters(chooser, options);
    set_default_path(chooser, kind, text_option(options, "defaultPath"));
    bool multiple = kind == Kind::open && flag_option(options, "multiple");
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    if (kind == Kind::save)
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);

    // The dialog's reference is held by no owner from here on, and `on_response` releases it along
    // with this data. The handler must therefore run just once for each dialog.
    g_signal_connect(dialog, "response", G_CALLBACK(on_response),
        glib::hand_over(std::make_unique<PendingDialog>(PendingDialog { std::move(responder), multiple })));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

} // namespace kestrune_desktop_lib::dialogs
