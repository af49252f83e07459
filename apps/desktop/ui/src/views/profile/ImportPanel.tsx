// Reading a resume into the profile: from a file chosen in the open dialog or from pasted text. What the
// AI reads becomes a draft the user checks before saving.
import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { toast } from "sonner";

import { queries } from "../../api/queries";
import { openDialog } from "../../api/transport";
import type { Profile } from "../../api/types";
import { writes } from "../../api/writes";
import { FileUp } from "../../kit/icons";
import { Button, Panel, TextArea } from "../../kit/widgets";
import { showError } from "../../shared/toasts";
import { canReadPaste, RESUME_FILTERS } from "./draft";
import { useStoppable } from "../../shared/stoppable";
import { StopWaiting } from "../../shared/StopWaiting";

export function ImportPanel({
  hasExperience,
  onImported,
  onConnectAi,
}: {
  /** Whether the profile has roles already, so a resume read now updates it. */
  hasExperience: boolean;
  onImported: (profile: Profile) => void;
  /** Opens the settings where an AI model is connected. */
  onConnectAi: () => void;
}) {
  // Reading a resume is an AI call: without a model connected the panel says so and leads to Settings,
  // rather than letting the import fail. The settings are asked for again each time the panel is shown,
  // since another window on the same data folder may have connected a model since they were read.
  const ai = useQuery({ ...queries.aiSettings(), refetchOnMount: "always" }).data;
  const needsModel = ai !== undefined && !ai.config;
  const [pasteOpen, setPasteOpen] = useState(false);
  const [pasteText, setPasteText] = useState("");
  const reading = useStoppable({
    ...writes.importResume,
    onSuccess: (profile) => {
      onImported(profile);
      setPasteOpen(false);
      toast.success("Resume read", { description: "Check every field below, then save." });
    },
  });

  const chooseFile = async () => {
    let path: string | null;
    try {
      path = await openDialog({ multiple: false, filters: RESUME_FILTERS });
    } catch (error) {
      showError(error);
      return;
    }
    if (path) reading.mutate({ path });
  };

  return (
    <>
      <Panel className="flex items-center gap-4 p-4" data-import-panel="">
        <div className="flex size-10 shrink-0 items-center justify-center rounded-control bg-accent/12 text-accent-ink">
          <FileUp aria-hidden size={20} />
        </div>
        <div className="flex min-w-0 flex-1 flex-col gap-0.5">
          <span className="text-callout font-semibold text-ink">
            {hasExperience ? "Update from a newer resume" : "Start from your resume"}
          </span>
          <span className="text-caption text-ink-2">
            Kestrune copies facts as written and adds nothing. You review everything before it's saved.
          </span>
          {needsModel && (
            <span className="text-caption font-medium text-amber-ink" data-import-needs-ai="">
              Reading a resume needs an AI model. Connect one in Settings first, or fill in the fields below by hand.
            </span>
          )}
        </div>
        {needsModel ? (
          <Button variant="primary" onClick={onConnectAi} data-connect-ai="">
            Connect an AI model
          </Button>
        ) : (
          <>
            <StopWaiting waiting={reading.isPending} onStop={reading.stop} />
            <Button variant="plain" onClick={() => setPasteOpen((open) => !open)} data-paste-toggle="">
              Paste text
            </Button>
            <Button variant="primary" busy={reading.isPending} onClick={() => void chooseFile()} data-choose-file="">
              Choose file
            </Button>
          </>
        )}
      </Panel>
      {pasteOpen && !needsModel && (
        <div className="flex flex-col gap-2" data-paste-area="">
          <TextArea
            rows={8}
            value={pasteText}
            onChange={(event) => setPasteText(event.target.value)}
            placeholder="Paste your resume text"
            aria-label="Paste your resume text"
          />
          <Button
            className="self-end"
            variant="primary"
            busy={reading.isPending}
            disabled={!canReadPaste(pasteText)}
            onClick={() => reading.mutate({ text: pasteText })}
            data-read-resume=""
          >
            Read resume
          </Button>
        </div>
      )}
    </>
  );
}
