// The page's files under the program's own scheme: the embedded page, the program's faces (page_fonts.hpp),
// and the page images of an editor's preview that the state keeps. Each answer carries the page's content
// security policy; an address outside the page's origin, or a file that is not there, is answered "Not
// found".

#include "glib_owners.hpp"
#include "kestrune_desktop_lib/shell/assets.hpp"
#include "kestrune_desktop_lib/shell/run.hpp"
#include "kestrune_docs/render.hpp"
#include "page_fonts.hpp"
#include "shell.hpp"
#include "shell_internal.hpp"

#include <libsoup/soup.h>

namespace kestrune_desktop_lib {

using namespace shell_internal;

void Shell::on_scheme_request(WebKitURISchemeRequest* request, gpointer data)
{
    auto* self = static_cast<Shell*>(data);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    char const* asked = webkit_uri_scheme_request_get_path(request);
    std::string_view path = asked ? asked : "/";
    auto not_found = [&] {
        g_autoptr(GError) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s",
            is_own_uri(uri) ? std::string(path).c_str() : uri.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
    };
    if (!is_own_uri(uri))
        return not_found();

    // A page image of an editor's preview, kept by the state for as long as the page may ask for it; a
    // face of the program's fonts; else one of the page's own files.
    std::shared_ptr<std::string const> contents;
    std::string_view mime_type;
    assets::Asset const* asset = nullptr;
    if (path.starts_with(page_images_path)) {
        auto const* state = self->m_app.try_state<AppState>();
        contents = state ? state->page_images.find(path) : nullptr;
        mime_type = "image/png";
    } else if (path.starts_with(page_fonts::path_prefix)) {
        contents = page_fonts::find(path, kestrune_docs::render::built_in_options().font_dir);
        mime_type = page_fonts::mime_type;
    } else if ((asset = assets::find(path))) {
        if (auto bytes = assets::contents(*asset))
            contents = std::make_shared<std::string const>(std::move(*bytes));
        mime_type = asset->mime_type;
    }
    if (!contents)
        return not_found();

    // The bytes hold the contents for as long as the web process reads them.
    using Contents = std::shared_ptr<std::string const>;
    auto* holder = glib::hand_over(std::make_unique<Contents>(std::move(contents)));
    g_autoptr(GBytes) bytes
        = g_bytes_new_with_free_func((*holder)->data(), (*holder)->size(), glib::destroy<Contents>, holder);
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    g_autoptr(WebKitURISchemeResponse) response
        = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    std::string const type(mime_type);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    if (asset && asset->path == "/index.html")
        report_start_up_mark("page served");
}

} // namespace kestrune_desktop_lib
