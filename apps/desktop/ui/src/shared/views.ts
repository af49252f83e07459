// The six views in sidebar order, which is also the order of the number shortcuts.

export type ViewKey = "discover" | "pipeline" | "documents" | "companies" | "profile" | "settings";

export interface ViewInfo {
  key: ViewKey;
  /** The label in the sidebar. */
  label: string;
  /** The label in the command menu's "Go to" group. */
  menuLabel: string;
}

export const VIEWS: ViewInfo[] = [
  { key: "discover", label: "Discover", menuLabel: "Discover" },
  { key: "pipeline", label: "Pipeline", menuLabel: "Pipeline" },
  { key: "documents", label: "Documents", menuLabel: "Resume and cover letters" },
  { key: "companies", label: "Companies", menuLabel: "Companies" },
  { key: "profile", label: "Profile", menuLabel: "Profile" },
  { key: "settings", label: "Settings", menuLabel: "Settings" },
];

export function viewInfo(key: ViewKey): ViewInfo {
  return VIEWS.find((view) => view.key === key) ?? VIEWS[0];
}
