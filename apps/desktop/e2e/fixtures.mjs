// The person, the model's answers and the readers that several end-to-end files share.
import { execFileSync } from "node:child_process";

/** A profile whose facts back the tailoring and letter answers below. */
export const janeDoe = {
  name: "Jane Doe",
  email: "jane@example.org",
  headline: "Platform engineer",
  location: "Berlin",
  summary: "Platform engineer who builds telemetry and build tooling in Go.",
  links: [],
  skills: ["Go", "Kubernetes", "Bazel"],
  experience: [
    {
      company: "Acme Robotics",
      title: "Staff Engineer",
      location: "Berlin",
      start: "2019",
      end: "Present",
      highlights: [
        "Led a team of 6 engineers building the telemetry platform in Go",
        "Moved the build system to Bazel",
        "Mentored new hires",
      ],
    },
  ],
  education: [],
  languages: [],
};

/** The model's tailoring of Jane Doe's resume: two bullets reworded and reordered, one left out. */
export const tailoring = {
  summary: "Platform engineer focused on telemetry in Go and fast Bazel builds.",
  roles: [
    {
      role_index: 0,
      bullets: [
        { source_index: 1, text: "Moved the whole build system to Bazel" },
        { source_index: 0, text: "Led 6 engineers who built the telemetry platform in Go" },
      ],
    },
  ],
  skills: ["Go", "Bazel", "Kubernetes"],
  rationale: "Build tooling leads, since the posting asks for it first.",
};

/** The model's three letter passes for Jane Doe at `company`: the draft, its review and the revision. */
export function letterAnswers(company) {
  const draft = {
    language: "en",
    recipient: ["Hiring team", company],
    subject: `Platform engineering at ${company}`,
    salutation: "Dear hiring team,",
    opening: `I build telemetry platforms in Go and would like to do that for ${company}.`,
    highlights: ["Led a team of 6 engineers building the telemetry platform in Go", "Moved the build system to Bazel"],
    body: ["I mentor new hires and care about build tooling that stays out of the way."],
    closing: "Kind regards,",
    requirements: [
      { requirement: "Go services", status: "matched", evidence: "Telemetry platform in Go" },
      { requirement: "Kubernetes operations", status: "bridged", evidence: "Kubernetes in the skills" },
      { requirement: "On-call leadership", status: "gap", evidence: "" },
    ],
    changes: [],
    declined: [],
  };
  return {
    cover_letter: draft,
    cover_letter_review: {
      verdict: "minor_fixes",
      overall: "Specific and grounded; the opening could name the team.",
      findings: [
        { area: "company", quote: `for ${company}`, problem: "Generic about the company.", suggestion: "Name the platform team." },
        { area: "pacing", quote: "", problem: "An area the editor does not know.", suggestion: "" },
      ],
    },
    cover_letter_revision: {
      ...draft,
      opening: `I build telemetry platforms in Go and would like to build the next one with the ${company} platform team.`,
      changes: ["Named the platform team in the opening"],
      declined: ["Claiming on-call leadership, which the profile does not hold"],
    },
  };
}

/** A stored evaluation's payload: gates of every verdict, four dimensions and a likely ghost job. */
export const evaluation = {
  summary: "A strong match for the platform work at the heart of this role.",
  gates: {
    eligibility: { verdict: "PASS", note: "No visa needed." },
    language: { verdict: "FLAG", note: "German is a plus." },
    location: { verdict: "FAIL", note: "Onsite in Oslo only." },
  },
  dimensions: {
    technical: { score: 88, rationale: "Go and Kubernetes match." },
    experience: { score: 71.6, rationale: "Seven years." },
    behavioral: { score: 64, rationale: "Mentoring shows." },
    career: { score: 90, rationale: "A step toward staff." },
  },
  strengths: ["Built the developer platform"],
  gaps: [],
  red_flags: [],
  legitimacy: { risk: "high", signals: ["Open for 120 days"] },
  keywords: ["Kubernetes", "Go"],
};

/** The text of a PDF as poppler reads it, laid out as on the page. */
export function pdfText(file) {
  return execFileSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8" });
}
