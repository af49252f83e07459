// The root: the current view, the command menu, the add-job sheet and the cross-view operations.
import { Suspense, useCallback, useEffect, useLayoutEffect, useState } from "react";

import { cx } from "../kit/widgets";
import { pageFirstUse } from "../shared/firstUse";
import { matchShellShortcut } from "../shared/shortcuts";
import { setToastNavigator } from "../shared/toasts";
import type { ViewKey } from "../shared/views";
import { Discover } from "../views/discover/Discover";
import { Frame } from "./Frame";
import { lazyNamed } from "./lazyNamed";
import { Sidebar } from "./Sidebar";
import { afterNextDraw } from "./startup";

// The first view is part of the page's script; the other views, the command menu and the add-job sheet
// are loaded when first shown, so the first paint waits for none of them.
const Pipeline = lazyNamed(() => import("../views/pipeline/Pipeline"), "Pipeline");
const Documents = lazyNamed(() => import("../views/documents/Documents"), "Documents");
const Companies = lazyNamed(() => import("../views/companies/Companies"), "Companies");
const ProfileView = lazyNamed(() => import("../views/profile/Profile"), "ProfileView");
const Settings = lazyNamed(() => import("../views/settings/Settings"), "Settings");
const CommandMenu = lazyNamed(() => import("./CommandMenu"), "CommandMenu");
const AddJobSheet = lazyNamed(() => import("./AddJobSheet"), "AddJobSheet");

export interface DocumentTarget {
  jobId: number | null;
  kind: "resume" | "letter";
}

/** A view on the page: the one shown, or one that fades out. */
interface Showing {
  view: ViewKey;
  /** Counts the changes of view: a view shown again while it still fades out mounts anew. */
  showing: number;
}

export function App() {
  // The view shown, and the views that fade out, each until its fade has ended.
  const [{ view, showing, leaving }, setShown] = useState<Showing & { leaving: Showing[] }>({
    view: "discover",
    showing: 0,
    leaving: [],
  });
  const [menuOpen, setMenuOpen] = useState(false);
  const [sheetOpen, setSheetOpen] = useState(false);
  const [focusJob, setFocusJob] = useState<number | null>(null);
  const [documentTarget, setDocumentTarget] = useState<DocumentTarget>({ jobId: null, kind: "resume" });
  // The menu and the sheet stay mounted once opened, so they can animate out when closed.
  const [menuSeen, setMenuSeen] = useState(false);
  const [sheetSeen, setSheetSeen] = useState(false);
  useEffect(() => {
    if (menuOpen) setMenuSeen(true);
  }, [menuOpen]);
  useEffect(() => {
    if (sheetOpen) setSheetSeen(true);
  }, [sheetOpen]);

  const goTo = useCallback((next: ViewKey) => {
    // A timing mark for the harness: how long a view takes to show its data after navigation.
    performance.mark(`kestrune:navigate:${next}`);
    // A change of view is a use of the page, whatever asked for it.
    pageFirstUse().mark();
    setShown((current) =>
      current.view === next
        ? current
        : { view: next, showing: current.showing + 1, leaving: [...current.leaving, { view: current.view, showing: current.showing }] },
    );
  }, []);
  const faded = useCallback((gone: number) => {
    setShown((current) => ({ ...current, leaving: current.leaving.filter((left) => left.showing !== gone) }));
  }, []);

  // The first render is committed: from here the interface answers, and it is drawn with the next
  // rendering update (the start-up benchmark's marks).
  useLayoutEffect(() => {
    performance.mark("kestrune:first-render");
    afterNextDraw(() => performance.mark("kestrune:interface-drawn"));
  }, []);
  // Error toasts offer the view that fixes what failed.
  useEffect(() => {
    setToastNavigator(goTo);
    return () => setToastNavigator(undefined);
  }, [goTo]);
  const openJob = useCallback(
    (id: number) => {
      setFocusJob(id);
      goTo("discover");
    },
    [goTo],
  );
  const openDocuments = useCallback(
    (jobId: number | null, kind: "resume" | "letter") => {
      setDocumentTarget({ jobId, kind });
      goTo("documents");
    },
    [goTo],
  );

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const shortcut = matchShellShortcut(event);
      if (!shortcut) return;
      event.preventDefault();
      event.stopPropagation();
      const action = shortcut.action;
      if (action.type === "toggle-menu") setMenuOpen((open) => !open);
      else if (action.type === "add-job") {
        setMenuOpen(false);
        setSheetOpen(true);
      } else goTo(action.view);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [goTo]);

  const content = (shown: ViewKey) => {
    if (shown === "discover")
      return (
        <Discover
          focusJob={focusJob}
          onFocusHandled={() => setFocusJob(null)}
          onNavigate={goTo}
          onOpenDocuments={openDocuments}
        />
      );
    if (shown === "pipeline") return <Pipeline onOpenJob={openJob} />;
    if (shown === "companies") return <Companies />;
    if (shown === "profile") return <ProfileView onNavigate={goTo} />;
    if (shown === "settings") return <Settings />;
    return <Documents target={documentTarget} onNavigate={goTo} />;
  };

  return (
    <Frame
      sidebar={
        <Sidebar
          view={view}
          onNavigate={goTo}
          onSearch={() => setMenuOpen(true)}
          onAddJob={() => setSheetOpen(true)}
        />
      }
      overlays={
        <>
          {(menuOpen || menuSeen) && (
            <Suspense fallback={null}>
              <CommandMenu
                open={menuOpen}
                onClose={() => setMenuOpen(false)}
                onOpenJob={openJob}
                onNavigate={goTo}
                onAddJob={() => setSheetOpen(true)}
              />
            </Suspense>
          )}
          {(sheetOpen || sheetSeen) && (
            <Suspense fallback={null}>
              <AddJobSheet open={sheetOpen} onClose={() => setSheetOpen(false)} onOpenJob={openJob} />
            </Suspense>
          )}
        </>
      }
    >
      {/* The old view fades out before the new one fades in. The new one is mounted at once, unseen,
          so it reads its data and draws while the old one fades; the old one no longer takes the
          pointer, and leaves the page once it has faded. The first view shows without a fade. The views
          are one list, so the one shown keeps its elements as it starts to fade out. */}
      {[...leaving, { view, showing }].map((shown) => {
        const fading = shown.showing !== showing;
        return (
          <div
            key={shown.showing}
            data-view-root={shown.view}
            className={cx("absolute inset-0 flex flex-col", fading ? "view-leave" : shown.showing > 0 && "view-enter")}
            onAnimationEnd={(event) => fading && event.target === event.currentTarget && faded(shown.showing)}
          >
            <Suspense fallback={null}>{content(shown.view)}</Suspense>
          </div>
        );
      })}
    </Frame>
  );
}
