/*
 * Maps text to a Status and a Status to its display name. Text is read by two routes: a strict
 * one, shared in effect by `from_word` and the JSON decoder, which takes the index of a word in
 * `words` as the status value, and a lenient one, `parse`, which trims and lowers the text and
 * looks it up in a table of synonyms. The strict route and the display names both rest on
 * position, so `words`, `display_names` and the numeric values of the status must keep the same
 * order.
 */
#include <kestrune_core/status.hpp>

#include <kestrune_core/unicode.hpp>

namespace kestrune_core::status {

namespace {

struct Synonym {
    std::string_view text;
    Status::Value status;
};

// Each text must be written in lower case, because `parse` lowers its input but compares these as
// they stand. Space and underscore are not folded together, which is why "no aplicar" and
// "no_aplicar" both need an entry.
constexpr Synonym synonyms[] = {
    { "new", Status::New },
    { "inbox", Status::New },
    { "saved", Status::Saved },
    { "bookmarked", Status::Saved },
    { "shortlisted", Status::Saved },
    { "evaluated", Status::Evaluated },
    { "evaluada", Status::Evaluated },
    { "evaluar", Status::Evaluated },
    { "verificar", Status::Evaluated },
    { "condicional", Status::Evaluated },
    { "hold", Status::Evaluated },
    { "applied", Status::Applied },
    { "sent", Status::Applied },
    { "aplicado", Status::Applied },
    { "aplicada", Status::Applied },
    { "enviada", Status::Applied },
    { "responded", Status::Responded },
    { "respondido", Status::Responded },
    { "assessment", Status::Assessment },
    { "screening", Status::Assessment },
    { "online screening", Status::Assessment },
    { "online assessment", Status::Assessment },
    { "online_assessment", Status::Assessment },
    { "interview", Status::Interview },
    { "entrevista", Status::Interview },
    { "offer", Status::Offer },
    { "oferta", Status::Offer },
    { "hired", Status::Hired },
    { "accept", Status::Hired },
    { "accepted", Status::Hired },
    { "contratado", Status::Hired },
    { "contratada", Status::Hired },
    { "rejected", Status::Rejected },
    { "rechazado", Status::Rejected },
    { "rechazada", Status::Rejected },
    { "discarded", Status::Discarded },
    { "descartado", Status::Discarded },
    { "descartada", Status::Discarded },
    { "cancelada", Status::Discarded },
    { "cerrada", Status::Discarded },
    { "withdrawn", Status::Discarded },
    { "skip", Status::Skip },
    { "monitor", Status::Skip },
    { "no aplicar", Status::Skip },
    { "no_aplicar", Status::Skip },
    { "geo blocker", Status::Skip },
    { "geo_blocker", Status::Skip },
};

// Indexed by the numeric value of a status. The size is fixed at 12: a surplus name fails to
// compile, but a missing one would silently leave an empty name at the end.
constexpr std::array<std::string_view, 12> display_names = { "New", "Saved", "Evaluated", "Applied",
    "Responded", "Assessment", "Interview", "Offer", "Hired", "Rejected", "Discarded", "Skip" };

} // namespace

std::string_view Status::display_name() const
{
    return display_names[m_value];
}

// Compares byte for byte, so a difference in case or a surrounding space gives no status; `parse`
// is the forgiving counterpart.
std::optional<Status> Status::from_word(std::string_view word)
{
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == word)
            return Status { static_cast<Value>(i) };
    }
    return std::nullopt;
}

// Only the ends are trimmed: " Online Screening " becomes "online screening" and gives Assessment,
// while two spaces inside would match nothing. Empty or blank text gives no status, as no synonym
// is empty.
std::optional<Status> Status::parse(std::string_view text)
{
    auto lowered = unicode::to_lower(unicode::trim(text));
    for (auto const& synonym : synonyms) {
        if (synonym.text == lowered)
            return Status { synonym.status };
    }
    return std::nullopt;
}

} // namespace kestrune_core::status

namespace kestrune_core::json {

Result<status::Status> Decode<status::Status>::decode(Reader const& reader, Node const& node)
{
    auto index = TRY(decode_variant(reader, node, status::Status::words));
    return status::Status { static_cast<status::Status::Value>(index) };
}

} // namespace kestrune_core::json
