#pragma once

// The cleaning rules written out literally as pattern replacements, one step after another. The hand
// scans of kestrune_sources::text must give exactly these results; the tests compare the two on many
// inputs. (Too slow on hostile input to ship, which is why the scans exist.)

#include <string>
#include <string_view>
#include <vector>

namespace kestrune_sources::text::reference {

std::string decode_entities(std::string_view text);
std::string html_to_text(std::string_view html);
std::vector<std::string_view> xml_blocks(std::string_view feed, std::string_view tag);

} // namespace kestrune_sources::text::reference
