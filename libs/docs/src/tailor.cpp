/*
 * Merges a plan of rewrites into a base résumé and keeps, for each changed piece, the original,
 * the proposal and what the fact check found. The merged document is checked against the profile
 * while it still holds every proposed text. Findings are then sorted to their pieces by path, and
 * the blocked pieces are put back or removed in the document, while the proposal keeps them.
 * Sorting works because document and proposal hold roles and bullets at the same indexes. The
 * encoders at the end write the result as JSON.
 */
#include <kestrune_docs/tailor.hpp>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include <kestrune_core/unicode.hpp>

namespace kestrune_docs::tailor {

namespace json = kestrune_core::json;
namespace unicode = kestrune_core::unicode;
using factgate::Issue;
using factgate::Severity;
using kestrune_core::profile::Profile;

namespace {

// Splits at each dot and keeps empty parts: "skills.2" gives two parts, "a." gives "a" and "", and
// an empty path gives one empty part. The parts are views into the path, which must outlive them.
std::vector<std::string_view> segments(std::string_view path)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        auto dot = path.find('.', start);
        if (dot == std::string_view::npos) {
            out.push_back(path.substr(start));
            return out;
        }
        out.push_back(path.substr(start, dot - start));
        start = dot + 1;
    }
}

// A non-negative decimal index: digits only, after an optional leading plus sign, without overflow.
std::optional<std::uint64_t> index_of(std::string_view segment)
{
    // from_chars does not accept a plus sign, so it is taken off here: "+3" gives 3, while "++3",
    // "-1" and "" give nothing.
    if (segment.starts_with('+'))
        segment.remove_prefix(1);
    if (segment.empty()
        || !std::all_of(segment.begin(), segment.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(segment.data(), segment.data() + segment.size(), value);
    if (error != std::errc {} || end != segment.data() + segment.size())
        return std::nullopt;
    return value;
}

// One blocking finding is enough; lesser findings, or none, leave the piece in place.
bool blocks(std::vector<Issue> const& issues)
{
    return std::any_of(
        issues.begin(), issues.end(), [](Issue const& issue) { return issue.severity == Severity::Block; });
}

// The bullets of one profile role: the plan's usable rewrites in plan order, or, when none is usable,
// the role's own highlights.
RoleChange role_change(
    std::uint64_t k, kestrune_core::profile::Experience const& role, TailorPlan const& plan)
{
    RoleChange change;
    change.role_index = k;
    change.company = role.company;
    change.title = role.title;
    auto const& highlights = role.highlights;

    std::vector<bool> used(highlights.size(), false);
    // If the plan names the same role twice, the first entry counts and the later ones are
    // ignored.
    auto plan_role = std::find_if(plan.roles.begin(), plan.roles.end(),
        [&](PlanRole const& candidate) { return candidate.role_index == k; });
    if (plan_role != plan.roles.end()) {
        for (auto const& bullet : plan_role->bullets) {
            // The range test must come first, as it guards the read of used. A highlight can be
            // rewritten once, so the first usable rewrite of it wins.
            if (bullet.source_index >= highlights.size() || used[bullet.source_index])
                continue;
            // A blank rewrite is skipped without using up its index.
            auto text = unicode::trim(bullet.text);
            if (text.empty())
                continue;
            used[bullet.source_index] = true;
            change.bullets.push_back(
                { bullet.source_index, highlights[bullet.source_index], std::string(text), {} });
        }
    }
    // Without a usable rewrite the role keeps its highlights unchanged, each proposed as itself.
    // Marking all of them used keeps them out of the omitted list below.
    if (change.bullets.empty()) {
        for (std::size_t i = 0; i < highlights.size(); ++i)
            change.bullets.push_back({ i, highlights[i], highlights[i], {} });
        std::fill(used.begin(), used.end(), true);
    }
    // What the plan left out is listed for the user: with three highlights and rewrites for 2 and
    // 0, the bullets come in the order 2, 0 and highlight 1 is omitted.
    for (std::size_t i = 0; i < highlights.size(); ++i) {
        if (!used[i])
            change.omitted.emplace_back(i, highlights[i]);
    }
    return change;
}

} // namespace

kestrune_core::Result<TailorPlan> TailorPlan::from_json(json::Json const& value)
{
    return json::read_value<TailorPlan>(value);
}

// The profile decides which roles appear and in what order, so a plan entry with an index beyond
// its roles has no effect. Name, headline, contact, education, languages and paper come from the
// base.
Proposal propose(Profile const& profile, TailorPlan const& plan, resume::ResumeDoc const& base)
{
    Proposal proposal;
    proposal.summary_original = base.summary;
    proposal.summary_proposed = std::string(unicode::trim(plan.summary));
    proposal.skills_proposed = plan.skills;
    proposal.rationale = plan.rationale;

    resume::ResumeDoc doc;
    doc.name = base.name;
    doc.headline = base.headline;
    doc.contact = base.contact;
    // A blank plan summary leaves the base text in the document, though summary_proposed stays
    // empty to show that nothing was proposed.
    doc.summary = proposal.summary_proposed.empty() ? base.summary : proposal.summary_proposed;
    doc.education = base.education;
    doc.skills = plan.skills.empty() ? base.skills : plan.skills;
    doc.languages = base.languages;
    doc.paper = base.paper;
    // Each pass adds one role to both the document and the proposal, with bullets in the same
    // order, so a path such as "experience.1.bullets.0" names the same bullet in both.
    for (std::size_t k = 0; k < profile.experience.size(); ++k) {
        auto const& role = profile.experience[k];
        auto change = role_change(k, role, plan);
        resume::ResumeRole merged;
        merged.company = role.company;
        merged.title = role.title;
        merged.location = role.location;
        merged.start = role.start;
        merged.end = role.end;
        for (auto const& bullet : change.bullets)
            merged.bullets.push_back(bullet.proposed);
        doc.experience.push_back(std::move(merged));
        proposal.roles.push_back(std::move(change));
    }

    // Each finding goes to the piece its path names; findings about a role as a whole (employer, title,
    // dates) have no piece in the proposal and are dropped.
    for (auto& issue : factgate::check(doc, profile)) {
        // The parts point into the issue's path, so they are read before the issue is moved and
        // not after.
        auto parts = segments(issue.path);
        if (parts.size() == 1 && parts[0] == "summary") {
            proposal.summary_issues.push_back(std::move(issue));
        } else if (parts.size() == 2 && parts[0] == "skills") {
            proposal.skill_issues.push_back(std::move(issue));
        } else if (parts.size() == 4 && parts[0] == "experience" && parts[2] == "bullets") {
            auto i = index_of(parts[1]);
            auto j = index_of(parts[3]);
            // A finding whose indexes don't parse or lie outside the proposal is dropped instead
            // of being attached to the wrong bullet.
            if (i && j && *i < proposal.roles.size() && *j < proposal.roles[*i].bullets.size())
                proposal.roles[*i].bullets[*j].issues.push_back(std::move(issue));
        }
    }

    // A blocked piece shows its text from before tailoring; the change itself keeps the proposal and
    // its findings so the user sees why.
    for (std::size_t k = 0; k < proposal.roles.size(); ++k) {
        auto const& bullets = proposal.roles[k].bullets;
        for (std::size_t j = 0; j < bullets.size(); ++j) {
            if (blocks(bullets[j].issues))
                doc.experience[k].bullets[j] = bullets[j].original;
        }
    }
    if (blocks(proposal.summary_issues))
        doc.summary = base.summary;
    std::vector<std::string> blocked_skills;
    for (auto const& issue : proposal.skill_issues) {
        if (issue.severity != Severity::Block)
            continue;
        auto parts = segments(issue.path);
        auto n = parts.size() >= 2 ? index_of(parts[1]) : std::nullopt;
        // The index counts in the plan's skills, which the document held when it was checked. With
        // an empty plan list the document uses the base skills; no index passes this test, so they
        // all stay.
        if (n && *n < plan.skills.size())
            blocked_skills.push_back(plan.skills[*n]);
    }
    // Names are collected first and erased together, because erasing one by one would shift the
    // indexes of later findings. Removal goes by text: if "Go" is blocked, every "Go" in the list
    // goes.
    std::erase_if(doc.skills, [&](std::string const& skill) {
        return std::find(blocked_skills.begin(), blocked_skills.end(), skill) != blocked_skills.end();
    });

    proposal.doc = std::move(doc);
    return proposal;
}

} // namespace kestrune_docs::tailor

