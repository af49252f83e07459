// The profile form's own fields: a titled section, a labelled switch, and the fields that edit a list,
// the languages or the salary floor as text and write the value back.
import { useEffect, useState, type ReactNode } from "react";

import { Field, Switch, TextArea, TextInput } from "../../kit/widgets";
import { joinList, languagesText, parseLanguages, parseSalary, splitList, type ListMode, type ProfileDraft } from "./draft";

export function FormSection({ title, text, children }: { title: string; text?: string; children: ReactNode }) {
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

export function SwitchRow({ label, checked, onChange }: { label: string; checked: boolean; onChange: (value: boolean) => void }) {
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
export function ListField({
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

export function LanguagesField({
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

export function SalaryField({ value, onChange }: { value: number | null; onChange: (value: number | null) => void }) {
  // The text as typed is shown while it reads as the form's value ("90000.0" stays as typed); a value
  // set from elsewhere (a draft read from a resume, changes discarded) shows as its own digits. Worked
  // out as the field renders, never put back from an effect: an effect that ran a key late would write
  // an older text over one the user had typed since, and the next key would go after it.
  const [typed, setTyped] = useState(value === null ? "" : String(value));
  const text = parseSalary(typed) === value ? typed : value === null ? "" : String(value);
  return (
    <Field label="Minimum salary" className="min-w-0 flex-1">
      <TextInput
        type="number"
        inputMode="numeric"
        value={text}
        onChange={(event) => {
          setTyped(event.target.value);
          onChange(parseSalary(event.target.value));
        }}
        data-field="salary"
      />
    </Field>
  );
}
