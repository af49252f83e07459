#pragma once

// How test failures show the library's records: as the JSON the page would receive.

#include <ostream>

#include <kestrune_core/json.hpp>
#include <kestrune_docs/factgate.hpp>

namespace kestrune_docs::factgate {

inline void PrintTo(Issue const& issue, std::ostream* out)
{
    *out << kestrune_core::json::to_text(issue);
}

} // namespace kestrune_docs::factgate
