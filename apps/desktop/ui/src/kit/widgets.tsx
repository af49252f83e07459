// The plain widgets every view draws with. Each takes extra attributes and a class name merged into
// its own.
import {
  forwardRef,
  useLayoutEffect,
  useRef,
  type ButtonHTMLAttributes,
  type ChangeEventHandler,
  type HTMLAttributes,
  type InputHTMLAttributes,
  type ReactNode,
  type TextareaHTMLAttributes,
} from "react";

import { bandKey } from "./format";
import { Loader2, Search } from "./icons";
import { BAND_COLORS, type Tone } from "./vocab";

export function cx(...classes: (string | false | null | undefined)[]): string {
  return classes.filter(Boolean).join(" ");
}

type ButtonVariant = "primary" | "secondary" | "plain" | "danger";

const BUTTON_VARIANTS: Record<ButtonVariant, string> = {
  primary: "bg-accent-solid text-white shadow-sm hover:brightness-110",
  secondary: "bg-surface text-ink border-[0.5px] border-hairline shadow-xs hover:bg-raised",
  plain: "text-ink-2 hover:bg-fill hover:text-ink",
  danger: "text-coral-ink hover:bg-fill",
};

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: "md" | "sm";
  icon?: ReactNode;
  busy?: boolean;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = "secondary", size = "md", icon, busy = false, disabled, className, children, type, ...rest },
  ref,
) {
  return (
    <button
      ref={ref}
      type={type ?? "button"}
      disabled={disabled || busy}
      aria-busy={busy || undefined}
      className={cx(
        "inline-flex shrink-0 items-center justify-center gap-1.5 rounded-control font-medium whitespace-nowrap",
        "transition-[transform,background-color,filter] duration-150 ease-spring active:scale-[0.97]",
        "disabled:pointer-events-none disabled:opacity-45",
        size === "md" ? "h-8 px-3 text-callout" : "h-[26px] px-2.5 text-caption",
        BUTTON_VARIANTS[variant],
        className,
      )}
      {...rest}
    >
      {busy ? <Loader2 aria-hidden className="spin" size={size === "md" ? 15 : 13} /> : icon}
      {children}
    </button>
  );
});

export interface IconButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  label: string;
}

/** A 28 px square button whose label is both its accessible name and its tooltip. */
export function IconButton({ label, className, children, type, ...rest }: IconButtonProps) {
  return (
    <button
      type={type ?? "button"}
      aria-label={label}
      title={label}
      className={cx(
        "inline-flex size-7 shrink-0 items-center justify-center rounded-control text-ink-2",
        "transition-[transform,background-color] duration-150 ease-spring hover:bg-fill hover:text-ink active:scale-[0.97]",
        "disabled:pointer-events-none disabled:opacity-45",
        className,
      )}
      {...rest}
    >
      {children}
    </button>
  );
}

const FIELD_CLASS =
  "w-full rounded-control border-[0.5px] border-hairline bg-surface px-2.5 text-callout text-ink placeholder:text-ink-3 focus:border-accent";

/**
 * A field's change handler that then shows the value the page holds, as a controlled field does: a
 * change the page refuses (a character it strips, a space it trims) leaves no trace in the field.
 * The handler's state change renders the page in a microtask queued before this one, so by then the
 * value held is the one the page took.
 */
function useHeldValue<Element extends HTMLInputElement | HTMLTextAreaElement>(
  value: string | number | readonly string[] | undefined,
  onChange: ChangeEventHandler<Element> | undefined,
): ChangeEventHandler<Element> | undefined {
  const held = useRef(value);
  held.current = value;
  if (!onChange || value === undefined) return onChange;
  return (event) => {
    const field = event.currentTarget;
    onChange(event);
    queueMicrotask(() => {
      const shown = held.current;
      if (shown !== undefined && field.value !== String(shown)) field.value = String(shown);
    });
  };
}

export const TextInput = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(function TextInput(
  { className, value, onChange, ...rest },
  ref,
) {
  const change = useHeldValue(value, onChange);
  return <input ref={ref} className={cx(FIELD_CLASS, "h-8", className)} value={value} onChange={change} {...rest} />;
});

/**
 * A filter field with a magnifier at its start and its label as its placeholder; `className` places and
 * sizes the field.
 */
export function SearchInput({ label, className, ...rest }: InputHTMLAttributes<HTMLInputElement> & { label: string }) {
  return (
    <div className={cx("relative", className)}>
      <Search aria-hidden size={14} className="pointer-events-none absolute top-1/2 left-2.5 -translate-y-1/2 text-ink-3" />
      {/* The label is the field's placeholder too: the padding leaves it room to be read whole, the
          filter's in Discover's 224 px field among them. */}
      <TextInput {...rest} placeholder={label} aria-label={label} className="pr-2 pl-7" />
    </div>
  );
}

export const TextArea = forwardRef<HTMLTextAreaElement, TextareaHTMLAttributes<HTMLTextAreaElement>>(
  function TextArea({ className, value, onChange, ...rest }, ref) {
    const change = useHeldValue(value, onChange);
    return (
      <textarea ref={ref} className={cx(FIELD_CLASS, "min-h-24 resize-y py-2", className)} value={value} onChange={change} {...rest} />
    );
  },
);

