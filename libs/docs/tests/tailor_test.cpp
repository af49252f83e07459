/*
 * Exercises propose, which merges a profile, a tailoring plan and a base resume into a proposal,
 * and the strict reading of plans from JSON. Roles and their highlights come from the profile,
 * rewrites from the plan, and the remaining fields from the base resume. The merged resume is
 * checked against the profile, and a blocked piece is put back or removed there while the proposal
 * still shows what was asked for. Most tests share one profile and one base resume whose
 * differences reveal which source a value came from.
 */
#include <kestrune_docs/tailor.hpp>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "print.hpp"

namespace json = kestrune_core::json;
using namespace kestrune_docs::tailor;
using kestrune_core::profile::Experience;
using kestrune_core::profile::Profile;
using kestrune_docs::factgate::Issue;
using kestrune_docs::factgate::Severity;
using kestrune_docs::resume::ResumeDoc;
using kestrune_docs::resume::ResumeRole;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Three roles: one with three highlights, one with a single highlight, one with none.
Profile tailor_profile()
{
    Profile profile;
    profile.name = "Ada Example";
    profile.summary = "Platform engineer for Kubernetes teams.";
    // Rust is missing here but present in the base resume, and that is what makes the gate block
    // it in the tests below.
    profile.skills = { "Go", "Kafka", "Kubernetes" };
    // Role positions and highlight positions in this list are the indexes that plans refer to, so
    // reordering entries changes the meaning of the plans below.
    profile.experience = {
        Experience { "Acme Cloud", "Staff Engineer", "Berlin", "2020", "Present",
            { "Cut costs by 30%", "Built Kafka pipelines", "Mentored 12 engineers" } },
        Experience { "Globex", "Engineer", "Paris", "2016", "2019", { "Wrote Go services" } },
        Experience { "Initech", "Intern", "", "2015", "2015", {} },
    };
    return profile;
}

// The base resume dropped two roles, renamed the one it kept and trimmed the skills.
ResumeDoc base_resume()
{
    ResumeDoc doc;
    doc.name = "Ada Example";
    doc.headline = "Engineer";
    doc.contact = { "ada@example.org" };
    doc.summary = "Platform engineer.";
    // The title "Boss" and the text "Edited bullet" occur nowhere in the profile. If either turned
    // up in a merged resume, experience would have been taken from the base.
    doc.experience = { ResumeRole { "Globex", "Boss", "Paris", "2016", "2019", { "Edited bullet" } } };
    doc.education = { { "TU Berlin", "MSc", "2012", "2014" } };
    doc.skills = { "Go", "Kafka", "Rust" };
    doc.languages = { "German (native)" };
    // Differs from the "a4" that from_profile sets, so a paper size not taken from the base would
    // show.
    doc.paper = "us-letter";
    return doc;
}

PlanBullet bullet(std::uint64_t index, std::string text)
{
    return { index, std::move(text) };
}

// Lists the source indexes in the order of the proposed bullets, so a comparison checks both the
// choice and the order.
std::vector<std::uint64_t> source_indexes(RoleChange const& role)
{
    std::vector<std::uint64_t> indexes;
    for (auto const& change : role.bullets)
        indexes.push_back(change.source_index);
    return indexes;
}

} // namespace

