// The page channel: a call from the page arrives as one JSON text on the script message handler, is
// checked (size, form, the run's channel key) and goes to the router or to the shell's own services; its
// answer and every event go back to the page on the main thread. Only the program's own page may call.

#include "bridge_script.hpp"
#include "glib_owners.hpp"
#include "shell.hpp"
#include "shell_internal.hpp"

#include <fmt/format.h>
#include <random>
#include <spdlog/spdlog.h>

namespace kestrune_desktop_lib {

namespace shell_internal {

std::string json_text(nlohmann::json const& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void finish_on_main_thread(std::function<void()> work)
{
    using Work = std::function<void()>;
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            glib::held<Work>(data)();
            return G_SOURCE_REMOVE;
        },
        glib::hand_over(std::make_unique<Work>(std::move(work))), glib::destroy<Work>);
}

// 128 bits from the system's random source, as hexadecimal text.
std::string new_channel_key()
{
    std::random_device source;
    std::string key;
    for (int i = 0; i < 4; ++i)
        key += fmt::format("{:08x}", static_cast<std::uint32_t>(source()));
    return key;
}

// The bridge with its channel key, and the router's size limit of a call with its refusal, so the page
// refuses at once a call the shell would refuse unread.
std::string bridge_with_key(std::string_view key)
{
    std::string script = bridge_script;
    auto fill = [&](std::string_view placeholder, std::string_view value) {
        if (auto at = script.find(placeholder); at != std::string::npos)
            script.replace(at, placeholder.size(), value);
    };
    fill("@KESTRUNE_CHANNEL_KEY@", key);
    fill("@KESTRUNE_MAX_CALL_BYTES@", std::to_string(max_page_call_bytes));
    fill("@KESTRUNE_CALL_TOO_LARGE@", call_too_large());
    return script;
}

} // namespace shell_internal

using namespace shell_internal;

namespace {

// A call's reply travels back to the page on the main thread, whichever thread answers it: the reply
// object and the page's script context belong to the main thread.
struct PendingReply {
    glib::Owner<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply;
    glib::Object<JSCContext> context;
};

Responder responder_for(WebKitScriptMessageReply* reply, JSCContext* context)
{
    auto held = std::make_unique<PendingReply>(PendingReply {
        decltype(PendingReply::reply)(webkit_script_message_reply_ref(reply)),
        glib::Object<JSCContext>(JSC_CONTEXT(g_object_ref(context))),
    });
    // The last holder of the reply may be any thread; the references are given up on the main thread.
    auto pending = std::shared_ptr<PendingReply>(held.release(), [](PendingReply* pending) {
        finish_on_main_thread([pending] { std::unique_ptr<PendingReply> released(pending); });
    });
    return Responder([pending](Answer answer) {
        // The envelope is JSON text: {"ok":true,"value":<result>}, or {"error":"<text>","ok":false} with
        // "kind":"<kind>" beside the text for a failure that has a kind.
        std::string envelope;
        if (answer.ok) {
            envelope = fmt::format("{{\"ok\":true,\"value\":{}}}", answer.body);
        } else {
            nlohmann::json failure { { "ok", false }, { "error", answer.body } };
            if (!answer.kind.empty())
                failure["kind"] = answer.kind;
            envelope = json_text(failure);
        }
        finish_on_main_thread([pending, envelope = std::move(envelope)] {
            // From the text's bytes and length: several times sooner than from a C string for the
            // large answers of a render.
            g_autoptr(GBytes) text = g_bytes_new_static(envelope.data(), envelope.size());
            g_autoptr(JSCValue) value = jsc_value_new_string_from_bytes(pending->context.get(), text);
            webkit_script_message_reply_return_value(pending->reply.get(), value);
        });
    });
}

// The length of a script text in UTF-16 code units: its "length", read as a property, so nothing is
// copied and no script is compiled for it.
double utf16_length(JSCValue* text)
{
    g_autoptr(JSCValue) length = jsc_value_object_get_property(text, "length");
    return jsc_value_to_double(length);
}

} // namespace

gboolean Shell::on_message(
    WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    Responder responder = responder_for(reply, jsc_value_get_context(value));
    if (!jsc_value_is_string(value)) {
        responder.send(Answer::failure("malformed command call"));
        return TRUE;
    }
    // A text is at least as long in UTF-8 bytes as in UTF-16 code units: one whose length alone passes
    // the limit is refused before it is copied out of the script engine.
    if (utf16_length(value) > max_page_call_bytes) {
        responder.send(Answer::failure(call_too_large()));
        return TRUE;
    }
    glib::Text text(jsc_value_to_string(value));
    auto call = parse_page_call(text ? std::string_view(text.get()) : std::string_view());
    text.reset();
    if (!call) {
        responder.send(Answer::failure(call.error()));
        return TRUE;
    }
    // Only the program's own page may call: the frame that sent the call proves it with the key that only
    // the bridge of that page holds. The window's current address says nothing about the sender.
    if (call->key != shell.m_channel_key) {
        spdlog::warn("refused the command {} from a frame outside the program's own page", call->name);
        responder.send(Answer::failure(fmt::format(
            "{} not allowed: commands are accepted only from the program's own page", call->name)));
        return TRUE;
    }
    shell.handle_call(std::move(*call), std::move(responder));
    return TRUE;
}

void Shell::handle_call(PageCall call, Responder responder)
{
    if (call.name.starts_with("plugin:")) {
        auto const* args = std::get_if<nlohmann::json>(&call.args);
        handle_service(call.name, args ? *args : nlohmann::json::object(), std::move(responder));
        return;
    }
    CommandCall routed { std::move(call.name), std::move(call.args), std::move(responder), m_app };
    if (!m_router || !m_router->route_command(routed))
        routed.answer.send(Answer::failure(Router::not_found(routed.name)));
}

kestrune_core::Result<void> Shell::emit(std::string_view event, nlohmann::ordered_json const& payload)
{
    std::weak_ptr<Shell> weak = weak_from_this();
    finish_on_main_thread(
        [weak, event = std::string(event),
            payload = payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)] {
            if (auto shell = weak.lock())
                shell->deliver(event, payload);
        });
    return {};
}

void Shell::deliver(std::string const& event, std::string const& payload_json)
{
    if (!m_view || !is_own_page())
        return;
    for (auto const& [id, listener] : m_listeners) {
        if (listener.event != event)
            continue;
        auto message
            = fmt::format("{{\"event\":{},\"id\":{},\"payload\":{}}}", json_text(event), id, payload_json);
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        g_variant_dict_insert(&arguments, "handler", "x", static_cast<gint64>(listener.handler));
        g_variant_dict_insert(&arguments, "message", "s", message.c_str());
        webkit_web_view_call_async_javascript_function(m_view,
            "window.__KESTRUNE_BRIDGE__?.runCallback(handler, JSON.parse(message));", -1,
            g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
    }
}

} // namespace kestrune_desktop_lib
