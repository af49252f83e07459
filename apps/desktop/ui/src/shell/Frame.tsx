import type { ReactNode } from "react";

/** The window's frame: the sidebar, the main area with the current view, and the overlays above both. */
export function Frame({ sidebar, children, overlays }: { sidebar: ReactNode; children?: ReactNode; overlays?: ReactNode }) {
  return (
    <div className="flex h-full bg-window text-ink">
      {sidebar}
      <main className="relative min-w-0 flex-1 bg-window">{children}</main>
      {overlays}
    </div>
  );
}