// A plan bullet is used when its index is within the role's highlights, its text is not blank and
// the index is not yet taken. Unused highlights go to omitted with their index. If no bullet of a
// role can be used, all its highlights stay and nothing counts as omitted.
TEST(Tailor, MergesPlanBulletsBySourceIndex)
{
    struct Case {
        char const* name;
        std::vector<PlanRole> roles;
        std::vector<std::uint64_t> indexes; // of role 0's bullets
        std::vector<std::string> bullets; // role 0's bullets in the merged resume
        std::vector<std::pair<std::uint64_t, std::string>> omitted;
    };
    // Must match the highlights of role 0 in tailor_profile; the loop below looks up the expected
    // originals here.
    std::vector<std::string> const highlights
        = { "Cut costs by 30%", "Built Kafka pipelines", "Mentored 12 engineers" };
    // In the first case the padded text for 2 is trimmed and takes that index, the second 2 is a
    // repeat, and 9 is past the three highlights. One bullet remains, and 0 and 1 are omitted. In
    // the order case the plan's 2, 0 is kept for bullets, while omitted lists follow the profile.
    Case const cases[] = {
        { "a padded rewrite, a repeated index and an index out of range",
            { { 0,
                { bullet(2, "  Mentored 12 engineers in Go \n"), bullet(2, "Another"), bullet(9, "Far") } } },
            { 2 }, { "Mentored 12 engineers in Go" },
            { { 0, "Cut costs by 30%" }, { 1, "Built Kafka pipelines" } } },
        { "a blank rewrite does not use up its index",
            { { 0, { bullet(1, "   "), bullet(1, "Built Kafka streams") } } }, { 1 },
            { "Built Kafka streams" }, { { 0, "Cut costs by 30%" }, { 2, "Mentored 12 engineers" } } },
        { "bullets keep the plan's order", { { 0, { bullet(2, "Two"), bullet(0, "Zero") } } }, { 2, 0 },
            { "Two", "Zero" }, { { 1, "Built Kafka pipelines" } } },
        { "only the first plan role for a position counts",
            { { 3, { bullet(0, "Past the end") } }, { 0, { bullet(0, "First") } },
                { 0, { bullet(1, "Second") } } },
            { 0 }, { "First" }, { { 1, "Built Kafka pipelines" }, { 2, "Mentored 12 engineers" } } },
        { "no plan role: the highlights stay", {}, { 0, 1, 2 }, highlights, {} },
        { "a plan role without bullets: the highlights stay", { { 0, {} } }, { 0, 1, 2 }, highlights, {} },
        { "every bullet skipped: the highlights stay", { { 0, { bullet(5, "x"), bullet(0, " ") } } },
            { 0, 1, 2 }, highlights, {} },
    };
    for (auto const& c : cases) {
        TailorPlan plan;
        plan.roles = c.roles;
        auto proposal = propose(tailor_profile(), plan, base_resume());
        // There is one entry for each profile role, however many roles the plan names or repeats.
        ASSERT_EQ(proposal.roles.size(), 3u) << c.name;
        auto const& role = proposal.roles[0];
        EXPECT_EQ(role.role_index, 0u) << c.name;
        EXPECT_EQ(source_indexes(role), c.indexes) << c.name;
        EXPECT_EQ(proposal.doc.experience[0].bullets, c.bullets) << c.name;
        EXPECT_EQ(role.omitted, c.omitted) << c.name;
        for (std::size_t j = 0; j < role.bullets.size(); ++j) {
            // Two different indexes are at work: the original is found by source index, the
            // rewrite by its place in the proposal. For the order 2, 0 the first change pairs
            // "Mentored 12 engineers" with "Two".
            EXPECT_EQ(role.bullets[j].original, highlights[role.bullets[j].source_index]) << c.name;
            EXPECT_EQ(role.bullets[j].proposed, c.bullets[j]) << c.name;
        }
    }
}

