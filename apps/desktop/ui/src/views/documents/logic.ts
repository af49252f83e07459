// The document editors' rules that need no screen: the tailoring review's merge, the live preview's
// scheduling, default export names, list fields and where each finding is shown.
import type { LetterDoc, ProfileHeader, Proposal, ResumeDoc } from "../../api/documents";
import type { Issue } from "../../api/types";
import { isBlocking } from "../../kit/vocab";

/** The preview waits this long after the last change before it asks for a render. */
export const RENDER_DELAY_MS = 220;

// ---- Tailoring review -------------------------------------------------------------------------------

export interface ReviewChoices {
  /** Bullet keys ("role-bullet", as in 0-2) whose suggestion the user turned down. */
  rejected: Set<string>;
  /** Per role position, the omitted bullet indexes put back, in the order they were put back. */
  restored: Map<number, number[]>;
  useSummary: boolean;
}

export function freshChoices(): ReviewChoices {
  return { rejected: new Set(), restored: new Map(), useSummary: true };
}

export function bulletKey(role: number, bullet: number): string {
  return `${role}-${bullet}`;
}

export function anyBlocking(issues: Issue[]): boolean {
  return issues.some((issue) => isBlocking(issue.severity));
}

/** Flips one bullet's choice; the answer is a new value, so React sees the change. */
export function toggleRejected(choices: ReviewChoices, key: string): ReviewChoices {
  const rejected = new Set(choices.rejected);
  if (rejected.has(key)) rejected.delete(key);
  else rejected.add(key);
  return { ...choices, rejected };
}

/** Puts an omitted bullet back (at the end of the role's restored list) or leaves it out again. */
export function toggleRestored(choices: ReviewChoices, role: number, index: number): ReviewChoices {
  const restored = new Map(choices.restored);
  const list = restored.get(role) ?? [];
  restored.set(role, list.includes(index) ? list.filter((each) => each !== index) : [...list, index]);
  return { ...choices, restored };
}

/**
 * The document a proposal gives with the user's choices: the proposal's own document, with the summary
 * and each reviewed role's bullets chosen piece by piece. A suggestion the fact gate blocks always merges
 * as its original, whatever the choice.
 */
export function mergeProposal(proposal: Proposal, choices: ReviewChoices): ResumeDoc {
  const doc = proposal.doc;
  const summary =
    choices.useSummary && proposal.summary_proposed !== "" && !anyBlocking(proposal.summary_issues)
      ? proposal.summary_proposed
      : proposal.summary_original;
  const experience = doc.experience.map((role, r) => {
    const change = proposal.roles[r];
    if (!change) return role;
    const bullets = change.bullets.map((bullet, k) =>
      anyBlocking(bullet.issues) || choices.rejected.has(bulletKey(r, k)) ? bullet.original : bullet.proposed,
    );
    for (const index of choices.restored.get(r) ?? []) {
      const omitted = change.omitted.find(([each]) => each === index);
      if (omitted) bullets.push(omitted[1]);
    }
    return { ...role, bullets };
  });
  return { ...doc, summary, experience };
}

/** How many of the proposal's bullets say something other than their original. */
export function rewordedCount(proposal: Proposal): number {
  let count = 0;
  for (const role of proposal.roles) for (const bullet of role.bullets) if (bullet.original !== bullet.proposed) count++;
  return count;
}

export function showsSummaryRow(proposal: Proposal): boolean {
  return proposal.summary_proposed !== "" && proposal.summary_proposed !== proposal.summary_original;
}

// ---- Live preview -----------------------------------------------------------------------------------

/**
 * Renders the latest input a delay after the last change. Every change takes a new number from the
 * counter; an answer is handed on only while its number is still the newest, so a slow answer to an
 * earlier input never replaces the preview of a later one.
 */
export class PreviewScheduler<I, R> {
  private m_counter = 0;
  private m_timer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly m_render: (input: I) => Promise<R>,
    private readonly m_onResult: (result: R) => void,
    private readonly m_onError: (error: unknown) => void,
    private readonly m_delayMs: number = RENDER_DELAY_MS,
  ) {}

  change(input: I): void {
    const version = ++this.m_counter;
    clearTimeout(this.m_timer);
    this.m_timer = setTimeout(() => {
      this.m_timer = undefined;
      this.m_render(input).then(
        (result) => {
          if (version === this.m_counter) this.m_onResult(result);
        },
        (error) => {
          if (version === this.m_counter) this.m_onError(error);
        },
      );
    }, this.m_delayMs);
  }

  /** Drops the pending render and every answer still on its way. */
  dispose(): void {
    this.m_counter++;
    clearTimeout(this.m_timer);
    this.m_timer = undefined;
  }
}

// ---- Export names -----------------------------------------------------------------------------------

/**
 * One part of a default file name, safe for the save dialog: path separators become hyphens and control
 * characters spaces, so a name or a company can neither pick another folder nor carry invisible text.
 */
export function fileNamePart(text: string): string {
  return text
    .replace(/[/\\]/g, "-")
    .replace(/[\u0000-\u001f\u007f-\u009f\u2028\u2029]/g, " ")
    .replace(/\s+/g, " ")
    .trim();
}

