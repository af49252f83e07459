import { useMutation } from "@tanstack/react-query";
import { AnimatePresence, LazyMotion, m, useIsPresent } from "motion/react";
import { useRef, useState } from "react";
import { toast } from "sonner";

import type { ManualJob } from "../api/types";
import { writes } from "../api/writes";
import { useModalLayer } from "../kit/modal";
import { Button, Field, TextArea, TextInput } from "../kit/widgets";
import { isSaveChord } from "../shared/shortcuts";
import { overlayMotionFeatures } from "./overlayMotion";

export function AddJobSheet({
  open,
  onClose,
  onOpenJob,
}: {
  open: boolean;
  onClose: () => void;
  onOpenJob: (id: number) => void;
}) {
  // Each opening mounts a fresh form, so it starts with empty fields.
  return (
    <LazyMotion features={overlayMotionFeatures} strict>
      <AnimatePresence>{open && <Sheet onClose={onClose} onOpenJob={onOpenJob} />}</AnimatePresence>
    </LazyMotion>
  );
}

const EMPTY: ManualJob = { title: "", company: "", location: "", url: "", description: "" };

function Sheet({ onClose, onOpenJob }: { onClose: () => void; onOpenJob: (id: number) => void }) {
  const [job, setJob] = useState<ManualJob>(EMPTY);
  // Mod+Enter can arrive twice before the sheet shows the save as pending; the second is ignored.
  const inFlight = useRef(false);
  const sheet = useRef<HTMLDivElement>(null);
  useModalLayer(sheet, onClose, useIsPresent());
  const ready = job.title.trim() !== "" && job.company.trim() !== "";
  const set = (key: keyof ManualJob) => (event: { target: { value: string } }) =>
    setJob((current) => ({ ...current, [key]: event.target.value }));

  const saving = useMutation({
    ...writes.addJobManual,
    onSuccess: (id) => {
      toast.success("Job saved");
      onClose();
      onOpenJob(id);
    },
    // The failure's toast comes from the mutation cache; the sheet stays open with its fields.
    onError: () => {
      inFlight.current = false;
    },
  });
  const save = () => {
    if (inFlight.current) return;
    inFlight.current = true;
    saving.mutate(job);
  };

  return (
    <m.div
      className="fixed inset-0 z-40"
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      exit={{ opacity: 0 }}
      transition={{ duration: 0.15 }}
      onKeyDown={(event) => {
        if (isSaveChord(event)) {
          event.preventDefault();
          save();
        }
      }}
    >
      <div data-testid="sheet-backdrop" className="absolute inset-0 bg-black/25" onClick={onClose} />
      <m.div
        ref={sheet}
        role="dialog"
        aria-modal="true"
        aria-label="Add a job"
        data-modal-layer=""
        className="absolute left-1/2 top-0 w-[560px] -translate-x-1/2 rounded-b-panel border-[0.5px] border-t-0 border-hairline bg-surface p-6 shadow-2xl"
        initial={{ y: "-100%" }}
        animate={{ y: 0 }}
        exit={{ y: "-100%" }}
        transition={{ type: "spring", stiffness: 380, damping: 36 }}
      >
        <h2 className="text-headline font-semibold text-ink">Add a job</h2>
        <p className="mt-1 text-callout text-ink-2">
          For jobs you find on LinkedIn, through a referral, or anywhere else. Paste the full description so Kestrune
          can score it.
        </p>
        <form
          className="mt-5 grid grid-cols-2 gap-4"
          onSubmit={(event) => event.preventDefault()}
        >
          <Field label="Job title">
            <TextInput name="title" autoFocus value={job.title} onChange={set("title")} placeholder="Senior Product Designer" />
          </Field>
          <Field label="Company">
            <TextInput name="company" value={job.company} onChange={set("company")} placeholder="Acme" />
          </Field>
          <Field label="Location">
            <TextInput name="location" value={job.location} onChange={set("location")} placeholder="Remote, or Berlin" />
          </Field>
          <Field label="Link">
            <TextInput name="url" value={job.url} onChange={set("url")} placeholder="https://…" />
          </Field>
          <Field label="Job description" className="col-span-2">
            <TextArea
              name="description"
              value={job.description}
              onChange={set("description")}
              placeholder="Paste the posting here"
              className="h-40"
            />
          </Field>
          <div className="col-span-2 flex justify-end gap-2">
            <Button variant="plain" onClick={onClose}>
              Cancel
            </Button>
            <Button variant="primary" disabled={!ready} busy={saving.isPending || saving.isSuccess} onClick={save}>
              Save job
            </Button>
          </div>
        </form>
      </m.div>
    </m.div>
  );
}
