// Profile: the facts every score, resume and letter is built from. Nothing is stored until saved.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { FileUp, Plus, Trash2 } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { toast } from "sonner";

import { api } from "../../api/commands";
import { keys, queries } from "../../api/queries";
import { openDialog } from "../../api/transport";
import type { Experience } from "../../api/types";
import { Button, Field, IconButton, Panel, Switch, TextArea, TextInput } from "../../kit/widgets";
import { showError } from "../../shared/toasts";
import {
  canReadPaste,
  emptyRole,
  isDirty,
  joinList,
  languagesText,
  parseLanguages,
  parseSalary,
  RESUME_FILTERS,
  splitList,
  toDraft,
  type ListMode,
  type Preferences,
  type ProfileDraft,
} from "./draft";

export function ProfileView() {
  const client = useQueryClient();
  const stored = useQuery(queries.profile());
  const [draft, setDraft] = useState<ProfileDraft | null>(null);
  const [importing, setImporting] = useState(false);
  const [pasteOpen, setPasteOpen] = useState(false);
  const [pasteText, setPasteText] = useState("");
  const [banner, setBanner] = useState(false);
  const [saving, setSaving] = useState(false);

  // The draft is made once per visit; a later refetch (after a save) leaves it as the user sees it.
  useEffect(() => {
    if (draft === null && stored.data) setDraft(toDraft(stored.data));
  }, [draft, stored.data]);

  if (!draft) return <ProfileHeader />;
  const dirty = isDirty(draft, stored.data);
  const set = (patch: Partial<ProfileDraft>) => setDraft({ ...draft, ...patch });
  const setPrefs = (patch: Partial<Preferences>) => setDraft({ ...draft, preferences: { ...draft.preferences, ...patch } });
  const setRole = (index: number, patch: Partial<Experience>) =>
    set({ experience: draft.experience.map((role, at) => (at === index ? { ...role, ...patch } : role)) });

  const save = async () => {
    setSaving(true);
    try {
      await api.saveProfile(draft);
      await client.invalidateQueries({ queryKey: keys.profile() });
      setBanner(false);
      toast.success("Profile saved");
    } catch (error) {
      showError(error);
    } finally {
      setSaving(false);
    }
  };

  const runImport = async (source: { path: string } | { text: string }) => {
    setImporting(true);
    try {
      const profile = await api.importResume(source);
      setDraft(toDraft(profile));
      setBanner(true);
      setPasteOpen(false);
      toast.success("Resume read", { description: "Check every field below, then save." });
    } catch (error) {
      showError(error);
    } finally {
      setImporting(false);
    }
  };

  const chooseFile = async () => {
    let path: string | null;
    try {
      path = await openDialog({ multiple: false, filters: RESUME_FILTERS });
    } catch (error) {
      showError(error);
      return;
    }
    if (path) await runImport({ path });
  };

  const prefs = draft.preferences;
  return (
    <div className="flex h-full flex-col" data-profile="">
      <ProfileHeader>
        {dirty && (
          <Button
            variant="plain"
            onClick={() => {
              if (stored.data) setDraft(toDraft(stored.data));
              setBanner(false);
            }}
          >
            Discard changes
          </Button>
        )}
        <Button variant="primary" disabled={!dirty} busy={saving} onClick={() => void save()} data-save-profile="">
          Save profile
        </Button>
      </ProfileHeader>
      <div className="min-h-0 flex-1 overflow-y-auto">
        <div className="flex max-w-[820px] flex-col gap-6 px-5 py-5">
          <Panel className="flex items-center gap-4 p-4" data-import-panel="">
            <div className="flex size-10 shrink-0 items-center justify-center rounded-control bg-accent/12 text-accent-ink">
              <FileUp aria-hidden size={20} />
            </div>
            <div className="flex min-w-0 flex-1 flex-col gap-0.5">
              <span className="text-callout font-semibold text-ink">
                {/* Whether there is a resume to update is a matter of what is stored: the draft of a
                    first import already has experience, but nothing has been saved yet. */}
                {(stored.data?.experience.length ?? 0) > 0 ? "Update from a newer resume" : "Start from your resume"}
              </span>
              <span className="text-caption text-ink-2">
                Kestrune copies facts as written and adds nothing. You review everything before it's saved.
              </span>
            </div>
            <Button variant="plain" onClick={() => setPasteOpen((open) => !open)} data-paste-toggle="">
              Paste text
            </Button>
            <Button variant="primary" busy={importing} onClick={() => void chooseFile()} data-choose-file="">
              Choose file
            </Button>
          </Panel>
          {pasteOpen && (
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
                busy={importing}
                disabled={!canReadPaste(pasteText)}
                onClick={() => void runImport({ text: pasteText })}
                data-read-resume=""
              >
                Read resume
              </Button>
            </div>
          )}
          {banner && (
            <div className="rounded-panel bg-accent/10 px-4 py-2.5 text-callout text-ink" data-draft-banner="">
              This is a draft from your resume. Correct anything that's wrong, then save.
            </div>
          )}

          <FormSection title="About you">
            <div className="grid grid-cols-2 gap-3">
              <Field label="Name">
                <TextInput value={draft.name} onChange={(event) => set({ name: event.target.value })} data-field="name" />
              </Field>
              <Field label="Email">
                <TextInput type="email" value={draft.email} onChange={(event) => set({ email: event.target.value })} data-field="email" />
              </Field>
              <Field label="Headline">
                <TextInput
                  value={draft.headline}
                  onChange={(event) => set({ headline: event.target.value })}
                  placeholder="Senior backend engineer"
                  data-field="headline"
                />
              </Field>
              <Field label="Location">
                <TextInput
                  value={draft.location}
                  onChange={(event) => set({ location: event.target.value })}
                  placeholder="Bengaluru, India"
                  data-field="location"
                />
              </Field>
              <Field label="Summary" className="col-span-2">
                <TextArea value={draft.summary} onChange={(event) => set({ summary: event.target.value })} data-field="summary" />
              </Field>
              <ListField
                className="col-span-2"
                label="Skills"
                hint="Separate with commas"
                items={draft.skills}
                onChange={(skills) => set({ skills })}
                mode="comma"
                name="skills"
              />
              <LanguagesField
                languages={draft.languages}
                onChange={(languages) => set({ languages })}
              />
            </div>
          </FormSection>

          <FormSection title="Experience">
            {draft.experience.map((role, index) => (
              <Panel key={index} className="flex flex-col gap-3 p-4" data-role={index}>
                <div className="flex items-end gap-3">
                  <Field label="Title" className="min-w-0 flex-1">
                    <TextInput value={role.title} onChange={(event) => setRole(index, { title: event.target.value })} />
                  </Field>
                  <Field label="Company" className="min-w-0 flex-1">
                    <TextInput value={role.company} onChange={(event) => setRole(index, { company: event.target.value })} />
                  </Field>
                  <Field label="Start" className="w-[100px] shrink-0">
                    <TextInput value={role.start} placeholder="2021-03" onChange={(event) => setRole(index, { start: event.target.value })} />
                  </Field>
                  <Field label="End" className="w-[100px] shrink-0">
                    <TextInput value={role.end} placeholder="Present" onChange={(event) => setRole(index, { end: event.target.value })} />
                  </Field>
                  <IconButton
                    label="Remove role"
                    className="mb-0.5"
                    onClick={() => set({ experience: draft.experience.filter((_, at) => at !== index) })}
                  >
                    <Trash2 aria-hidden size={15} />
                  </IconButton>
                </div>
                <ListField
                  label="What you did"
                  hint="One achievement per line. Numbers you write here are the only numbers Kestrune will ever use."
                  items={role.highlights}
                  onChange={(highlights) => setRole(index, { highlights })}
                  mode="lines"
                  rows={4}
                />
              </Panel>
            ))}
            <Button
              className="self-start"
              icon={<Plus aria-hidden size={14} />}
              onClick={() => set({ experience: [...draft.experience, emptyRole()] })}
            >
              Add role
            </Button>
          </FormSection>

          <FormSection
            title="What you're looking for"
            text="Used for the eligibility, language and location checks, and for career fit."
          >
            <div className="grid grid-cols-2 gap-3">
              <ListField label="Target roles" items={prefs.target_roles} onChange={(target_roles) => setPrefs({ target_roles })} mode="comma" />
              <ListField label="Locations" items={prefs.locations} onChange={(locations) => setPrefs({ locations })} mode="comma" />
              <Field
                label="Work authorization"
                hint="Citizenships and permits, for example: Indian citizen, UK Skilled Worker visa"
              >
                <TextInput
                  value={prefs.work_authorization}
                  onChange={(event) => setPrefs({ work_authorization: event.target.value })}
                />
              </Field>
              <div className="flex items-start gap-3">
                <SalaryField value={prefs.salary_floor} onChange={(salary_floor) => setPrefs({ salary_floor })} />
                <Field label="Currency" className="w-[90px] shrink-0">
                  <TextInput
                    value={prefs.salary_currency}
                    placeholder="USD"
                    onChange={(event) => setPrefs({ salary_currency: event.target.value.toUpperCase() })}
                    data-field="currency"
                  />
                </Field>
              </div>
              <div className="col-span-2 flex flex-wrap gap-6 py-1">
                <SwitchRow label="Open to remote" checked={prefs.remote_ok} onChange={(remote_ok) => setPrefs({ remote_ok })} />
                <SwitchRow
                  label="Open to relocating"
                  checked={prefs.relocation_ok}
                  onChange={(relocation_ok) => setPrefs({ relocation_ok })}
                />
                <SwitchRow
                  label="Need visa sponsorship"
                  checked={prefs.needs_sponsorship}
                  onChange={(needs_sponsorship) => setPrefs({ needs_sponsorship })}
                />
              </div>
              <ListField label="Career goals" hint="One per line" items={prefs.career_goals} onChange={(career_goals) => setPrefs({ career_goals })} mode="lines" />
              <ListField label="Deal-breakers" hint="One per line" items={prefs.deal_breakers} onChange={(deal_breakers) => setPrefs({ deal_breakers })} mode="lines" />
              <ListField label="Work that energizes you" items={prefs.energizing} onChange={(energizing) => setPrefs({ energizing })} mode="lines" />
              <ListField label="Work that drains you" items={prefs.draining} onChange={(draining) => setPrefs({ draining })} mode="lines" />
            </div>
          </FormSection>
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

function FormSection({ title, text, children }: { title: string; text?: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-3">
      <div className="flex flex-col gap-1">
        <h2 className="text-body font-semibold text-ink">{title}</h2>
        {text && <p className="text-callout text-ink-2">{text}</p>}
      </div>
      {children}
    </section>
  );
}

function SwitchRow({ label, checked, onChange }: { label: string; checked: boolean; onChange: (value: boolean) => void }) {
  return (
    <span className="flex items-center gap-2 text-callout text-ink">
      <Switch checked={checked} onChange={onChange} label={label} />
      {label}
    </span>
  );
}

/**
 * A list of texts edited as one text: comma mode joins with ", " in an input, lines mode puts one
 * item per line in a text area. The text is split back when the field loses focus, and rebuilt
 * whenever the list or the mode changes.
 */
function ListField({
  label,
  hint,
  items,
  onChange,
  mode,
  rows = 3,
  className,
  name,
}: {
  label: string;
  hint?: string;
  items: string[];
  onChange: (items: string[]) => void;
  mode: ListMode;
  rows?: number;
  className?: string;
  name?: string;
}) {
  const joined = joinList(items, mode);
  const [text, setText] = useState(joined);
  useEffect(() => setText(joined), [joined]);
  const commit = () => onChange(splitList(text, mode));
  return (
    <Field label={label} hint={hint} className={className}>
      {mode === "comma" ? (
        <TextInput value={text} onChange={(event) => setText(event.target.value)} onBlur={commit} data-field={name} />
      ) : (
        <TextArea
          rows={rows}
          style={{ minHeight: 0 }}
          value={text}
          onChange={(event) => setText(event.target.value)}
          onBlur={commit}
          data-field={name}
        />
      )}
    </Field>
  );
}

function LanguagesField({
  languages,
  onChange,
}: {
  languages: ProfileDraft["languages"];
  onChange: (languages: ProfileDraft["languages"]) => void;
}) {
  const names = languages.map((language) => language.name).join("\n");
  const [text, setText] = useState(() => languagesText(languages));
  // Rebuilt from the draft only when the names change, so a level being typed is not overwritten.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(() => setText(languagesText(languages)), [names]);
  return (
    <Field label="Languages" hint="One per line, with your level, for example: English, C1" className="col-span-2">
      {/* Two rows at least, and a row for every language beyond them, so each is shown whole. */}
      <TextArea
        rows={Math.max(2, text.split("\n").length)}
        style={{ minHeight: 0 }}
        value={text}
        onChange={(event) => setText(event.target.value)}
        onBlur={() => onChange(parseLanguages(text))}
        data-field="languages"
      />
    </Field>
  );
}

function SalaryField({ value, onChange }: { value: number | null; onChange: (value: number | null) => void }) {
  const [text, setText] = useState(value === null ? "" : String(value));
  useEffect(() => {
    setText((shown) => (parseSalary(shown) === value ? shown : value === null ? "" : String(value)));
  }, [value]);
  return (
    <Field label="Minimum salary" className="min-w-0 flex-1">
      <TextInput
        type="number"
        inputMode="numeric"
        value={text}
        onChange={(event) => {
          setText(event.target.value);
          onChange(parseSalary(event.target.value));
        }}
        data-field="salary"
      />
    </Field>
  );
}