/**
 * One row that grows to its content's height, measured again whenever its size or value changes. It
 * never scrolls: a rounding of the measured height must not bring up a scroll bar.
 */
export function GrowingTextArea({ className, value, onChange, ...rest }: TextareaHTMLAttributes<HTMLTextAreaElement>) {
  const ref = useRef<HTMLTextAreaElement>(null);
  const change = useHeldValue(value, onChange);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    // The height set is the border box's: the content's scroll height plus the borders as drawn, which
    // a hairline border rounds to whole pixels.
    const measure = () => {
      element.style.height = "auto";
      const borders = element.offsetHeight - element.clientHeight;
      element.style.height = `${element.scrollHeight + borders}px`;
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [value]);
  return (
    <textarea
      ref={ref}
      rows={1}
      value={value}
      onChange={change}
      className={cx(FIELD_CLASS, "resize-none overflow-hidden py-1.5", className)}
      {...rest}
    />
  );
}

export interface FieldProps extends HTMLAttributes<HTMLLabelElement> {
  label: string;
  hint?: ReactNode;
}

/** A label above its control and an optional hint below. */
export function Field({ label, hint, className, children, ...rest }: FieldProps) {
  return (
    <label className={cx("flex flex-col gap-1.5", className)} {...rest}>
      <span className="text-caption font-medium text-ink-2">{label}</span>
      {children}
      {hint && <span className="text-caption text-ink-3">{hint}</span>}
    </label>
  );
}

export interface SwitchProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "onChange"> {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: string;
}

export function Switch({ checked, onChange, label, className, ...rest }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      onClick={() => onChange(!checked)}
      className={cx(
        "relative inline-flex h-[22px] w-[38px] shrink-0 rounded-full transition-colors duration-200 ease-spring",
        checked ? "bg-teal" : "bg-fill-strong",
        className,
      )}
      {...rest}
    >
      <span
        className={cx(
          "absolute top-[2px] left-[2px] size-[18px] rounded-full bg-white shadow transition-transform duration-200 ease-spring",
          checked && "translate-x-4",
        )}
      />
    </button>
  );
}

export interface SegmentedProps<T extends string> {
  options: { value: T; label: string }[];
  value: T;
  onChange: (value: T) => void;
  className?: string;
  label?: string;
}

export function Segmented<T extends string>({ options, value, onChange, className, label }: SegmentedProps<T>) {
  return (
    <div role="tablist" aria-label={label} className={cx("inline-flex rounded-control bg-fill p-0.5", className)}>
      {options.map((option) => (
        <button
          key={option.value}
          type="button"
          role="tab"
          aria-selected={option.value === value}
          onClick={() => onChange(option.value)}
          className={cx(
            "h-[26px] rounded-[5px] px-3 text-callout font-medium transition-colors duration-150",
            option.value === value ? "bg-surface text-ink shadow-sm ring-[0.5px] ring-hairline" : "text-ink-2 hover:text-ink",
          )}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}

export function KeyCap({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <kbd
      className={cx(
        "inline-flex h-5 items-center rounded-[5px] border-[0.5px] border-hairline bg-fill px-1.5 font-sans text-caption text-ink-2",
        className,
      )}
    >
      {children}
    </kbd>
  );
}

const TAG_TONES: Record<Tone, string> = {
  neutral: "bg-fill text-ink-2",
  teal: "bg-teal/15 text-teal-ink",
  indigo: "bg-indigo/15 text-indigo-ink",
  amber: "bg-amber/15 text-amber-ink",
  coral: "bg-coral/15 text-coral-ink",
};

export function Tag({ tone = "neutral", className, children, ...rest }: HTMLAttributes<HTMLSpanElement> & { tone?: Tone }) {
  return (
    <span
      className={cx(
        "inline-flex h-[22px] items-center rounded-full px-2 text-caption font-medium whitespace-nowrap",
        TAG_TONES[tone],
        className,
      )}
      {...rest}
    >
      {children}
    </span>
  );
}

export function SectionHeading({
  children,
  right,
  className,
}: {
  children: ReactNode;
  right?: ReactNode;
  className?: string;
}) {
  return (
    <div className={cx("flex items-center justify-between gap-2", className)}>
      <h3 className="text-caption font-semibold tracking-wide text-ink-3 uppercase">{children}</h3>
      {right}
    </div>
  );
}

export function Panel({ className, ...rest }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cx("rounded-panel border-[0.5px] border-hairline bg-surface", className)} {...rest} />;
}

/** The rounded score on the band's colour; nothing at all without a recognised band. */
export function ScoreBadge({ score, band, className }: { score?: number | null; band?: string | null; className?: string }) {
  const key = bandKey(band);
  if (!key) return null;
  return (
    <span
      title={band ?? undefined}
      className={cx(
        "tabular inline-flex h-5 min-w-7 items-center justify-center rounded-full px-1.5 text-caption font-semibold text-white",
        className,
      )}
      style={{ background: BAND_COLORS[key] }}
    >
      {score === null || score === undefined ? "—" : Math.round(score)}
    </span>
  );
}
