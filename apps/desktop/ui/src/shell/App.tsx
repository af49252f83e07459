// The root: the current view, the command menu, the add-job sheet and the cross-view operations.
import { AnimatePresence, m } from "motion/react";
import { Suspense, useCallback, useEffect, useLayoutEffect, useState } from "react";

import { pageFirstUse } from "../shared/firstUse";
import { matchShellShortcut } from "../shared/shortcuts";
import { setToastNavigator } from "../shared/toasts";
import type { ViewKey } from "../shared/views";
import { Discover } from "../views/discover/Discover";
import { PlaceholderView } from "../views/placeholder/PlaceholderView";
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

/** How long the old view takes to fade out, and then the new one to fade in. */
const VIEW_FADE_S = 0.12;

export function App() {
  // Each change of view is a new showing: a view shown again while it still fades out mounts anew.
  const [{ view, showing }, setShown] = useState<{ view: ViewKey; showing: number }>({ view: "discover", showing: 0 });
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
    // A change of view is a use, whatever asked for it: the new view fades in once the animation
    // features are in.
    pageFirstUse().mark();
    setShown((current) => (current.view === next ? current : { view: next, showing: current.showing + 1 }));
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

  let content;
  if (view === "discover")
    content = (
      <Discover
        focusJob={focusJob}
        onFocusHandled={() => setFocusJob(null)}
        onNavigate={goTo}
        onOpenDocuments={openDocuments}
      />
    );
  else if (view === "pipeline") content = <Pipeline onOpenJob={openJob} />;
  else if (view === "companies") content = <Companies />;
  else if (view === "profile") content = <ProfileView />;
  else if (view === "settings") content = <Settings />;
  else if (view === "documents") content = <Documents target={documentTarget} />;
  else content = <PlaceholderView view={view} />;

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
          pointer. */}
      <AnimatePresence initial={false}>
        <m.div
          key={showing}
          data-view-root={view}
          className="absolute inset-0 flex flex-col"
          initial={{ opacity: 0 }}
          animate={{ opacity: 1, transition: { duration: VIEW_FADE_S, delay: VIEW_FADE_S } }}
          exit={{ opacity: 0, pointerEvents: "none", transition: { duration: VIEW_FADE_S } }}
        >
          <Suspense fallback={null}>{content}</Suspense>
        </m.div>
      </AnimatePresence>
    </Frame>
  );
}
