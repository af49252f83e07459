// How long the fact gate and the letter check take on a large resume, so the live preview, which runs
// them on every edit, never waits on them: 30 roles holding 200 bullets in all, with the numbers,
// acronyms, capitalised tools and the odd non-ASCII name real resumes carry, against a profile of the
// same size. The letter check reads a letter of about 350 words against that profile and a posting of
// about 4 KB. Aim: a median under 5 ms for each.

#include <kestrune_docs/factgate.hpp>
#include <kestrune_docs/letter_check.hpp>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace {

using kestrune_core::profile::Experience;
using kestrune_core::profile::Profile;

char const* const bullets[] = {
    "Led the migration of 40 services from a monolith to Kubernetes, cutting deploy time by 65%",
    "Built a GraphQL gateway in Go serving 12k requests per second at p99 under 80 ms",
    "Reduced cloud spend by $1.2M a year by rightsizing AWS clusters and moving batch jobs to spot",
    "Mentored 6 engineers; two were promoted to senior within 18 months",
    "Designed the event pipeline on Kafka and PostgreSQL for 25 million daily events",
    "Shipped a React.js dashboard used by 3,000 customers across the DACH region and Zürich",
    "Automated on-call runbooks with Terraform, reducing pages by 30 % in one quarter",
    "Partnered with Product on pricing experiments that lifted conversion 2.5x",
};

Profile large_profile()
{
    Profile profile;
    profile.name = "Ada Example";
    profile.headline = "Staff platform engineer";
    profile.summary = "Platform engineer with 12 years in distributed systems, Kubernetes, Go and Kafka.";
    profile.location = "Berlin";
    profile.skills = { "Go", "Kubernetes", "Kafka", "PostgreSQL", "Terraform", "AWS", "GraphQL", "React.js" };
    std::size_t bullet = 0;
    for (std::size_t i = 0; i < 30; ++i) {
        Experience role { fmt::format("Company {} GmbH", i),
            i % 3 == 0 ? "Staff Engineer" : "Senior Engineer", "Berlin", fmt::format("Jan {}", 1995 + i),
            fmt::format("Dec {}", 1995 + i), {} };
        auto count = i < 20 ? 7u : 6u; // 20 roles of 7 and 10 of 6: 200 bullets
        for (std::size_t j = 0; j < count; ++j)
            role.highlights.push_back(bullets[bullet++ % std::size(bullets)]);
        profile.experience.push_back(std::move(role));
    }
    return profile;
}

// A made-up tool name for each bullet, so that no two bullets share their unbacked term and every one
// is looked up in the whole corpus.
std::string tool_name(std::size_t i)
{
    static char const* const heads[]
        = { "Kal", "Zor", "Vex", "Mir", "Tal", "Qun", "Bre", "Syl", "Dov", "Wen" };
    static char const* const tails[] = { "omix", "ara", "ibus", "entra", "odyn", "isto", "ula", "axis",
        "opia", "endo", "iqa", "umbra", "ette", "oxa", "ilon", "arix", "eto", "uvia", "ondo", "ysta" };
    return std::string(heads[i % std::size(heads)]) + tails[(i / std::size(heads)) % std::size(tails)];
}

kestrune_docs::resume::ResumeDoc large_resume(Profile const& profile)
{
    kestrune_docs::resume::ResumeDoc doc;
    doc.name = profile.name;
    doc.summary = profile.summary + " Known for Rust, Terraform and a 99.9% uptime record.";
    for (auto const& role : profile.experience) {
        doc.experience.push_back({ role.company, role.title, role.location, role.start, role.end, {} });
        for (auto const& highlight : role.highlights) {
            auto index = doc.experience.size() * 7 + doc.experience.back().bullets.size();
            doc.experience.back().bullets.push_back(
                fmt::format("{} with {} and {} SLOs", highlight, tool_name(index), 13 + index));
        }
    }
    doc.skills = profile.skills;
    doc.skills.push_back("Rust");
    return doc;
}

std::string posting()
{
    std::string text;
    while (text.size() < 4'000)
        text += "We are hiring a Staff Platform Engineer to run Kubernetes and Terraform on AWS for a team "
                "of 40. "
                "You will own our Kafka pipelines, mentor engineers and earn up to €120,000 plus equity. ";
    return text;
}

kestrune_docs::letter::LetterDoc large_letter()
{
    kestrune_docs::letter::LetterDoc doc;
    doc.lang = "en";
    doc.subject = "Application for Staff Platform Engineer";
    doc.salutation = "Dear Hiring Manager,";
    doc.opening
        = "I am writing about the Staff Platform Engineer role. Over 12 years I built Kubernetes "
          "platforms, and your team of 40 running Terraform on AWS is where I would like to do it next.";
    doc.highlights = { bullets[0], bullets[2], bullets[4], bullets[6] };
    for (int i = 0; i < 5; ++i)
        doc.body.push_back(
            "In my last role I ran Kafka pipelines for 25 million daily events and cut spend by "
            "$1.2M — work I would bring to Acme. I think outside the box and I'm a team player, "
            "which matters in a fast-paced environment like yours, where Datadog and Grafana "
            "dashboards decide what ships.");
    return doc;
}

void fact_gate(benchmark::State& state)
{
    auto const profile = large_profile();
    auto const doc = large_resume(profile);
    std::size_t issues = 0;
    for (auto _ : state) {
        auto found = kestrune_docs::factgate::check(doc, profile);
        issues = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel(fmt::format("30 roles, 200 bullets, {} findings; aim: median < 5 ms", issues));
}

void letter_check(benchmark::State& state)
{
    auto const profile = large_profile();
    auto const text = posting();
    auto const doc = large_letter();
    std::size_t issues = 0;
    for (auto _ : state) {
        auto found = kestrune_docs::letter::check(doc, profile, text, "Acme Cloud");
        issues = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel(fmt::format(
        "{} words against a 30-role profile, {} findings; aim: median < 5 ms", doc.body_words(), issues));
}

BENCHMARK(fact_gate)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(letter_check)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
