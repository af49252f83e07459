// Companies: what the scans read. Careers boards found from a pasted link, saved searches on the
// search providers, suggested companies, the followed boards and the Adzuna key.
import { useMutation, useQuery } from "@tanstack/react-query";
import { useRef, useState } from "react";
import { toast } from "sonner";

import { queries } from "../../api/queries";
import { openUrl } from "../../api/transport";
import type { Board } from "../../api/types";
import { writes } from "../../api/writes";
import { formatCount } from "../../kit/format";
import { gridMove } from "../../kit/gridFocus";
import { Isolated } from "../../kit/Outside";
import { AlertTriangle, Check, Plus, Trash2 } from "../../kit/icons";
import { sourceName } from "../../kit/vocab";
import { Button, cx, Field, IconButton, Panel, SearchInput, Segmented, Switch, TextInput } from "../../kit/widgets";
import { showError } from "../../shared/toasts";
import {
  ADZUNA_COUNTRIES,
  ADZUNA_SIGNUP,
  boardStatus,
  coverageLine,
  DEFAULT_COUNTRY,
  DEFAULT_SEARCH_PROVIDER,
  detectable,
  examplePlaceholders,
  filterSeeds,
  followedKeys,
  needsAdzunaKey,
  searchBoard,
  searchProviderIds,
  searchProviders,
  withoutAt,
} from "./companies";
import { useStoppable } from "../../shared/stoppable";
import { StopWaiting } from "../../shared/StopWaiting";

type Mode = "link" | "search";

const MODES: { value: Mode; label: string }[] = [
  { value: "link", label: "Careers page" },
  { value: "search", label: "Job search" },
];

const LINK_PLACEHOLDER = "https://boards.greenhouse.io/acme";
const EXAMPLE_LINKS = ["https://jobs.ashbyhq.com/acme", "https://acme.wd5.myworkdayjobs.com/careers"];

export function Companies() {
  const boards = useQuery(queries.boards());
  const [mode, setMode] = useState<Mode>("link");
  const enabled = (boards.data ?? []).filter((board) => board.enabled).length;

  return (
    <div className="flex h-full flex-col" data-companies="">
      <header data-kestrune-drag-region="" className="flex h-[52px] shrink-0 items-center gap-3 border-b-[0.5px] border-hairline px-5">
        <h1 className="pointer-events-none text-headline font-semibold text-ink">Companies</h1>
        <span className="pointer-events-none tabular text-callout text-ink-3" data-companies-caption="">
          Following {formatCount(enabled)}
        </span>
      </header>
      <div className="min-h-0 flex-1 overflow-y-auto">
        <div className="mx-auto flex w-full max-w-[860px] flex-col gap-8 px-5 py-5">
          <section data-section="follow" className="flex flex-col gap-3">
            <div className="flex items-start justify-between gap-4">
              <div className="flex flex-col gap-1">
                <h2 className="text-body font-semibold text-ink">{mode === "link" ? "Follow a company" : "Watch a job search"}</h2>
                <p className="text-callout text-ink-2">
                  {mode === "link"
                    ? "Kestrune reads public job boards directly. It never logs in or scrapes LinkedIn."
                    : "New matches show up in Discover each time you check for jobs."}
                </p>
              </div>
              <Segmented label="Follow by" options={MODES} value={mode} onChange={setMode} />
            </div>
            <Panel className="p-4">{mode === "link" ? <LinkForm /> : <SearchForm />}</Panel>
          </section>
          {(boards.data ?? []).length > 0 && <Following boards={boards.data ?? []} />}
          <Suggestions boards={boards.data} />
        </div>
      </div>
    </div>
  );
}

