// The widgets the document editors share: findings, the fact-check banner and the page preview.
import { useMemo, type ReactNode } from "react";

import type { Issue } from "../../api/types";
import { AlertCircle, ShieldCheck } from "../../kit/icons";
import { pageImageSources } from "../../kit/svg";
import { isBlocking } from "../../kit/vocab";
import { cx } from "../../kit/widgets";

export function IssueList({ issues, className }: { issues: Issue[]; className?: string }) {
  if (issues.length === 0) return null;
  return (
    <ul className={cx("flex flex-col gap-1", className)}>
      {issues.map((issue, index) => (
        <li
          key={`${issue.path}-${index}`}
          className={cx("flex items-start gap-1.5 text-caption", isBlocking(issue.severity) ? "text-coral-ink" : "text-amber-ink")}
        >
          <AlertCircle aria-hidden size={13} className="mt-px shrink-0" />
          <span>{issue.message}</span>
        </li>
      ))}
    </ul>
  );
}

export type BannerTone = "coral" | "amber" | "teal";

/** The banner's tone and text for a list of findings; `clean` is the editor's own all-clear text. */
export function factCheckSummary(issues: Issue[], clean: string): { tone: BannerTone; text: string } {
  const blocks = issues.filter((issue) => isBlocking(issue.severity)).length;
  const warnings = issues.length - blocks;
  if (blocks > 0) {
    const one = blocks === 1;
    return {
      tone: "coral",
      text: `${blocks} ${one ? "claim isn't" : "claims aren't"} backed by your profile. Fix ${one ? "it" : "them"} to export.`,
    };
  }
  if (warnings > 0) {
    return {
      tone: "amber",
      text: `Every fact checks out. ${warnings} ${warnings === 1 ? "thing is" : "things are"} worth a second look.`,
    };
  }
  return { tone: "teal", text: clean };
}

const BANNER_TONES: Record<BannerTone, string> = {
  coral: "bg-coral/10 text-coral-ink",
  amber: "bg-amber/10 text-amber-ink",
  teal: "bg-teal/10 text-teal-ink",
};

export function FactCheckBanner({ issues, clean, extra }: { issues: Issue[]; clean: string; extra?: ReactNode }) {
  const { tone, text } = factCheckSummary(issues, clean);
  const Icon = tone === "coral" ? AlertCircle : ShieldCheck;
  return (
    <div className={cx("flex items-center gap-2 rounded-control px-3 py-2 text-callout", BANNER_TONES[tone])}>
      <Icon aria-hidden size={15} className="shrink-0" />
      <span className="flex-1">{text}</span>
      {extra && <span className="text-ink-3">{extra}</span>}
    </div>
  );
}

/**
 * The rendered pages of a document, one white sheet each, scaled to the pane's width. Each page is shown
 * as an image, of the PNG drawn beside it when there is one, else of its SVG text: an image runs no
 * script and loads nothing from outside its own data, so the user's and the posting's words on the page
 * stay drawing only, and a page that did not change is not drawn again.
 */
export function PreviewPane({ pages, images, error }: { pages: string[]; images?: string[]; error?: string | null }) {
  const sources = useMemo(() => pageImageSources(pages, images), [pages, images]);
  if (error) return <div data-preview-error="" className="rounded-control border-[0.5px] border-coral/40 bg-surface p-3 text-callout text-coral-ink">{error}</div>;
  return (
    <div className="mx-auto flex w-full max-w-[720px] flex-col gap-4" data-preview-pages={sources.length}>
      {sources.map((source, index) => (
        <div key={index} className="overflow-hidden rounded-[4px] bg-white shadow-md">
          <img src={source} alt={`Page ${index + 1}`} className="block h-auto w-full" draggable={false} />
        </div>
      ))}
      {sources.length > 1 && <p className="text-center text-caption text-ink-3">{sources.length} pages</p>}
    </div>
  );
}
