// How fast posting HTML becomes plain text, in MB/s of HTML, beside a tag strip that finds each "<" and
// ">" with memchr on the same input, as the floor of what any cleaner must cost: it copies the text
// between the tags in runs, as a cleaner's own scan does, where a loop over each byte would be slower
// than the cleaner itself and tell nothing.
//
// The corpus looks like what the job sources deliver: 300 postings from 1 to 60 KB (most of them a few
// KB, as sizes are spread evenly on a log scale), made of many distinct sentences with inline markup
// and entities, headings, lists, tables, the odd script or style block and text outside ASCII; one in
// four arrives entity-escaped, the whole description written as "&lt;p&gt;..." (the path that decodes
// first). Both cleaners run over the whole corpus in alternation, and the figures are the medians of
// those rounds, the cleaner's share of the floor taken round by round. The share has no aim: a scan's
// time is the network's, and the cleaner does far more than drop tags (entities, blocks, spaces).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sched.h>

#include <kestrune_sources/text.hpp>

#include "statistics.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using kestrune_bench::median;

constexpr double aim_megabytes_per_second = 150.0;

class Writer {
public:
    explicit Writer(std::size_t seed)
        : m_random(static_cast<unsigned>(seed))
    { }

    std::string sentence()
    {
        static char const* const words[] = { "we", "build", "reliable", "systems", "for", "customers",
            "across", "Europe", "and", "the", "team", "owns", "services", "data", "pipelines", "with", "care",
            "you", "will", "design", "review", "ship", "features", "in", "close", "collaboration", "product",
            "experience", "required", "years", "of", "Python", "Go", "Kubernetes", "PostgreSQL", "benefits",
            "include", "flexible", "hours", "learning", "budget", "München", "Zürich", "équipe",
            "développeur", "qualité", "Straße", "mentoring", "on-call", "latency", "observability", "roadmap",
            "customers", "security", "privacy", "payments", "growth", "analytics", "infrastructure", "hiring",
            "inclusive", "remote-first", "hybrid", "office", "salary", "equity", "vacation", "parental",
            "leave", "a", "an", "our", "their", "is", "are", "be", "to", "from", "by", "on", "at", "as" };
        static char const* const marks[] = { "&amp;", "&nbsp;", "&rsquo;", "&mdash;", "&ndash;", "&hellip;",
            "&#8217;", "&#x2014;", "&quot;", "&euro;" };
        std::string text;
        auto count = 6 + m_random() % 16;
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0)
                text += m_random() % 17 == 0 ? std::string(" ") + marks[m_random() % std::size(marks)] + " "
                                             : " ";
            std::string word = words[m_random() % std::size(words)];
            switch (m_random() % 23) {
            case 0:
                word = "<strong>" + word + "</strong>";
                break;
            case 1:
                word = "<em>" + word + "</em>";
                break;
            case 2:
                word = fmt::format(
                    "<a href=\"https://example.com/jobs/{}?utm_source=board&amp;ref=feed\">{}</a>",
                    m_random() % 100'000, word);
                break;
            default:
                break;
            }
            text += word;
        }
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        return text + ".";
    }

    std::string posting(std::size_t target)
    {
        std::string html = "<div class=\"posting\">\n";
        if (m_random() % 3 == 0)
            html += "<style>.posting h2 { font-weight: 600; } .posting li::marker { color: #0a66c2; "
                    "}</style>\n";
        while (html.size() < target) {
            html += fmt::format("<h2>{}</h2>\n", sentence());
            for (auto p = 1 + m_random() % 3; p > 0; --p) {
                html += "<p>";
                for (auto s = 1 + m_random() % 5; s > 0; --s)
                    html += sentence() + " ";
                html += "</p>\n";
            }
            switch (m_random() % 4) {
            case 0:
            case 1:
                html += "<ul>\n";
                for (auto i = 3 + m_random() % 5; i > 0; --i)
                    html += m_random() % 2 ? "  <li>" + sentence() + "</li>\n"
                                           : "  <li><p>" + sentence() + "</p></li>\n";
                html += "</ul>\n";
                break;
            case 2:
                html += "<table>\n";
                for (auto r = 2 + m_random() % 4; r > 0; --r)
                    html += fmt::format("<tr><td>{}</td><td>{}&nbsp;&euro;</td></tr>\n", sentence(),
                        40'000 + m_random() % 60'000);
                html += "</table>\n";
                break;
            default:
                html += "<br/>\n";
            }
        }
        if (m_random() % 4 == 1)
            html += "<script type=\"application/ld+json\">{\"@type\": \"JobPosting\", \"title\": "
                    "\"Engineer\", \"hiringOrganization\": {\"name\": \"Acme & Co\"}}</script>\n";
        html += "<p>&nbsp;</p>\n</div>\n";
        return html;
    }

    std::mt19937& random() { return m_random; }