namespace kestrune_core::json {

OrderedJson Encode<kestrune_docs::tailor::BulletChange>::encode(
    kestrune_docs::tailor::BulletChange const& change)
{
    auto object = OrderedJson::object();
    object["source_index"] = change.source_index;
    object["original"] = change.original;
    object["proposed"] = change.proposed;
    object["issues"] = write(change.issues);
    return object;
}

OrderedJson Encode<kestrune_docs::tailor::RoleChange>::encode(kestrune_docs::tailor::RoleChange const& change)
{
    auto object = OrderedJson::object();
    object["role_index"] = change.role_index;
    object["company"] = change.company;
    object["title"] = change.title;
    object["bullets"] = write(change.bullets);
    // Each omitted highlight is written as a pair, such as [1, "text"], with its index in the
    // role's highlights first.
    auto omitted = OrderedJson::array();
    for (auto const& [index, text] : change.omitted)
        omitted.push_back(OrderedJson::array({ index, text }));
    object["omitted"] = std::move(omitted);
    return object;
}

// Writes the proposal and the final document side by side, so a reader can compare a blocked piece
// and its findings with what the document shows instead.
OrderedJson Encode<kestrune_docs::tailor::Proposal>::encode(kestrune_docs::tailor::Proposal const& proposal)
{
    auto object = OrderedJson::object();
    object["summary_original"] = proposal.summary_original;
    object["summary_proposed"] = proposal.summary_proposed;
    object["summary_issues"] = write(proposal.summary_issues);
    object["roles"] = write(proposal.roles);
    object["skills_proposed"] = write(proposal.skills_proposed);
    object["skill_issues"] = write(proposal.skill_issues);
    object["rationale"] = proposal.rationale;
    object["doc"] = write(proposal.doc);
    return object;
}

} // namespace kestrune_core::json
