// The types the documents view and its two editors share.

/** The posting an editor works for, as its header names it. */
export interface JobBrief {
  title: string;
  company: string;
}
