// Every keyboard shortcut of the page, in one table that both the key handlers and the command menu
// read. "Mod" is the Command key or the Control key.
import { VIEWS, type ViewKey } from "./views";

export type ShellAction = { type: "toggle-menu" } | { type: "add-job" } | { type: "go"; view: ViewKey };

export interface Shortcut {
  /** The key as KeyboardEvent.key reports it, lower-cased. */
  key: string;
  action: ShellAction;
}

/** The window-wide shortcuts: they work everywhere, also while typing in a field. */
export const SHELL_SHORTCUTS: Shortcut[] = [
  { key: "k", action: { type: "toggle-menu" } },
  { key: "n", action: { type: "add-job" } },
  { key: ",", action: { type: "go", view: "settings" } },
  ...VIEWS.map((view, index) => ({ key: String(index + 1), action: { type: "go", view: view.key } as ShellAction })),
];

/** Whether the page runs on a Mac, where the shortcuts are shown with the Command key. */
export function isMacPlatform(platform: string): boolean {
  return /Mac/.test(platform);
}

/** Whether the page runs on a Mac; never while the page is built, whose markup shows "Ctrl" key caps. */
export const ON_MAC = typeof navigator !== "undefined" && isMacPlatform(navigator.platform || navigator.userAgent);

/**
 * The key cap of a Mod shortcut as the platform writes it: "⌘K" on a Mac, "Ctrl+K" elsewhere, where
 * the Control key is the one people press.
 */
export function keyCap(key: string, mac: boolean = ON_MAC): string {
  const shown = key.toUpperCase();
  return mac ? `⌘${shown}` : `Ctrl+${shown}`;
}

export interface KeyLike {
  key: string;
  metaKey?: boolean;
  ctrlKey?: boolean;
  altKey?: boolean;
}

export function hasMod(event: KeyLike): boolean {
  return Boolean(event.metaKey || event.ctrlKey);
}

/** The window-wide shortcut a key press stands for, if any. */
export function matchShellShortcut(event: KeyLike): Shortcut | undefined {
  if (!hasMod(event) || event.altKey) return undefined;
  const key = event.key.toLowerCase();
  return SHELL_SHORTCUTS.find((shortcut) => shortcut.key === key);
}

/** The key cap of the first shortcut that runs an action (for the sidebar and the menu). */
export function capFor(action: ShellAction, mac: boolean = ON_MAC): string | undefined {
  const shortcut = SHELL_SHORTCUTS.find(
    (candidate) =>
      candidate.action.type === action.type &&
      (action.type !== "go" || (candidate.action.type === "go" && candidate.action.view === action.view)),
  );
  return shortcut && keyCap(shortcut.key, mac);
}

/**
 * The shortcut that runs an action in the form of the aria-keyshortcuts attribute ("Control+1", "Meta+1"
 * on a Mac).
 */
export function shortcutFor(action: ShellAction, mac: boolean = ON_MAC): string | undefined {
  const cap = capFor(action, mac);
  if (!cap) return undefined;
  return mac ? `Meta+${cap.slice(1)}` : `Control+${cap.slice("Ctrl+".length)}`;
}

/** Saving the add-job sheet: Mod+Enter. */
export function isSaveChord(event: KeyLike): boolean {
  return hasMod(event) && !event.altKey && event.key === "Enter";
}

// Discover's triage keys: plain keys on the whole window, ignored while typing and with a modifier.

export type TriageKeyAction = "down" | "up" | "save" | "skip";

export const DISCOVER_KEYS: { keys: string[]; action: TriageKeyAction; hint: string }[] = [
  { keys: ["j", "ArrowDown"], action: "down", hint: "J" },
  { keys: ["k", "ArrowUp"], action: "up", hint: "K" },
  { keys: ["s"], action: "save", hint: "S" },
  { keys: ["x"], action: "skip", hint: "X" },
];

export interface TargetLike {
  tagName?: string;
  isContentEditable?: boolean;
}

/** Whether the key press happens while the user is typing. */
export function isTypingTarget(target: TargetLike | null | undefined): boolean {
  if (!target) return false;
  const tag = (target.tagName ?? "").toUpperCase();
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || Boolean(target.isContentEditable);
}

export function matchDiscoverKey(event: KeyLike, target: TargetLike | null | undefined): TriageKeyAction | undefined {
  if (event.metaKey || event.ctrlKey || event.altKey || isTypingTarget(target)) return undefined;
  return DISCOVER_KEYS.find((entry) => entry.keys.includes(event.key))?.action;
}

/** The hint under Discover's list, built from the table above. */
export function discoverHint(): string {
  const hint = (action: TriageKeyAction) => DISCOVER_KEYS.find((entry) => entry.action === action)!.hint;
  return `${hint("down")} and ${hint("up")} to move, ${hint("save")} to save, ${hint("skip")} to skip`;
}