function LinkForm() {
  const [link, setLink] = useState("");
  const [company, setCompany] = useState("");
  const detect = useQuery(queries.detect(link));
  const detected = detectable(link) ? detect.data ?? null : null;

  let hint;
  if (!detectable(link))
    hint = (
      <>
        Paste the company's careers page link, e.g. {EXAMPLE_LINKS[0]} or {EXAMPLE_LINKS[1]}
      </>
    );
  else if (detected)
    hint = <span className="text-teal-ink">Found a {sourceName(detected.provider)} job board</span>;
  else if (detect.isFetched)
    hint =
      "Kestrune reads Greenhouse, Lever, Ashby, Workday, SmartRecruiters, Workable, Recruitee, Personio and Teamtailor boards. This link isn't one of them yet.";

  const following = useMutation({
    ...writes.addBoard,
    onSuccess: (_, board) => {
      toast.success(`Following ${board.company || board.slug}`);
      setLink("");
      setCompany("");
    },
  });
  const follow = () => {
    if (detected) following.mutate({ provider: detected.provider, slug: detected.slug, company });
  };

  return (
    <form
      className="grid grid-cols-[1fr_200px_auto] items-start gap-3"
      onSubmit={(event) => {
        event.preventDefault();
        follow();
      }}
    >
      <Field label="Careers page link" hint={<span data-detect-hint="">{hint}</span>}>
        <TextInput
          value={link}
          onChange={(event) => setLink(event.target.value.trim())}
          placeholder={LINK_PLACEHOLDER}
          spellCheck={false}
          autoComplete="off"
          data-link-field=""
        />
      </Field>
      <Field label="Company name">
        <TextInput
          value={company}
          onChange={(event) => setCompany(event.target.value)}
          placeholder={detected?.slug ?? "Acme"}
          data-company-field=""
        />
      </Field>
      <Button type="submit" variant="primary" className="mt-[21px]" disabled={!detected} busy={following.isPending}>
        Follow
      </Button>
    </form>
  );
}

function SearchForm() {
  const watching = useMutation(writes.addBoard);
  const removing = useStoppable({ ...writes.deleteAdzunaKey, onSuccess: () => toast("Adzuna key removed") });
  const providers = useQuery(queries.providers());
  const keyStatus = useQuery(queries.sourceKeys());
  const rows = searchProviders(providers.data);
  const [selected, setSelected] = useState(DEFAULT_SEARCH_PROVIDER);
  const [keywords, setKeywords] = useState("");
  const [place, setPlace] = useState("");
  const [country, setCountry] = useState(DEFAULT_COUNTRY);
  const provider = rows.find((row) => row.id === selected);
  if (!provider) return <div className="h-8" />;

  const adzuna = provider.id === "adzuna";
  const placeholders = examplePlaceholders(provider.example);
  const showCard = needsAdzunaKey(provider, keyStatus.data?.adzuna);

  const submit = () => {
    const board = searchBoard(provider, keywords, place, country);
    if (!board) return;
    watching.mutate(
      { provider: provider.id, slug: board.value, company: board.label },
      {
        onSuccess: () => {
          toast.success(`Watching ${board.label}`);
          setKeywords("");
          setPlace("");
        },
      },
    );
  };

  const onEnter = (event: React.KeyboardEvent) => {
    if (event.key === "Enter") {
      event.preventDefault();
      submit();
    }
  };

  return (
    <div className="flex flex-col gap-3">
      <div role="radiogroup" aria-label="Job search source" className="flex flex-wrap gap-1.5">
        {rows.map((row) => (
          <button
            key={row.id}
            type="button"
            role="radio"
            aria-checked={row.id === selected}
            data-provider={row.id}
            onClick={() => setSelected(row.id)}
            className={cx(
              "h-7 rounded-full px-3 text-callout font-medium transition-colors duration-150",
              row.id === selected ? "bg-accent-solid text-white" : "bg-fill text-ink-2 hover:text-ink",
            )}
          >
            {row.name}
          </button>
        ))}
      </div>
      <p className="text-caption text-ink-3" data-coverage="">
        {coverageLine(provider)}
      </p>
      {showCard ? (
        <AdzunaKeyCard />
      ) : (
        <>
          <div className="flex items-end gap-3">
            {adzuna && (
              <Field label="Country" className="w-[160px] shrink-0">
                <select
                  value={country}
                  onChange={(event) => setCountry(event.target.value)}
                  data-country=""
                  className="h-8 w-full rounded-control border-[0.5px] border-hairline bg-surface px-2 text-callout text-ink focus:border-accent"
                >
                  {ADZUNA_COUNTRIES.map((entry) => (
                    <option key={entry.code} value={entry.code}>
                      {entry.name}
                    </option>
                  ))}
                </select>
              </Field>
            )}
            <Field label="Keywords" className="min-w-0 flex-1">
              <TextInput
                value={keywords}
                onChange={(event) => setKeywords(withoutAt(event.target.value))}
                onKeyDown={onEnter}
                placeholder={placeholders.keywords}
                data-keywords=""
              />
            </Field>
            {provider.place && (
              <Field label="Place (optional)" className={cx("shrink-0", adzuna ? "w-[180px]" : "w-[200px]")}>
                <TextInput
                  value={place}
                  onChange={(event) => setPlace(withoutAt(event.target.value))}
                  onKeyDown={onEnter}
                  placeholder={placeholders.place}
                  data-place=""
                />
              </Field>
            )}
            <Button variant="primary" disabled={keywords.trim() === ""} busy={watching.isPending} onClick={submit} data-watch="">
              Watch
            </Button>
          </div>
          {removing.isPending && <StopWaiting size="sm" waiting onStop={removing.stop} />}
          {adzuna && keyStatus.data?.adzuna && (
            <button type="button" onClick={() => removing.mutate()} className="self-start text-caption text-ink-3 hover:text-coral-ink" data-remove-adzuna="">
              Remove Adzuna key
            </button>
          )}
        </>
      )}
    </div>
  );
}

