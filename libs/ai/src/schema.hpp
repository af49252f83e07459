#pragma once

// Small builders for the JSON schemas the AI is asked to follow. Every object schema is closed: its
// "required" list names every property and "additionalProperties" is false.

#include <initializer_list>
#include <kestrune_core/json.hpp>
#include <string_view>
#include <utility>

namespace kestrune_ai::schema {

using Json = kestrune_core::json::Json;

inline Json string()
{
    return Json { { "type", "string" } };
}

inline Json integer()
{
    return Json { { "type", "integer" } };
}

inline Json array_of(Json items)
{
    auto schema = Json::object();
    schema["items"] = std::move(items);
    schema["type"] = "array";
    return schema;
}

inline Json string_array()
{
    return array_of(string());
}

// The schema with a "description" for the model added.
inline Json described(Json schema, std::string_view description)
{
    schema["description"] = description;
    return schema;
}

inline Json enumeration(std::initializer_list<std::string_view> words)
{
    auto schema = string();
    auto values = Json::array();
    for (auto word : words)
        values.push_back(word);
    schema["enum"] = std::move(values);
    return schema;
}

// A closed object whose "required" list follows the order the properties are given in.
inline Json closed_object(std::initializer_list<std::pair<std::string_view, Json>> properties)
{
    auto map = Json::object();
    auto required = Json::array();
    for (auto const& [key, property] : properties) {
        map[std::string { key }] = property;
        required.push_back(key);
    }
    auto schema = Json::object();
    schema["additionalProperties"] = false;
    schema["properties"] = std::move(map);
    schema["required"] = std::move(required);
    schema["type"] = "object";
    return schema;
}

} // namespace kestrune_ai::schema
