/*
 * Each lookup runs once, in a function-local static that concurrent first callers wait on, so a
 * failed load is remembered and not tried again.
 */
#include "pdf_engine.hpp"

#include <kestrune_core/installation.hpp>

namespace kestrune_docs::pdf_engine {

kestrune_core::Result<Engine const*> engine()
{
    static auto const answer
        = kestrune_core::installation::private_library<Engine>(engine_file, engine_entry);
    return answer;
}

kestrune_core::Result<Drawer const*> drawer()
{
    static auto const answer
        = kestrune_core::installation::private_library<Drawer>(engine_file, drawer_entry);
    return answer;
}

} // namespace kestrune_docs::pdf_engine
