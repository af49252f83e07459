// The six views in sidebar order, which is also the order of the number shortcuts.

export type ViewKey = "discover" | "pipeline" | "documents" | "companies" | "profile" | "settings";

export interface ViewInfo {
  key: ViewKey;
  /** The view's name, in the sidebar and in the command menu's "Go to" group alike. */
  label: string;
  /** What the view holds, shown after its name in the command menu, which finds it by either. */
  menuDetail?: string;
}

export const VIEWS: ViewInfo[] = [
  { key: "discover", label: "Discover" },
  { key: "pipeline", label: "Pipeline" },
  { key: "documents", label: "Documents", menuDetail: "Resume and cover letters" },
  { key: "companies", label: "Companies" },
  { key: "profile", label: "Profile" },
  { key: "settings", label: "Settings" },
];

export function viewInfo(key: ViewKey): ViewInfo {
  return VIEWS.find((view) => view.key === key) ?? VIEWS[0];
}
