// What the page makes of a failure, from its kind: a sentence a person reads first (what failed, what to
// do), the back end's own text below it as the detail, and the view that mends it. A failure without a
// kind, or of a kind whose text already says all that, is shown as its text alone.
import { errorKind, errorText, type ErrorKind } from "../api/errors";
import type { ViewKey } from "./views";

interface KindInfo {
  /** The sentence above the back end's text; none where the text is already that sentence. */
  sentence?: string;
  /** The view that mends this kind of failure. */
  place?: ViewKey;
}

/** How each kind of failure is shown. */
export const KIND_INFO: Record<ErrorKind, KindInfo> = {
  // "Choose an AI provider in Settings first." says it all.
  ai_settings: { place: "settings" },
  ai_key_missing: {
    sentence: "Kestrune needs your AI provider's API key. Paste it in Settings.",
    place: "settings",
  },
  ai_key_rejected: {
    sentence: "Your AI provider didn't accept the API key. Paste a working key in Settings.",
    place: "settings",
  },
  ai_unreachable: {
    sentence: "Kestrune couldn't reach your AI provider. Check your internet connection, or the server address in Settings.",
    place: "settings",
  },
  ai_rate_limited: { sentence: "Your AI provider is limiting requests right now. Wait a minute, then try again." },
  ai_refused: {
    sentence: "The AI model declined this request. Try again, or choose another model in Settings.",
    place: "settings",
  },
  ai_truncated: {
    sentence: "The AI's answer ran out of room before it finished. Try again, or choose a larger model in Settings.",
    place: "settings",
  },
  ai_provider: {
    sentence: "Your AI provider answered with an error. Try again shortly; if it keeps happening, check the model in Settings.",
    place: "settings",
  },
  ai_answer: {
    sentence: "The AI's answer wasn't in the form Kestrune asked for. Try again, or choose another model in Settings.",
    place: "settings",
  },
  // "Add your profile first: …" says it all.
  profile_needed: { place: "profile" },
  store_full: { sentence: "Kestrune couldn't save this: the disk is full. Free some space, then try again." },
  store_locked: {
    sentence: "Kestrune couldn't save this: another Kestrune is using your data. Close the other Kestrune, then try again.",
  },
  store_read_only: {
    sentence: "Kestrune couldn't save this: its data folder is read-only. Make the folder writable, then restart Kestrune.",
  },
  keychain: {
    sentence: "Kestrune couldn't use your system keychain. If it's locked, unlock it, then try again.",
  },
  export_folder: {
    sentence: "Kestrune couldn't save the PDF in that folder. Choose another folder, such as Documents, and export again.",
  },
};

export interface ShownFailure {
  /** The line read first. */
  title: string;
  /** The back end's text under it, when the title is a sentence of the page's own. */
  detail?: string;
  /** The view that mends the failure. */
  place?: ViewKey;
}

/** How a failure is shown: its sentence over its text, or its text alone; with the view that mends it. */
export function shownFailure(error: unknown): ShownFailure {
  const text = errorText(error);
  const kind = errorKind(error);
  const info = kind ? KIND_INFO[kind] : {};
  return info.sentence ? { title: info.sentence, detail: text, place: info.place } : { title: text, place: info.place };
}