function joinParts(parts: (string | null | undefined)[], fallback: string): string {
  const safe = parts.map((part) => fileNamePart(part ?? "")).filter((part) => part !== "");
  const name = safe.length > 0 ? safe.join(" - ") : fallback;
  // A name of only dots would read as a folder in the dialog.
  return `${/^\.+$/.test(name) ? fallback : name}.pdf`;
}

/** The resume's default export name: the name (or "Resume"), then the company when known. */
export function resumeFileName(name: string, company: string | null | undefined): string {
  const first = fileNamePart(name) || "Resume";
  return joinParts([first, company], "Resume");
}

/** The letter's default export name: the name (or "Cover letter"), "Cover letter", the company when known. */
export function letterFileName(name: string, company: string | null | undefined): string {
  const first = fileNamePart(name) || "Cover letter";
  return joinParts([first, "Cover letter", company], "Cover letter");
}

// ---- Fields -----------------------------------------------------------------------------------------

/** A comma-separated field written back: split at commas, each part trimmed, empty parts dropped. */
export function splitCommas(text: string): string[] {
  return text
    .split(",")
    .map((part) => part.trim())
    .filter((part) => part !== "");
}

/** The "To" field written back: one recipient line per text line, kept exactly as typed. */
export function splitLines(text: string): string[] {
  return text.split(/\r\n|\n|\r/);
}

export function moveItem<T>(items: T[], from: number, to: number): T[] {
  if (to < 0 || to >= items.length) return items;
  const next = [...items];
  const [item] = next.splice(from, 1);
  next.splice(to, 0, item);
  return next;
}

// ---- Where findings are shown -----------------------------------------------------------------------

export function issuesAt(issues: Issue[], path: string): Issue[] {
  return issues.filter((issue) => issue.path === path);
}

/** The findings of a role itself: its own path or a field of it other than its bullets. */
export function roleIssues(issues: Issue[], role: number): Issue[] {
  const own = `experience.${role}`;
  return issues.filter(
    (issue) => issue.path === own || (issue.path.startsWith(`${own}.`) && !issue.path.includes("bullets")),
  );
}

export function skillIssues(issues: Issue[]): Issue[] {
  return issues.filter((issue) => issue.path.startsWith("skills"));
}

export function hasBlocking(issues: Issue[]): boolean {
  return anyBlocking(issues);
}

// ---- Empty documents ----------------------------------------------------------------------------------

/**
 * Why a resume cannot be exported yet: it has no name (the back end refuses it with the same words, and
 * its preview shows them); null when it has one.
 */
export function emptyResumeText(doc: Pick<ResumeDoc, "name">): string | null {
  return doc.name.trim() === "" ? "Your resume needs your name. Add it under About you in your profile." : null;
}

/** Why a letter cannot be exported yet: nothing is written in its opening, highlights or paragraphs. */
export function emptyLetterText(doc: Pick<LetterDoc, "opening" | "highlights" | "body">): string | null {
  const written = [doc.opening, ...doc.highlights, ...doc.body].some((text) => text.trim() !== "");
  return written
    ? null
    : "This letter has nothing written yet. Add an opening or a paragraph on the left, or choose Write again.";
}

/**
 * How a document's header stands against the profile's: the profile's name when the document gives
 * another (no editor lets the user change the name, so any other is an older profile's), the contact
 * items the document carries that the profile no longer gives, and those the profile now gives that the
 * document lacks. With the header the profile gave when the document was saved, only contact items the
 * profile changed since count, so a contact line the user edited is left as theirs; without it, every
 * difference counts. None when the two agree or the profile is not known.
 */
export interface HeaderDrift {
  name: string | null;
  outdated: string[];
  added: string[];
}

export function headerDrift(
  doc: { name: string; contact: string[] },
  now: ProfileHeader | null | undefined,
  atSave: ProfileHeader | null | undefined,
): HeaderDrift | null {
  if (!now) return null;
  const same = (a: string, b: string) => a.trim() === b.trim();
  const holds = (list: string[], item: string) => list.some((each) => same(each, item));
  const nameChanged = now.name.trim() !== "" && !same(doc.name, now.name);
  const outdated = doc.contact.filter(
    (item) => item.trim() !== "" && !holds(now.contact, item) && (!atSave || holds(atSave.contact, item)),
  );
  const added = now.contact.filter((item) => !holds(doc.contact, item) && (!atSave || !holds(atSave.contact, item)));
  if (!nameChanged && outdated.length === 0 && added.length === 0) return null;
  return { name: nameChanged ? now.name : null, outdated, added };
}

/**
 * The document with the profile's header: its name (kept when the profile has none) and its contact
 * line; a letter's signature follows the name when it was the old name or empty.
 */
export function withProfileHeader<Doc extends { name: string; contact: string[]; signature?: string }>(
  doc: Doc,
  header: ProfileHeader,
): Doc {
  const name = header.name.trim() === "" ? doc.name : header.name;
  const next = { ...doc, name, contact: [...header.contact] };
  if (doc.signature !== undefined && (doc.signature.trim() === "" || doc.signature.trim() === doc.name.trim()))
    next.signature = name;
  return next;
}
