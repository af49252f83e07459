import { useQuery } from "@tanstack/react-query";

import { queries } from "../api/queries";
import type { PipelineCount } from "../api/types";
import { formatCount } from "../kit/format";
import { Building2, FileText, Inbox, KanbanSquare, Plus, Search, Settings, UserRound, type Icon } from "../kit/icons";
import { isClosed } from "../kit/vocab";
import { cx, KeyCap } from "../kit/widgets";
import { capFor, shortcutFor } from "../shared/shortcuts";
import { VIEWS, type ViewKey } from "../shared/views";

const ICONS: Record<ViewKey, Icon> = {
  discover: Inbox,
  pipeline: KanbanSquare,
  documents: FileText,
  companies: Building2,
  profile: UserRound,
  settings: Settings,
};

/** Discover counts the new jobs; Pipeline those neither new nor closed. */
export function sidebarCounts(rows: PipelineCount[] | undefined): { discover: number; pipeline: number } {
  let discover = 0;
  let pipeline = 0;
  for (const row of rows ?? []) {
    if (row.status === "new") discover += row.count;
    else if (!isClosed(row.status)) pipeline += row.count;
  }
  return { discover, pipeline };
}

export function Sidebar({
  view,
  onNavigate,
  onSearch,
  onAddJob,
}: {
  view: ViewKey;
  onNavigate: (view: ViewKey) => void;
  onSearch: () => void;
  onAddJob: () => void;
}) {
  const counts = sidebarCounts(useQuery(queries.pipelineCounts()).data);
  const item = (key: ViewKey) => {
    const info = VIEWS.find((entry) => entry.key === key)!;
    const Icon = ICONS[key];
    const count = key === "discover" ? counts.discover : key === "pipeline" ? counts.pipeline : 0;
    const active = view === key;
    // The view's number shortcut is the item's tooltip, so it is found without opening the menu.
    const cap = capFor({ type: "go", view: key });
    return (
      <button
        key={key}
        type="button"
        data-view={key}
        title={cap ? `${info.label} (${cap})` : info.label}
        aria-keyshortcuts={shortcutFor({ type: "go", view: key })}
        aria-current={active ? "page" : undefined}
        onClick={() => onNavigate(key)}
        className={cx(
          "flex h-8 w-full items-center gap-2.5 rounded-control px-2.5 text-callout transition-colors duration-150",
          active ? "bg-fill-strong font-medium text-ink" : "text-ink-2 hover:bg-fill hover:text-ink",
        )}
      >
        <Icon aria-hidden size={16} strokeWidth={1.75} className={active ? "text-accent-ink" : "text-ink-3"} />
        <span className="flex-1 text-left">{info.label}</span>
        {count > 0 && (
          // On the selected row's stronger fill the tertiary ink is too faint to read at this size.
          <span data-count={key} className={cx("tabular text-caption font-medium", active ? "text-ink-2" : "text-ink-3")}>
            {formatCount(count)}
          </span>
        )}
      </button>
    );
  };

  return (
    <aside className="flex h-full w-[232px] shrink-0 flex-col border-r-[0.5px] border-hairline bg-sidebar">
      <div data-kestrune-drag-region="" className="h-[52px] shrink-0" />
      <div className="px-3 pb-3">
        <button
          type="button"
          onClick={onSearch}
          className="flex h-8 w-full items-center gap-2 rounded-control border-[0.5px] border-hairline bg-surface/70 px-2.5 text-callout text-ink-3 hover:bg-surface"
        >
          <Search aria-hidden size={14} />
          <span className="flex-1 text-left">Search</span>
          <KeyCap>{capFor({ type: "toggle-menu" })}</KeyCap>
        </button>
      </div>
      <nav aria-label="Views" className="flex flex-1 flex-col gap-0.5 px-3">
        {(["discover", "pipeline", "documents", "companies"] as ViewKey[]).map(item)}
        <div className="px-2.5 pt-4 pb-1 text-caption font-medium text-ink-3">You</div>
        {(["profile", "settings"] as ViewKey[]).map(item)}
      </nav>
      <div className="p-3">
        <button
          type="button"
          onClick={onAddJob}
          className="flex h-8 w-full items-center gap-2.5 rounded-control px-2.5 text-callout text-ink-2 hover:bg-fill hover:text-ink"
        >
          <Plus aria-hidden size={16} className="text-ink-3" />
          <span className="flex-1 text-left">Add a job</span>
          <KeyCap>{capFor({ type: "add-job" })}</KeyCap>
        </button>
      </div>
    </aside>
  );
}
