// The live preview of an editor: renders the latest input through a PreviewScheduler and keeps the last
// good pages and findings when a render fails.
import { useEffect, useRef, useState } from "react";

import { errorText } from "../../api/errors";
import { PreviewScheduler } from "./logic";

export interface PreviewState<R> {
  result: R | null;
  error: string | null;
}

/** `input` is null until the document exists; a new input value (by identity) schedules a render. */
export function usePreview<I, R>(input: I | null, render: (input: I) => Promise<R>): PreviewState<R> {
  const [state, setState] = useState<PreviewState<R>>({ result: null, error: null });
  const renderRef = useRef(render);
  renderRef.current = render;
  const scheduler = useRef<PreviewScheduler<I, R> | null>(null);
  if (scheduler.current === null) {
    scheduler.current = new PreviewScheduler<I, R>(
      (value) => {
        performance.mark("kestrune:render");
        return renderRef.current(value);
      },
      (result) => {
        performance.mark("kestrune:preview");
        setState({ result, error: null });
      },
      (error) => setState((old) => ({ result: old.result, error: errorText(error) })),
    );
  }
  useEffect(() => {
    if (input !== null) scheduler.current?.change(input);
  }, [input]);
  useEffect(() => () => scheduler.current?.dispose(), []);
  return state;
}
