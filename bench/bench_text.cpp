// How fast posting HTML becomes plain text, in MB/s of HTML, on postings shaped like what the job
// sources deliver (about 5 KB each: headings, paragraphs, lists, inline markup, entities, the odd
// script or style block, some text outside ASCII), beside a one-pass tag-stripping loop on the same
// input as the floor of what any cleaner must cost.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <kestrune_sources/text.hpp>

namespace {

std::string realistic_posting(std::size_t seed)
{
    static char const* const sentences[] = {
        "We&rsquo;re looking for a <strong>Senior Backend Engineer</strong> to join our Payments team in "
        "Berlin.",
        "You will design, build &amp; operate services that move millions of euros every day &mdash; "
        "reliably.",
        "Our stack: <em>Go</em>, <em>PostgreSQL</em>, Kafka and Kubernetes on AWS; some C++ where latency "
        "matters.",
        "Zusammenarbeit mit Produkt- und Designteams in München, Zürich und Wien &ndash; remote-first.",
        "Salary range: &euro;85,000&nbsp;&ndash;&nbsp;&euro;110,000 plus equity &amp; a learning budget.",
        "Nous recherchons une personne passionnée par la qualité du code et l&#39;expérience développeur.",
        "Read more about us on <a "
        "href=\"https://example.com/about?utm_source=board&amp;utm_medium=feed\">our blog</a>.",
        "We value diversity &hellip; and we mean it: 40% of our engineers joined from non-traditional paths.",
    };
    static char const* const items[] = {
        "5+ years building distributed systems in production",
        "Fluency in one of Go, Rust, Java or C++ &ndash; and curiosity about the others",
        "Experience with event-driven architectures (Kafka, Pulsar, NATS)",
        "You write clear design docs &amp; review code with empathy",
        "Bonus: you have run on-call rotations and improved them",
        "30 days of paid vacation, &quot;no meetings&quot; Wednesdays",
        "Hybrid: 2 days a week in our office &#x2014; or fully remote within the EU",
    };
    std::string html = "<div class=\"posting\">\n";
    if (seed % 3 == 0)
        html += "<style>.posting h2 { font-weight: 600; } .posting li::marker { color: #0a66c2; }</style>\n";
    std::size_t sentence = seed, item = seed * 3;
    while (html.size() < 4'600) {
        html += fmt::format("<h2>{}</h2>\n", html.size() < 200 ? "About the role" : "What you&rsquo;ll do");
        for (int p = 0; p < 2; ++p) {
            html += "<p>";
            for (int s = 0; s < 3; ++s)
                html += std::string(sentences[sentence++ % std::size(sentences)]) + " ";
            html += "</p>\n";
        }
        html += "<ul>\n";
        for (int i = 0; i < 5; ++i)
            html += fmt::format("  <li><p>{}</p></li>\n", items[item++ % std::size(items)]);
        html += "</ul>\n<br/>\n";
    }
    if (seed % 4 == 1)
        html += "<script type=\"application/ld+json\">{\"@type\": \"JobPosting\", \"title\": "
                "\"Engineer\"}</script>\n";
    html += "<p>&nbsp;</p>\n</div>\n";
    return html;
}

std::vector<std::string> const& corpus()
{
    static std::vector<std::string> const postings = [] {
        std::vector<std::string> postings;
        for (std::size_t i = 0; i < 200; ++i)
            postings.push_back(realistic_posting(i));
        return postings;
    }();
    return postings;
}

// The floor: one pass that drops everything between "<" and ">".
std::string strip_tags(std::string_view html)
{
    std::string text;
    text.reserve(html.size());
    bool in_tag = false;
    for (char c : html) {
        if (c == '<')
            in_tag = true;
        else if (c == '>')
            in_tag = false;
        else if (!in_tag)
            text.push_back(c);
    }
    return text;
}

template<class Clean> void run(benchmark::State& state, Clean&& clean)
{
    auto const& postings = corpus();
    std::size_t index = 0;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        auto const& posting = postings[index];
        benchmark::DoNotOptimize(clean(posting));
        bytes += static_cast<std::int64_t>(posting.size());
        index = (index + 1) % postings.size();
    }
    state.SetBytesProcessed(bytes);
    state.SetLabel(fmt::format("{} postings of {:.1f} KB on average", postings.size(), [&] {
        double total = 0;
        for (auto const& posting : postings)
            total += static_cast<double>(posting.size());
        return total / static_cast<double>(postings.size()) / 1000.0;
    }()));
}

void html_to_text(benchmark::State& state)
{
    run(state, [](std::string const& html) { return kestrune_sources::text::html_to_text(html); });
}

void one_pass_tag_stripping(benchmark::State& state)
{
    run(state, [](std::string const& html) { return strip_tags(html); });
}

BENCHMARK(html_to_text);
BENCHMARK(one_pass_tag_stripping);

} // namespace

BENCHMARK_MAIN();
