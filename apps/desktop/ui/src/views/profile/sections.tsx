// The sections of the profile form, each editing its part of the draft.
import type { Experience } from "../../api/types";
import { Plus, Trash2 } from "../../kit/icons";
import { Button, Field, IconButton, Panel, TextArea, TextInput } from "../../kit/widgets";
import { emptyRole, type Preferences, type ProfileDraft } from "./draft";
import { FormSection, LanguagesField, ListField, SalaryField, SwitchRow } from "./fields";

interface SectionProps {
  draft: ProfileDraft;
  /** Changes some fields of the draft. */
  set: (patch: Partial<ProfileDraft>) => void;
}

export function AboutSection({ draft, set }: SectionProps) {
  return (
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
  );
}

export function ExperienceSection({ draft, set }: SectionProps) {
  const setRole = (index: number, patch: Partial<Experience>) =>
    set({ experience: draft.experience.map((role, at) => (at === index ? { ...role, ...patch } : role)) });
  return (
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
  );
}

export function PreferencesSection({
  prefs,
  setPrefs,
}: {
  prefs: Preferences;
  /** Changes some of the preferences. */
  setPrefs: (patch: Partial<Preferences>) => void;
}) {
  return (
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
  );
}
