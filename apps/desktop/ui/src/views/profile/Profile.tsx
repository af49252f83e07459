// Profile: the facts every score, resume and letter is built from. Nothing is stored until saved.
import { useMutation, useQuery } from "@tanstack/react-query";
import { useMemo, useState, type ReactNode } from "react";
import { toast } from "sonner";

import { queries } from "../../api/queries";
import { writes } from "../../api/writes";
import { Button } from "../../kit/widgets";
import type { ViewKey } from "../../shared/views";
import { isDirty, toDraft, type Preferences, type ProfileDraft } from "./draft";
import { ImportPanel } from "./ImportPanel";
import { AboutSection, ExperienceSection, PreferencesSection } from "./sections";

export function ProfileView({ onNavigate }: { onNavigate: (view: ViewKey) => void }) {
  const stored = useQuery(queries.profile());
  // The draft is the stored profile until the user changes it; from then on a later refetch (after a
  // save) leaves it as the user sees it.
  const [edited, setDraft] = useState<ProfileDraft | null>(null);
  const initial = useMemo(() => (stored.data ? toDraft(stored.data) : null), [stored.data]);
  const draft = edited ?? initial;
  const [banner, setBanner] = useState(false);
  const saving = useMutation({
    ...writes.saveProfile,
    onSuccess: () => {
      setBanner(false);
      toast.success("Profile saved");
    },
  });

  if (!draft) return <ProfileHeader />;
  const dirty = isDirty(draft, stored.data);
  const set = (patch: Partial<ProfileDraft>) => setDraft({ ...draft, ...patch });
  const setPrefs = (patch: Partial<Preferences>) => setDraft({ ...draft, preferences: { ...draft.preferences, ...patch } });

  return (
    <div className="flex h-full flex-col" data-profile="">
      <ProfileHeader>
        {dirty && (
          <Button
            variant="plain"
            onClick={() => {
              setDraft(null);
              setBanner(false);
            }}
          >
            Discard changes
          </Button>
        )}
        <Button variant="primary" disabled={!dirty} busy={saving.isPending} onClick={() => saving.mutate(draft)} data-save-profile="">
          Save profile
        </Button>
      </ProfileHeader>
      <div className="min-h-0 flex-1 overflow-y-auto">
        <div className="mx-auto flex w-full max-w-[820px] flex-col gap-6 px-5 py-5">
          <ImportPanel
            // Whether there is a resume to update is a matter of what is stored: the draft of a first
            // import already has experience, but nothing has been saved yet.
            hasExperience={(stored.data?.experience.length ?? 0) > 0}
            onImported={(profile) => {
              setDraft(toDraft(profile));
              setBanner(true);
            }}
            onConnectAi={() => onNavigate("settings")}
          />
          {banner && (
            <div className="rounded-panel bg-accent/10 px-4 py-2.5 text-callout text-ink" data-draft-banner="">
              This is a draft from your resume. Correct anything that's wrong, then save.
            </div>
          )}
          <AboutSection draft={draft} set={set} />
          <ExperienceSection draft={draft} set={set} />
          <PreferencesSection prefs={draft.preferences} setPrefs={setPrefs} />
        </div>
      </div>
    </div>
  );
}

function ProfileHeader({ children }: { children?: ReactNode }) {
  return (
    <header data-kestrune-drag-region="" className="flex h-[52px] shrink-0 items-center gap-2 border-b-[0.5px] border-hairline px-5">
      <h1 className="pointer-events-none text-headline font-semibold text-ink">Profile</h1>
      <div data-kestrune-drag-region="" className="h-full flex-1" />
      {children}
    </header>
  );
}