// The plan names no roles, so each role keeps its profile highlights, and the two roles missing
// from the base resume return.
TEST(Tailor, RebuildsTheExperienceFromTheProfile)
{
    TailorPlan plan;
    plan.summary = "  Platform engineer for Kubernetes teams.  ";
    plan.skills = { "Kafka", "Go" };
    plan.rationale = "Leads with streaming.";
    auto proposal = propose(tailor_profile(), plan, base_resume());

    ASSERT_EQ(proposal.doc.experience.size(), 3u);
    EXPECT_EQ(proposal.doc.experience[1],
        (ResumeRole { "Globex", "Engineer", "Paris", "2016", "2019", { "Wrote Go services" } }));
    // A role without highlights still appears, with no bullets and nothing omitted.
    EXPECT_EQ(proposal.doc.experience[2], (ResumeRole { "Initech", "Intern", "", "2015", "2015", {} }));
    EXPECT_THAT(proposal.roles[2].bullets, IsEmpty());
    EXPECT_THAT(proposal.roles[2].omitted, IsEmpty());
    EXPECT_EQ(proposal.roles[1].company, "Globex");
    EXPECT_EQ(proposal.roles[1].title, "Engineer");
    EXPECT_EQ(proposal.roles[1].role_index, 1u);

    // The original summary is the base resume's, not the profile's, and the proposed one is
    // trimmed before it is stored and merged.
    EXPECT_EQ(proposal.summary_original, "Platform engineer.");
    EXPECT_EQ(proposal.summary_proposed, "Platform engineer for Kubernetes teams.");
    EXPECT_EQ(proposal.doc.summary, "Platform engineer for Kubernetes teams.");
    EXPECT_EQ(proposal.skills_proposed, plan.skills);
    EXPECT_EQ(proposal.doc.skills, plan.skills);
    EXPECT_EQ(proposal.rationale, "Leads with streaming.");

    // Everything else comes from the base resume.
    auto base = base_resume();
    EXPECT_EQ(proposal.doc.name, base.name);
    EXPECT_EQ(proposal.doc.headline, base.headline);
    EXPECT_EQ(proposal.doc.contact, base.contact);
    EXPECT_EQ(proposal.doc.education, base.education);
    EXPECT_EQ(proposal.doc.languages, base.languages);
    EXPECT_EQ(proposal.doc.paper, "us-letter");

    // With no profile roles the result has no experience at all, although the base resume has a
    // role.
    auto empty = propose(Profile {}, plan, base);
    EXPECT_THAT(empty.roles, IsEmpty());
    EXPECT_THAT(empty.doc.experience, IsEmpty());
}

// A summary of white space is trimmed to nothing and counts as none, just as an empty skill list
// does. The proposed fields stay empty to show that nothing was suggested, while the merged resume
// keeps the base values.
TEST(Tailor, KeepsBaseSummaryAndSkillsWhenThePlanHasNone)
{
    TailorPlan plan;
    plan.summary = " \n\t ";
    auto proposal = propose(tailor_profile(), plan, base_resume());
    EXPECT_EQ(proposal.summary_proposed, "");
    EXPECT_EQ(proposal.doc.summary, "Platform engineer.");
    EXPECT_THAT(proposal.skills_proposed, IsEmpty());
    // The base skill Rust is blocked by the gate, but only proposed skills are ever removed.
    EXPECT_EQ(proposal.doc.skills, (std::vector<std::string> { "Go", "Kafka", "Rust" }));
    EXPECT_THAT(proposal.skill_issues,
        ElementsAre(Issue { Severity::Block, "skills.2", "\u201cRust\u201d isn't one of your skills." }));
}

