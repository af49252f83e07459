#pragma once

// The vocabulary of an AI evaluation and the rule that turns it into a fit score and band. Three
// gates judge eligibility, language and location; four dimensions scored 0 to 100 (technical,
// experience, behavioral, career) are weighted into one score rounded to a tenth, and the band
// follows the rounded score. A failed gate makes the posting ineligible and leaves no score.

#include <array>
#include <optional>
#include <string_view>

#include <kestrune_core/json.hpp>

namespace kestrune_core::scoring {

enum class Gate { Pass, Flag, Fail };

inline constexpr std::array<std::string_view, 3> gate_words = { "PASS", "FLAG", "FAIL" };

enum class Band { StrongFit, GoodFit, ModerateFit, WeakFit, PoorFit, Ineligible };

std::string_view gate_name(Gate gate);
std::string_view band_name(Band band);

struct Fit {
    std::optional<double> score;
    Band band;

    bool operator==(Fit const&) const = default;
};

Fit fit(double technical, double experience, double behavioral, double career, Gate eligibility,
    Gate language, Gate location);

} // namespace kestrune_core::scoring

namespace kestrune_core::json {

template<> struct Decode<scoring::Gate> {
    static Result<scoring::Gate> decode(Reader const& reader, Node const& node);
};

template<> struct Encode<scoring::Gate> {
    static OrderedJson encode(scoring::Gate gate) { return std::string { scoring::gate_name(gate) }; }
};

template<> struct Encode<scoring::Band> {
    static OrderedJson encode(scoring::Band band) { return std::string { scoring::band_name(band) }; }
};

} // namespace kestrune_core::json
