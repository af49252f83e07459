import { viewInfo, type ViewKey } from "../../shared/views";

/** A view that is not built yet: its header, so navigation works, and an empty area. */
export function PlaceholderView({ view }: { view: ViewKey }) {
  return (
    <div className="flex h-full flex-col" data-placeholder-view={view}>
      <header data-kestrune-drag-region="" className="flex h-[52px] shrink-0 items-center border-b-[0.5px] border-hairline px-5">
        <h1 className="pointer-events-none text-headline font-semibold text-ink">{viewInfo(view).label}</h1>
      </header>
      <div className="flex-1" />
    </div>
  );
}