// Each piece mixes allowed and refused content, to show that a block undoes the whole piece it is
// about and leaves its neighbours alone.
TEST(Tailor, PutsBackWhatTheGateBlocks)
{
    TailorPlan plan;
    // The number 45% is blocked and Terraform only warned about. One block is enough to bring back
    // the full base summary.
    plan.summary = "Cut costs by 45% with Terraform.";
    plan.roles = { { 0,
        { bullet(0, "Cut costs by 30% with Terraform"), bullet(1, "Built Kafka pipelines for 99 teams") } } };
    // Rust appears twice to show that removal goes by equal text and not by a single position.
    plan.skills = { "Rust", "Go", "Rust", "Kafka" };
    auto proposal = propose(tailor_profile(), plan, base_resume());

    // The path counts bullets in the merged resume, not highlights in the profile. Here the two
    // agree because the plan uses 0 and 1 in order.
    auto const terraform = Issue { Severity::Warn, "experience.0.bullets.0",
        "\u201cTerraform\u201d isn't mentioned in your profile. Keep it only if it's true." };
    auto const ninety_nine = Issue { Severity::Block, "experience.0.bullets.1",
        "\u201c99\u201d doesn't appear anywhere in your profile." };
    auto const& bullets = proposal.roles[0].bullets;
    ASSERT_EQ(bullets.size(), 2u);
    // A warning leaves the rewrite in the resume; a block puts the highlight back, and the change keeps
    // both the rewrite and its finding.
    EXPECT_THAT(bullets[0].issues, ElementsAre(terraform));
    EXPECT_THAT(bullets[1].issues, ElementsAre(ninety_nine));
    EXPECT_EQ(bullets[1].proposed, "Built Kafka pipelines for 99 teams");
    // The first rewrite stays despite its warning. The second returns to its highlight, which is
    // only possible because the change keeps the original text.
    EXPECT_EQ(proposal.doc.experience[0].bullets,
        (std::vector<std::string> { "Cut costs by 30% with Terraform", "Built Kafka pipelines" }));

    // The finding about the number is expected before the one about the word; ElementsAre checks
    // the order as well as the content.
    EXPECT_THAT(proposal.summary_issues,
        ElementsAre(
            Issue { Severity::Block, "summary", "\u201c45%\u201d doesn't appear anywhere in your profile." },
            Issue { Severity::Warn, "summary",
                "\u201cTerraform\u201d isn't mentioned in your profile. Keep it only if it's true." }));
    EXPECT_EQ(proposal.doc.summary, "Platform engineer.");

    // Both copies of Rust are blocked and every entry equal to a blocked skill goes.
    EXPECT_EQ(proposal.skill_issues.size(), 2u);
    // The proposal keeps all four requested skills, both copies of Rust included, so a reader can
    // see what was removed from the merged list.
    EXPECT_EQ(proposal.skills_proposed, plan.skills);
    EXPECT_EQ(proposal.doc.skills, (std::vector<std::string> { "Go", "Kafka" }));
}

TEST(Tailor, DropsFindingsAboutARoleAsAWhole)
{
    // Two profile entries at one employer: the gate compares the second role with the first entry and
    // finds its title and dates wrong, which no piece of the proposal can show.
    auto profile = tailor_profile();
    // Only the employer is changed; title, dates and highlights still belong to the second entry,
    // and the checks at the end expect them unaltered.
    profile.experience[1].company = "Acme Cloud";
    // An empty plan leaves the profile's own highlights as bullets, so a finding on one of them
    // could only be a role finding put in the wrong place.
    TailorPlan plan;
    auto proposal = propose(profile, plan, base_resume());
    EXPECT_THAT(proposal.summary_issues, IsEmpty());
    for (auto const& role : proposal.roles) {
        for (auto const& change : role.bullets)
            EXPECT_THAT(change.issues, IsEmpty()) << json::to_text(change);
    }
    EXPECT_EQ(proposal.doc.experience[1].title, "Engineer");
    EXPECT_EQ(proposal.doc.experience[1].bullets, (std::vector<std::string> { "Wrote Go services" }));
}

