// How many postings per second get their dedup key and canonical link, on postings shaped like what
// the job sources deliver: mostly ASCII companies and titles, some accented or non-Latin names, links
// with tracking parameters, fragments and trailing slashes.

#include <kestrune_core/dedup.hpp>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace {

struct Posting {
    std::string company;
    std::string title;
    std::string link;
};

std::vector<Posting> realistic_postings(std::size_t count)
{
    static char const* const companies[] = { "Acme Corp.", "Globex", "Initech GmbH", "Zürich Analytics AG",
        "Société Générale", "Straße & Partner", "Umbrella Health", "Łódź Tech", "Stark Industries",
        "Wayne Enterprises", "Яндекс", "株式会社メルカリ", "Hooli", "Pied Piper", "Massive Dynamic" };
    static char const* const titles[] = { "Senior Data Engineer (Remote)",
        "Staff Software Engineer, Payments", "Product Manager - Growth",
        "Frontend Developer (React/TypeScript)", "Site Reliability Engineer II", "Ingénieur logiciel backend",
        "Head of Customer Success, EMEA", "Machine Learning Engineer", "DevOps Engineer – Kubernetes",
        "Sales / B2B Lead", "Разработчик C++", "バックエンドエンジニア" };
    static char const* const link_shapes[] = {
        "https://boards.greenhouse.io/{0}/jobs/{1}?gh_src=abc123&utm_source=linkedin",
        "https://jobs.lever.co/{0}/{2}-{1}/?lever-source=LinkedIn&lever-origin=applied",
        "https://WWW.{0}.com/careers/jobs/{1}/#apply",
        "https://{0}.wd5.myworkdayjobs.com/en-US/External/job/Berlin/Engineer_R{1}?source=Careers",
        "https://jobs.ashbyhq.com/{0}/{2}-8d3f-4c1b-{1}",
        "https://www.arbeitsagentur.de/jobsuche/jobdetail/{1}-S?utm_campaign=feed&page=2",
    };
    std::vector<Posting> postings;
    postings.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto const* company = companies[i % std::size(companies)];
        auto slug = fmt::format("company{}", i % 97);
        postings.push_back({ company, titles[(i * 7) % std::size(titles)],
            fmt::format(
                fmt::runtime(link_shapes[i % std::size(link_shapes)]), slug, 4'000'000 + i * 13, "a1b2c3") });
    }
    return postings;
}

void dedup_key_and_canonical_url(benchmark::State& state)
{
    auto const postings = realistic_postings(10'000);
    std::size_t index = 0;
    for (auto _ : state) {
        auto const& posting = postings[index];
        benchmark::DoNotOptimize(kestrune_core::dedup::job_key(posting.company, posting.title, posting.link));
        benchmark::DoNotOptimize(kestrune_core::dedup::canonical_url(posting.link));
        index = (index + 1) % postings.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    // A scan merges about ten thousand postings a second into the store, so keying them must cost a
    // small share of that.
    state.SetLabel("items_per_second = postings per second on one core; aim: >= 100k/s");
}

BENCHMARK(dedup_key_and_canonical_url);

} // namespace

BENCHMARK_MAIN();
