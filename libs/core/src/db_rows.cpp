// The row helpers: the one way every reader turns salary, status and time-stamp columns into model
// values. None of them fails on a value the schema allows.

#include <kestrune_core/db.hpp>

#include "db_internal.hpp"

namespace kestrune_core::db {

std::optional<models::Salary> salary_from(SQLite::Statement const& row)
{
    auto min = detail::optional_real_column(row, "salary_min");
    auto max = detail::optional_real_column(row, "salary_max");
    if (!min && !max)
        return std::nullopt;
    return models::Salary { min, max, detail::optional_text_column(row, "salary_currency"),
        detail::optional_text_column(row, "salary_period") };
}

status::Status status_from(SQLite::Statement const& row)
{
    auto text = detail::text_view_column(row, "status");
    if (!text)
        return status::Status::New;
    return status::Status::parse(*text).value_or(status::Status::New);
}

std::optional<Timestamp> ts(std::optional<std::string_view> text)
{
    if (!text)
        return std::nullopt;
    auto stamp = Timestamp::parse_rfc3339(*text);
    if (!stamp)
        return std::nullopt;
    return *stamp;
}

Timestamp ts_req(std::optional<std::string_view> text)
{
    if (auto stamp = ts(text))
        return *stamp;
    return Timestamp::now();
}

} // namespace kestrune_core::db
