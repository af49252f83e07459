// The way out of a wait that may have no end (shared/stoppable): shown beside the busy control while
// the wait runs.
import { Button } from "../kit/widgets";

export function StopWaiting({ waiting, onStop, size = "md" }: { waiting: boolean; onStop: () => void; size?: "md" | "sm" }) {
  if (!waiting) return null;
  return (
    <Button size={size} variant="plain" onClick={onStop} data-stop-waiting="">
      Stop waiting
    </Button>
  );
}