private:
    std::mt19937 m_random;
};

std::string escaped(std::string_view html)
{
    std::string text;
    for (char c : html) {
        if (c == '<')
            text += "&lt;";
        else if (c == '>')
            text += "&gt;";
        else if (c == '&')
            text += "&amp;";
        else
            text += c;
    }
    return text;
}

std::vector<std::string> corpus()
{
    std::vector<std::string> postings;
    Writer writer { 7 };
    std::uniform_real_distribution<double> size(std::log(1'000.0), std::log(60'000.0));
    for (std::size_t i = 0; i < 300; ++i) {
        auto html = writer.posting(static_cast<std::size_t>(std::exp(size(writer.random()))));
        postings.push_back(i % 4 == 3 ? escaped(html) : std::move(html));
    }
    return postings;
}

// The floor: everything between "<" and ">" dropped, the text between the tags copied in runs.
std::string strip_tags(std::string_view html)
{
    std::string text;
    text.reserve(html.size());
    char const* at = html.data();
    char const* const end = at + html.size();
    while (at < end) {
        auto const* open = static_cast<char const*>(std::memchr(at, '<', static_cast<std::size_t>(end - at)));
        if (!open) {
            text.append(at, end);
            break;
        }
        text.append(at, open);
        auto const* close
            = static_cast<char const*>(std::memchr(open, '>', static_cast<std::size_t>(end - open)));
        if (!close)
            break;
        at = close + 1;
    }
    return text;
}

template<class Clean> double seconds_for(std::vector<std::string> const& postings, Clean&& clean)
{
    auto start = Clock::now();
    for (auto const& posting : postings)
        benchmark::DoNotOptimize(clean(posting));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The processors this program may run on.
int usable_processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

} // namespace

int main()
{
    auto const postings = corpus();
    double bytes = 0;
    std::size_t largest = 0, smallest = SIZE_MAX;
    for (auto const& posting : postings) {
        bytes += static_cast<double>(posting.size());
        largest = std::max(largest, posting.size());
        smallest = std::min(smallest, posting.size());
    }
    // The machine may be shared, so its load can change from one round to the next: each round times
    // both on the same postings, one right after the other and in turns first, and the share of the
    // floor is taken round by round before the median is.
    constexpr int rounds = 41;
    std::vector<double> cleaner, floor, share;
    auto time_cleaner = [&] {
        return seconds_for(
            postings, [](std::string const& html) { return kestrune_sources::text::html_to_text(html); });
    };
    auto time_floor
        = [&] { return seconds_for(postings, [](std::string const& html) { return strip_tags(html); }); };
    for (int round = 0; round < rounds; ++round) {
        double clean_seconds = 0, strip_seconds = 0;
        if (round % 2 == 0) {
            clean_seconds = time_cleaner();
            strip_seconds = time_floor();
        } else {
            strip_seconds = time_floor();
            clean_seconds = time_cleaner();
        }
        cleaner.push_back(bytes / clean_seconds / 1e6);
        floor.push_back(bytes / strip_seconds / 1e6);
        share.push_back(strip_seconds / clean_seconds);
    }
    auto clean = median(cleaner);
    auto strip = median(floor);
    fmt::print("html_to_text over {} postings ({:.1f} MB, {:.1f} to {:.1f} KB, one in four entity-escaped), "
               "median of {} rounds\n",
        postings.size(), bytes / 1e6, static_cast<double>(smallest) / 1e3, static_cast<double>(largest) / 1e3,
        rounds);
    fmt::print(
        "  html_to_text              {:>7.1f} MB/s   aim: >= {:.0f} MB/s\n", clean, aim_megabytes_per_second);
    fmt::print("  memchr tag strip          {:>7.1f} MB/s   (the floor)\n", strip);
    fmt::print("  share of the floor        {:>7.2f}        no aim   (rounds from {:.2f} to {:.2f})\n",
        median(share), *std::min_element(share.begin(), share.end()),
        *std::max_element(share.begin(), share.end()));
    fmt::print("  on {} usable processors of {}, the machine's load {:.2f} a processor\n",
        usable_processors(), std::thread::hardware_concurrency(),
        kestrune_bench::load_average() / std::thread::hardware_concurrency());
}