// Unlike a resume, a plan must have all its keys, and a null does not stand in for a value.
// Unknown keys are ignored, and arrays are accepted in place of objects when they have exactly the
// right length.
TEST(Tailor, ReadsPlansStrictly)
{
    struct Case {
        char const* json;
        std::string error; // empty when the plan reads
    };
    // A role_index of 99 reads without error because reading checks only type and sign; propose is
    // where an index past the profile is ignored. Source indexes must be whole, non-negative
    // numbers, so 1.5, -1 and "1" each fail with their own message.
    Case const cases[] = {
        { R"({"summary":"","roles":[],"skills":[],"rationale":""})", "" },
        { R"({"summary":"s","roles":[{"role_index":99,"bullets":[{"source_index":0,"text":"t","confidence":0.9}]}],"skills":["Go"],"rationale":"r","extra":1})",
            "" },
        { R"({"summary":"s","roles":[[0,[]]],"skills":[],"rationale":"r"})", "" },
        { R"(["s",[],[],"r"])", "" },
        { R"({"summary":"s","roles":[],"skills":[]})", "missing field `rationale`" },
        { R"({"summary":"s","roles":[{"bullets":[]}],"skills":[],"rationale":"r"})",
            "missing field `role_index`" },
        { R"({"summary":"s","roles":[{"role_index":0,"bullets":[{"source_index":1.5,"text":"t"}]}],"skills":[],"rationale":"r"})",
            "invalid type: floating point `1.5`, expected u64" },
        { R"({"summary":"s","roles":[{"role_index":0,"bullets":[{"source_index":-1,"text":"t"}]}],"skills":[],"rationale":"r"})",
            "invalid value: integer `-1`, expected u64" },
        { R"({"summary":"s","roles":[{"role_index":0,"bullets":[{"source_index":"1","text":"t"}]}],"skills":[],"rationale":"r"})",
            "invalid type: string \"1\", expected u64" },
        { R"({"summary":null,"roles":[],"skills":[],"rationale":"r"})",
            "invalid type: null, expected a string" },
        { R"({"summary":"s","roles":[],"skills":[1],"rationale":"r"})",
            "invalid type: integer `1`, expected a string" },
        { R"(["s",[],[]])", "invalid length 3, expected struct TailorPlan with 4 elements" },
        { R"(["s",[],[],"r",5])", "invalid length 5, expected fewer elements in array" },
        { R"("plan")", "invalid type: string \"plan\", expected struct TailorPlan" },
        { R"({"summary":"s","roles":[5],"skills":[],"rationale":"r"})",
            "invalid type: integer `5`, expected struct PlanRole" },
        { R"({"summary":"s","roles":[{"role_index":0,"bullets":[true]}],"skills":[],"rationale":"r"})",
            "invalid type: boolean `true`, expected struct PlanBullet" },
    };
    for (auto const& c : cases) {
        // Parsing is asserted separately, so a typing mistake in a case is not mistaken for a
        // refused plan.
        auto value = json::parse(c.json);
        ASSERT_TRUE(value) << c.json;
        auto plan = TailorPlan::from_json(*value);
        if (c.error.empty())
            EXPECT_TRUE(plan) << c.json << ": " << plan.error().message;
        else
            EXPECT_EQ(plan ? std::string("read") : plan.error().message, c.error) << c.json;
    }

    // The keys are in a different order from the fields at every level, which shows that objects
    // are matched by name.
    auto plan = TailorPlan::from_json(*json::parse(
        R"({"rationale":"r","skills":["Go"],"roles":[{"bullets":[{"text":"t","source_index":2}],"role_index":1}],"summary":"s"})"));
    ASSERT_TRUE(plan);
    EXPECT_EQ(*plan, (TailorPlan { "s", { { 1, { { 2, "t" } } } }, { "Go" }, "r" }));
}

TEST(Tailor, WritesTheProposalWithItsKeysInOrder)
{
    TailorPlan plan;
    // The plan lists role 1 before role 0, yet roles[0] below is Acme Cloud: the proposal follows
    // the profile's order, not the plan's.
    plan.roles = { { 1, {} }, { 0, { bullet(1, "Built Kafka pipelines for 99 teams") } } };
    auto proposal = propose(tailor_profile(), plan, base_resume());
    // The keys are expected in this exact order and not alphabetically, so moving a field in the
    // proposal type changes the output.
    auto value = json::write(proposal);
    std::vector<std::string> keys;
    for (auto const& item : value.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys,
        (std::vector<std::string> { "summary_original", "summary_proposed", "summary_issues", "roles",
            "skills_proposed", "skill_issues", "rationale", "doc" }));
    // Source index 1 is the only bullet used, so it stands at position 0 of the merged role and
    // the finding's path ends in bullets.0. Each omitted highlight is written as a pair of index
    // and text.
    EXPECT_EQ(json::dump(value["roles"][0]),
        R"({"role_index":0,"company":"Acme Cloud","title":"Staff Engineer","bullets":[{"source_index":1,"original":"Built Kafka pipelines","proposed":"Built Kafka pipelines for 99 teams","issues":[{"severity":"block","path":"experience.0.bullets.0","message":"“99” doesn't appear anywhere in your profile."}]}],"omitted":[[0,"Cut costs by 30%"],[2,"Mentored 12 engineers"]]})");
    // The written doc already has the highlight put back, while roles above still carries the
    // blocked rewrite.
    EXPECT_EQ(value["doc"]["experience"][0]["bullets"][0], "Built Kafka pipelines");
}
