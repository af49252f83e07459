// Discover's scan: checking every followed company's board for new jobs, with its progress as the back
// end reports it, and the toast that sums it up.
import { useMutation } from "@tanstack/react-query";
import { useEffect, useState } from "react";

import { listen } from "../../api/transport";
import type { ScanProgress } from "../../api/types";
import { writes } from "../../api/writes";
import { scanToast } from "../../shared/scanText";
import { showScanToast } from "../../shared/toasts";

/** Whether a scan runs, how far it has come, and `scan`, which starts one unless one runs already. */
export function useScan() {
  const [progress, setProgress] = useState<ScanProgress | null>(null);

  // Progress of a scan arrives as events while this view is shown.
  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let dropped = false;
    listen<ScanProgress>("scan://progress", (payload) => setProgress(payload)).then(
      (stop) => (dropped ? stop() : (unlisten = stop)),
      () => {},
    );
    return () => {
      dropped = true;
      unlisten?.();
    };
  }, []);

  const scanning = useMutation({
    ...writes.scanAll,
    onMutate: () => {
      setProgress(null);
      return {};
    },
    onSuccess: (summary) => showScanToast(scanToast(summary)),
    onSettled: () => setProgress(null),
  });
  const scan = () => {
    if (!scanning.isPending) scanning.mutate();
  };
  return { scanning: scanning.isPending, progress, scan };
}
