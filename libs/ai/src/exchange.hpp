#pragma once

// What both protocols do around their own request and reader: one POST, then the status decides
// between the status error and the protocol's reader of a successful body. Also the small lookups
// both readers make in an answer value, where a member of anything but an object reads as absent.

#include <cstdint>
#include <kestrune_ai/http_client.hpp>
#include <kestrune_ai/llm.hpp>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune_ai::detail {

// What a successful answer that carries no text for the model's answer says.
inline constexpr std::string_view no_content = "the answer held no content";

template<class Reader>
LlmResult<JsonResponse> exchange(HttpClient const& http, std::string_view url,
    std::vector<HttpHeader> headers, json::Json const& body, std::string_view configured_model, Reader&& read)
{
    auto response = http.post(url, std::move(headers), json::dump(body));
    if (!response)
        return tl::unexpected(LlmError { LlmError::Network { std::move(response.error().message) } });
    if (response->status < 200 || response->status > 299)
        return tl::unexpected(status_error(response->status, response->body));
    return read(response->body, configured_model);
}

inline json::Json const* member(json::Json const* value, std::string_view key)
{
    if (value == nullptr || !value->is_object())
        return nullptr;
    auto found = value->find(key);
    return found == value->end() ? nullptr : &*found;
}

inline bool is_string(json::Json const* value, std::string_view text)
{
    return value != nullptr && value->is_string() && value->get_ref<std::string const&>() == text;
}

inline std::string const* string_at(json::Json const* value)
{
    return value != nullptr && value->is_string() ? &value->get_ref<std::string const&>() : nullptr;
}

// A token count: an integer within the signed 64-bit range, else 0.
inline std::int64_t count_at(json::Json const* value)
{
    if (value == nullptr)
        return 0;
    if (value->is_number_unsigned()) {
        auto number = value->get<std::uint64_t>();
        return number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
            ? static_cast<std::int64_t>(number)
            : 0;
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    return 0;
}

inline std::string model_at(json::Json const* value, std::string_view configured_model)
{
    if (auto const* model = string_at(value))
        return *model;
    return std::string { configured_model };
}

} // namespace kestrune_ai::detail
