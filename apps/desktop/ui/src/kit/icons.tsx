// The interface's icons: the drawings of the icon set, each drawn by a component of ours as one SVG
// element on a 24-unit grid, in the current text colour with a 2-unit round stroke. The set's own
// components build the same element through a general builder on every render, which the first view
// paid for on each of its icons.
import type { IconNode } from "lucide";
import {
  AlertCircle as alertCircle,
  AlertTriangle as alertTriangle,
  ArrowDown as arrowDown,
  ArrowUp as arrowUp,
  Bookmark as bookmark,
  Building2 as building2,
  Check as check,
  ChevronDown as chevronDown,
  ChevronLeft as chevronLeft,
  ChevronRight as chevronRight,
  CircleDashed as circleDashed,
  Download as download,
  ExternalLink as externalLink,
  FileText as fileText,
  FileUp as fileUp,
  GitCompareArrows as gitCompareArrows,
  Inbox as inbox,
  KanbanSquare as kanbanSquare,
  KeyRound as keyRound,
  Loader2 as loader2,
  Mail as mail,
  Plus as plus,
  RefreshCw as refreshCw,
  ScanLine as scanLine,
  Search as search,
  Settings as settings,
  ShieldCheck as shieldCheck,
  Sparkles as sparkles,
  Star as star,
  Trash2 as trash2,
  Undo2 as undo2,
  UserRound as userRound,
  X as x,
} from "lucide";
import { createElement, type SVGProps } from "react";

export interface IconProps extends Omit<SVGProps<SVGSVGElement>, "ref"> {
  /** Width and height, in pixels; 24 when not given. */
  size?: number | string;
}

export type Icon = (props: IconProps) => ReturnType<typeof createElement>;

/**
 * True when the props name the icon for assistive technology (a label, a role or a title); an icon
 * without one is hidden from it, as the text beside it says the same.
 */
function namesIcon(props: Record<string, unknown>): boolean {
  for (const prop in props) {
    if (props[prop] != null && (prop.startsWith("aria-") || prop === "role" || prop === "title")) return true;
  }
  return false;
}

/** The component that draws one of the set's drawings. */
function icon(node: IconNode): Icon {
  return function DrawnIcon({ size = 24, strokeWidth = 2, className, ...rest }: IconProps) {
    return createElement(
      "svg",
      {
        xmlns: "http://www.w3.org/2000/svg",
        width: size,
        height: size,
        viewBox: "0 0 24 24",
        fill: "none",
        stroke: "currentColor",
        strokeWidth,
        strokeLinecap: "round",
        strokeLinejoin: "round",
        className,
        "aria-hidden": namesIcon(rest) ? undefined : "true",
        ...rest,
      },
      node.map(([tag, attrs], i) => createElement(tag, { key: i, ...attrs })),
    );
  };
}

export const AlertCircle = icon(alertCircle);
export const AlertTriangle = icon(alertTriangle);
export const ArrowDown = icon(arrowDown);
export const ArrowUp = icon(arrowUp);
export const Bookmark = icon(bookmark);
export const Building2 = icon(building2);
export const Check = icon(check);
export const ChevronDown = icon(chevronDown);
export const ChevronLeft = icon(chevronLeft);
export const ChevronRight = icon(chevronRight);
export const CircleDashed = icon(circleDashed);
export const Download = icon(download);
export const ExternalLink = icon(externalLink);
export const FileText = icon(fileText);
export const FileUp = icon(fileUp);
export const GitCompareArrows = icon(gitCompareArrows);
export const Inbox = icon(inbox);
export const KanbanSquare = icon(kanbanSquare);
export const KeyRound = icon(keyRound);
export const Loader2 = icon(loader2);
export const Mail = icon(mail);
export const Plus = icon(plus);
export const RefreshCw = icon(refreshCw);
export const ScanLine = icon(scanLine);
export const Search = icon(search);
export const Settings = icon(settings);
export const ShieldCheck = icon(shieldCheck);
export const Sparkles = icon(sparkles);
export const Star = icon(star);
export const Trash2 = icon(trash2);
export const Undo2 = icon(undo2);
export const UserRound = icon(userRound);
export const X = icon(x);
