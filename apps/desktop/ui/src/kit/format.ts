// Formatting rules for dates, money and words. Days are elapsed 24-hour periods, not calendar days.
import type { Salary } from "../api/types";

const DAY_MS = 86_400_000;

type Time = string | number | Date | null | undefined;

function millis(time: Time): number | undefined {
  if (time === null || time === undefined || time === "") return undefined;
  const value = time instanceof Date ? time.getTime() : typeof time === "number" ? time : Date.parse(time);
  return Number.isNaN(value) ? undefined : value;
}

/** Whole days since the time, rounded down; none for no time. */
export function daysSince(time: Time, now: number = Date.now()): number | undefined {
  const at = millis(time);
  return at === undefined ? undefined : Math.floor((now - at) / DAY_MS);
}

/** "Today", "Yesterday", "{n} days ago", "{n} wk ago", "{n} mo ago" or "{n} yr ago"; empty for no time. */
export function relativeDate(time: Time, now: number = Date.now()): string {
  const n = daysSince(time, now);
  if (n === undefined) return "";
  if (n <= 0) return "Today";
  if (n === 1) return "Yesterday";
  if (n < 7) return `${n} days ago`;
  if (n < 30) return `${Math.floor(n / 7)} wk ago`;
  if (n < 365) return `${Math.floor(n / 30)} mo ago`;
  return `${Math.floor(n / 365)} yr ago`;
}

/**
 * An amount in the user's locale: currency style with a code, decimal without; compact with no
 * fraction digits from 10,000 up, else standard with at most two fraction digits. A code the
 * formatter refuses gives the plain number.
 */
export function formatMoney(amount: number, currency?: string | null, locale?: string): string {
  const large = Math.abs(amount) >= 10_000;
  const options: Intl.NumberFormatOptions = large
    ? { notation: "compact", maximumFractionDigits: 0 }
    : { notation: "standard", maximumFractionDigits: 2 };
  if (currency) {
    options.style = "currency";
    options.currency = currency;
  }
  try {
    return new Intl.NumberFormat(locale, options).format(amount);
  } catch {
    return String(amount);
  }
}

const PERIOD_SUFFIX: Record<string, string> = { hour: "/hr", month: "/mo", year: "/yr" };

/** A salary range or amount with its period, or none when there is nothing to show. */
export function formatSalary(salary: Salary | null | undefined, locale?: string): string | undefined {
  if (!salary) return undefined;
  const min = salary.min ?? undefined;
  const max = salary.max ?? undefined;
  if (min === undefined && max === undefined) return undefined;
  const suffix = (salary.period && PERIOD_SUFFIX[salary.period]) ?? "";
  const money = (amount: number) => formatMoney(amount, salary.currency, locale);
  if (min !== undefined && max !== undefined && min !== max) return `${money(min)}–${money(max)}${suffix}`;
  return `${money((min ?? max) as number)}${suffix}`;
}

/**
 * The place to show beside a job's remote tag: none when the place only says "Remote" again, as some
 * remote-only sources write it.
 */
export function placeTag(location: string | null | undefined, remote: boolean): string | undefined {
  const place = location?.trim();
  if (!place) return undefined;
  return remote && place.toLowerCase() === "remote" ? undefined : place;
}

/** A stored word as a label: FULL_TIME, full-time and fullTime all give "Full time". */
export function humanize(word: string | null | undefined): string | undefined {
  if (!word) return undefined;
  const text = word
    .replace(/[_-]+/g, " ")
    .replace(/([a-z])([A-Z])/g, "$1 $2")
    .trim()
    .toLowerCase();
  if (!text) return undefined;
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export type BandKey = "strong" | "good" | "moderate" | "weak" | "ineligible";

const BANDS: Record<string, BandKey> = {
  "Strong Fit": "strong",
  "Good Fit": "good",
  "Moderate Fit": "moderate",
  "Weak Fit": "weak",
  "Poor Fit": "weak",
  Ineligible: "ineligible",
};

/** The colour family of a fit band; none for any other text and for no band. */
export function bandKey(band: string | null | undefined): BandKey | undefined {
  return band ? BANDS[band] : undefined;
}

/** A date-time in the locale's date and time format. */
export function formatDateTime(time: Time, locale?: string): string {
  const at = millis(time);
  return at === undefined ? "" : new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "short" }).format(at);
}

/** A count with the locale's digit grouping. */
export function formatCount(count: number, locale?: string): string {
  return new Intl.NumberFormat(locale).format(count);
}
