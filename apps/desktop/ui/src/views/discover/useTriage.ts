// Discover's selection and triage: which job is selected as the list changes under it, saving or
// skipping it, and the window-wide keys that move the selection and triage the selected job.
import { useMutation } from "@tanstack/react-query";
import { useCallback, useEffect, useRef, useState } from "react";

import type { Status } from "../../api/types";
import { writes } from "../../api/writes";
import { isModalOpen } from "../../kit/modal";
import { matchDiscoverKey } from "../../shared/shortcuts";
import { followSelection, moveSelection, selectionAfterTriage, shownIds } from "./triage";

/** The list as Discover shows it. */
export interface ShownList {
  ids: number[];
  /** Whether the list is the one fetched for the current tab and filter, not the one kept meanwhile. */
  settled: boolean;
  /** When the list was last fetched. */
  dataUpdatedAt: number;
  /** The current tab and filter, as one text. */
  filterKey: string;
  /** A job opened from elsewhere that is about to be selected, if any. */
  focusJob: number | null;
}

export function useTriage({ ids, settled, dataUpdatedAt, filterKey, focusJob }: ShownList) {
  const moving = useMutation(writes.setStatus);
  const [selected, setSelected] = useState<number | null>(null);
  // The job opened from elsewhere stays selected though the list may not show it (it can lie beyond
  // the list's limit), until the list or the selection changes.
  const [pinned, setPinned] = useState<number | null>(null);
  // After a triage that leaves nothing to select, the list still holds the triaged job until it is
  // fetched again; the first job is picked only from a list newer than the triage.
  const holdUntil = useRef(0);

  // The selection follows the list shown: a job a new filter hides is no longer selected, so neither the
  // detail pane nor the triage keys act on a job the user cannot see in the list. The filter the
  // selection last followed tells a new filter from a list fetched again under the same one.
  const followed = useRef(filterKey);
  useEffect(() => {
    // A job opened from elsewhere is being selected in this same commit: the list in this closure is
    // still the tab it replaces, and following it would select that list's first job instead.
    if (!settled || focusJob !== null) return;
    const filterChanged = followed.current !== filterKey;
    followed.current = filterKey;
    const next = followSelection(ids, selected, pinned, dataUpdatedAt <= holdUntil.current, filterChanged);
    if (next !== selected) setSelected(next);
  }, [settled, focusJob, ids, selected, pinned, dataUpdatedAt, filterKey]);

  const select = (id: number | null) => {
    setSelected(id);
    if (id !== pinned) setPinned(null);
  };

  const triage = useCallback(
    async (status: Status) => {
      if (selected === null) return;
      // A move that failed leaves the selection where it is; the mutation cache shows its failure.
      const moved = await moving.mutateAsync({ id: selected, status }).then(
        () => true,
        () => false,
      );
      if (!moved) return;
      const next = selectionAfterTriage(shownIds(ids, selected), selected);
      if (next === null) holdUntil.current = Date.now();
      setSelected(next);
      setPinned(null);
    },
    [selected, ids, moving.mutateAsync],
  );

  // The triage keys work on the whole window, but not while typing nor while a menu or sheet is open.
  // They act on the job the detail shows, which the list shows too: in its place, or above the list's
  // own rows when the list does not hold it.
  const state = useRef({ ids, selected, triage, select });
  state.current = { ids, selected, triage, select };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const action = matchDiscoverKey(event, event.target as HTMLElement | null);
      if (!action || isModalOpen()) return;
      const { ids: listed, selected: at, triage: run, select: choose } = state.current;
      if (action === "down" || action === "up") {
        event.preventDefault();
        const next = moveSelection(shownIds(listed, at), at, action === "down" ? 1 : -1);
        if (next !== null) choose(next);
      } else if (at !== null) {
        void run(action === "save" ? "saved" : "skip");
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  return {
    selected,
    select,
    triage,
    /** Selects a job opened from elsewhere, kept selected though the list may not show it. */
    focus: (id: number) => {
      setSelected(id);
      setPinned(id);
    },
    /** Forgets the selection, for another tab. */
    clear: () => {
      setSelected(null);
      setPinned(null);
    },
    /** Lets go of a job opened from elsewhere, for another filter. */
    unpin: () => setPinned(null),
  };
}
