#include <kestrune_core/scoring.hpp>

#include <cmath>

namespace kestrune_core::scoring {

namespace {

// A score that is not a number counts as no evidence at all; infinities clamp like any other value.
double clamped(double score)
{
    if (std::isnan(score))
        return 0;
    if (score < 0)
        return 0;
    if (score > 100)
        return 100;
    return score;
}

} // namespace

std::string_view gate_name(Gate gate)
{
    return gate_words[static_cast<std::size_t>(gate)];
}

std::string_view band_name(Band band)
{
    switch (band) {
    case Band::StrongFit:
        return "Strong Fit";
    case Band::GoodFit:
        return "Good Fit";
    case Band::ModerateFit:
        return "Moderate Fit";
    case Band::WeakFit:
        return "Weak Fit";
    case Band::PoorFit:
        return "Poor Fit";
    case Band::Ineligible:
        return "Ineligible";
    }
    return "Ineligible";
}

Fit fit(double technical, double experience, double behavioral, double career, Gate eligibility,
    Gate language, Gate location)
{
    if (eligibility == Gate::Fail || language == Gate::Fail || location == Gate::Fail)
        return { std::nullopt, Band::Ineligible };

    // Added in this order, each product rounded on its own (the build forbids fused multiply-add), so
    // the boundaries fall where the weights put them.
    double sum = 0.30 * clamped(technical);
    sum += 0.25 * clamped(experience);
    sum += 0.15 * clamped(behavioral);
    sum += 0.30 * clamped(career);
    double score = std::round(sum * 10) / 10;

    Band band = Band::PoorFit;
    if (score >= 75)
        band = Band::StrongFit;
    else if (score >= 60)
        band = Band::GoodFit;
    else if (score >= 45)
        band = Band::ModerateFit;
    else if (score >= 30)
        band = Band::WeakFit;
    return { score, band };
}

} // namespace kestrune_core::scoring

namespace kestrune_core::json {

Result<scoring::Gate> Decode<scoring::Gate>::decode(Reader const& reader, Node const& node)
{
    auto index = TRY(decode_variant(reader, node, scoring::gate_words));
    return static_cast<scoring::Gate>(index);
}

} // namespace kestrune_core::json