function AdzunaKeyCard() {
  const [appId, setAppId] = useState("");
  const [appKey, setAppKey] = useState("");
  const saving = useStoppable({ ...writes.saveAdzunaKey, onSuccess: () => toast.success("Adzuna key saved to your keychain") });
  const save = () => saving.mutate({ appId, appKey });
  return (
    <div className="flex flex-col gap-3 rounded-panel bg-fill p-4" data-adzuna-card="">
      <div className="flex flex-col gap-1">
        <h3 className="text-callout font-semibold text-ink">Adzuna needs your own free API key</h3>
        <p className="text-callout text-ink-2">
          Sign up at{" "}
          <button type="button" className="text-accent-ink hover:underline" onClick={() => void openUrl(ADZUNA_SIGNUP).catch(showError)}>
            {ADZUNA_SIGNUP.replace(/^https:\/\//, "")}
          </button>
          , then copy the app ID and key from your dashboard. They're stored in your system keychain.
        </p>
      </div>
      <div className="flex items-end gap-3">
        <Field label="App ID" className="min-w-0 flex-1">
          <TextInput value={appId} onChange={(event) => setAppId(event.target.value)} autoComplete="off" spellCheck={false} data-app-id="" />
        </Field>
        <Field label="App key" className="min-w-0 flex-1">
          <TextInput
            type="password"
            value={appKey}
            onChange={(event) => setAppKey(event.target.value)}
            autoComplete="off"
            spellCheck={false}
            data-app-key=""
          />
        </Field>
        <StopWaiting waiting={saving.isPending} onStop={saving.stop} />
        <Button variant="primary" busy={saving.isPending} disabled={appId.trim() === "" || appKey.trim() === ""} onClick={save}>
          Save key
        </Button>
      </div>
    </div>
  );
}

const TONE_CLASS = { error: "text-coral-ink", warn: "text-amber-ink", idle: "text-ink-3", ok: "text-ink-3" } as const;

function Following({ boards }: { boards: Board[] }) {
  const searches = searchProviderIds(useQuery(queries.providers()).data);
  const switching = useMutation(writes.setBoardEnabled);
  const removing = useMutation(writes.removeBoard);
  return (
    <section data-section="following" className="flex flex-col gap-3">
      <h2 className="text-body font-semibold text-ink">Following</h2>
      <Panel className="divide-y-[0.5px] divide-hairline">
        {boards.map((board) => {
          const status = boardStatus(board, Date.now(), searches.has(board.provider));
          return (
            <div
              key={board.id}
              data-board={board.id}
              className={cx("flex items-center gap-4 px-4 py-2.5", !board.enabled && "opacity-55")}
            >
              <div className="flex min-w-0 flex-1 flex-col">
                <span className="truncate text-callout font-medium text-ink">
                  <Isolated text={board.company} />
                </span>
                <span className={cx("flex items-start gap-1 text-caption", TONE_CLASS[status.tone])}>
                  {(status.tone === "error" || status.tone === "warn") && (
                    <AlertTriangle aria-hidden size={12} className="mt-px shrink-0" />
                  )}
                  <span className="min-w-0" data-board-status="">
                    {status.text}
                  </span>
                </span>
                {/* The source's own words, read to their end, long links included. */}
                {status.detail && (
                  <span className="selectable pl-4 text-caption text-ink-3 [overflow-wrap:anywhere]" data-board-detail="">
                    {status.detail}
                  </span>
                )}
              </div>
              <span className="shrink-0 text-caption text-ink-3">{sourceName(board.provider)}</span>
              <Switch
                checked={board.enabled}
                label={`${board.enabled ? "Pause" : "Resume"} ${board.company}`}
                onChange={(next) => switching.mutate({ id: board.id, enabled: next })}
              />
              <IconButton
                label={`Stop following ${board.company}`}
                onClick={() => removing.mutate(board.id)}
              >
                <Trash2 aria-hidden size={15} />
              </IconButton>
            </div>
          );
        })}
      </Panel>
    </section>
  );
}

/** The suggestion grid's columns, which the up and down arrows move across. */
const SUGGESTION_COLUMNS = 3;

function Suggestions({ boards }: { boards: Board[] | undefined }) {
  const seeds = useQuery(queries.seeds());
  const [filter, setFilter] = useState("");
  const followed = followedKeys(boards);
  const shown = filterSeeds(seeds.data, filter);
  // The suggestion that holds the grid's Tab stop: the one focused last while it can still be chosen,
  // else the first one that can (a followed suggestion is disabled and takes no focus).
  const grid = useRef<HTMLDivElement>(null);
  const [active, setActive] = useState<string | null>(null);
  const open = shown.map((seed) => `${seed.provider}:${seed.slug}`).filter((key) => !followed.has(key));
  const current = active !== null && open.includes(active) ? active : (open[0] ?? null);
  const following = useMutation(writes.addBoard);
  return (
    <section data-section="suggestions" className="flex flex-col gap-3">
      <div className="flex items-end justify-between gap-4">
        <div className="flex flex-col gap-1">
          <h2 className="text-body font-semibold text-ink">Suggestions</h2>
          <p className="text-callout text-ink-2">Companies with public job boards, mostly in tech. Follow the ones you'd work for.</p>
        </div>
        <SearchInput
          value={filter}
          onChange={(event) => setFilter(event.target.value)}
          label="Find a company"
          className="w-[224px] shrink-0"
          data-seed-filter=""
        />
      </div>
      {/* The grid is one stop of the Tab order: Tab enters it on one suggestion and the arrow keys move
          between them, so the sidebar and the rest of the view stay a few Tab presses away. */}
      <div
        ref={grid}
        role="group"
        aria-label="Suggested companies"
        className="grid grid-cols-3 gap-2"
        onKeyDown={(event) => {
          const cells = shown.map((seed) => `${seed.provider}:${seed.slug}`);
          const at = Math.max(0, cells.indexOf(current ?? ""));
          let next = gridMove(event.key, at, cells.length, SUGGESTION_COLUMNS);
          if (next === undefined) return;
          event.preventDefault();
          // A followed suggestion takes no focus: the move goes on past it, the way it was going.
          const step = next >= at ? 1 : -1;
          while (next >= 0 && next < cells.length && followed.has(cells[next])) next += step;
          if (next < 0 || next >= cells.length) return;
          setActive(cells[next]);
          grid.current?.querySelector<HTMLElement>(`[data-seed="${cells[next]}"]`)?.focus();
        }}
      >
        {shown.map((seed: { provider: string; slug: string; company: string }) => {
          const key = `${seed.provider}:${seed.slug}`;
          const done = followed.has(key);
          return (
            <button
              key={key}
              type="button"
              disabled={done}
              tabIndex={key === current ? 0 : -1}
              data-seed={key}
              onFocus={() => setActive(key)}
              onClick={() => following.mutate({ provider: seed.provider, slug: seed.slug, company: seed.company })}
              className={cx(
                "flex h-9 items-center justify-between gap-2 rounded-control border-[0.5px] px-3 text-left text-callout font-medium",
                "transition-colors duration-150",
                done ? "border-teal/30 bg-teal/10 text-teal-ink" : "border-hairline bg-surface text-ink hover:bg-raised",
              )}
            >
              <span className="truncate">{seed.company}</span>
              {done ? <Check aria-hidden size={14} className="shrink-0" /> : <Plus aria-hidden size={14} className="shrink-0 text-ink-3" />}
            </button>
          );
        })}
      </div>
    </section>
  );
}

