// Settings: the AI provider, model, thoroughness or server address and the key in the keychain;
// the token usage; where data lives. The key typed here is never shown back once saved.
import { useQuery } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { toast } from "sonner";

import { queries } from "../../api/queries";
import { openUrl } from "../../api/transport";
import type { LlmConfig } from "../../api/types";
import { writes } from "../../api/writes";
import { formatCount } from "../../kit/format";
import { AlertTriangle, Check, CircleDashed, KeyRound, ShieldCheck } from "../../kit/icons";
import { Button, cx, Field, Panel, Segmented, TextInput } from "../../kit/widgets";
import { showError } from "../../shared/toasts";
import {
  addressHints,
  AI_PROVIDERS,
  aiProvider,
  canSave,
  chooseProvider,
  DEFAULT_EFFORT,
  EFFORTS,
  hasKey,
  INITIAL_CONFIG,
  inUse,
  needsKey,
  type InUse,
} from "./settings";
import { useStoppable } from "../../shared/stoppable";
import { StopWaiting } from "../../shared/StopWaiting";

export function Settings() {
  return (
    <div className="flex h-full flex-col" data-settings="">
      <header data-kestrune-drag-region="" className="flex h-[52px] shrink-0 items-center border-b-[0.5px] border-hairline px-5">
        <h1 className="pointer-events-none text-headline font-semibold text-ink">Settings</h1>
      </header>
      <div className="min-h-0 flex-1 overflow-y-auto">
        <div className="mx-auto flex w-full max-w-[720px] flex-col gap-8 px-5 py-5">
          <AiModelSection />
          <UsageSection />
          <DataSection />
        </div>
      </div>
    </div>
  );
}

/** The provider, the model, its thoroughness or server address, and the key, saved together. */
function AiModelSection() {
  // Read afresh at every visit: an AI call made elsewhere may have found the settings working or failing.
  const settings = useQuery({ ...queries.aiSettings(), refetchOnMount: "always" });
  const [config, setConfig] = useState<LlmConfig>(INITIAL_CONFIG);
  const [typedKey, setTypedKey] = useState("");

  // A stored config replaces the local one whenever it arrives.
  const stored = settings.data?.config ?? null;
  useEffect(() => {
    if (stored) setConfig(stored);
  }, [stored]);

  const provider = aiProvider(config.provider);
  const keyNeeded = needsKey(config.provider);
  const keyStored = hasKey(settings.data, config.provider);
  const address = addressHints(config.provider);

  // A key is stored in the keychain, which may wait on an unlock prompt the user does not see.
  const saving = useStoppable({
    ...writes.saveAiSettings,
    onSuccess: () => {
      setTypedKey("");
      toast.success("AI settings saved", { description: "Kestrune checks them at the next AI call." });
    },
  });
  const save = () => saving.mutate({ config, apiKey: typedKey });
  const removing = useStoppable({ ...writes.deleteApiKey, onSuccess: () => toast("Key removed from keychain") });

  return (
    <section className="flex flex-col gap-3">
      <div className="flex flex-col gap-1">
        <h2 className="text-body font-semibold text-ink">AI model</h2>
        <p className="text-callout text-ink-2">
          Kestrune uses your own account, so you pay the provider directly. Kestrune has no servers of its own.
        </p>
      </div>
      <ProviderChoice
        chosen={config.provider}
        inUse={stored?.provider}
        state={inUse(settings.data)}
        onChoose={(id) => setConfig((current) => chooseProvider(current, id))}
      />
      <Panel className="flex flex-col gap-4 p-4">
        <Field label="Model" hint="Type any model name your provider supports">
          <TextInput
            list="kestrune-models"
            value={config.model}
            onChange={(event) => setConfig({ ...config, model: event.target.value })}
            spellCheck={false}
            data-model=""
          />
          <datalist id="kestrune-models">
            {provider?.models.map((model) => <option key={model} value={model} />)}
          </datalist>
        </Field>
        {config.provider === "anthropic" ? (
          <div className="flex flex-col gap-1.5">
            <span className="text-caption font-medium text-ink-2">Thoroughness</span>
            <Segmented
              label="Thoroughness"
              className="self-start"
              options={EFFORTS}
              value={config.effort ?? DEFAULT_EFFORT}
              onChange={(effort) => setConfig({ ...config, effort })}
            />
            <span className="text-caption text-ink-3">Higher is more careful and uses more tokens</span>
          </div>
        ) : (
          <Field label="Server address" hint={address.hint}>
            <TextInput
              value={config.base_url ?? ""}
              placeholder={address.placeholder}
              onChange={(event) => setConfig({ ...config, base_url: event.target.value })}
              spellCheck={false}
              data-base-url=""
            />
          </Field>
        )}
        {keyNeeded && (
          <Field
            label="API key"
            hint={
              <span className="flex items-center gap-1">
                <ShieldCheck aria-hidden size={12} className="shrink-0" />
                Stored in your system keychain, never in Kestrune's files.
                {provider?.keyPage && (
                  <button
                    type="button"
                    className="ml-1 text-accent-ink hover:underline"
                    onClick={() => void openUrl(provider.keyPage as string).catch(showError)}
                  >
                    Get a key
                  </button>
                )}
              </span>
            }
          >
            <div className="relative">
              <KeyRound aria-hidden size={14} className="pointer-events-none absolute top-1/2 left-2.5 -translate-y-1/2 text-ink-3" />
              <TextInput
                type="password"
                className="pl-8"
                value={typedKey}
                onChange={(event) => setTypedKey(event.target.value)}
                placeholder={keyStored ? "Saved. Paste a new key to replace it." : "Paste your key"}
                autoComplete="off"
                spellCheck={false}
                data-api-key=""
              />
            </div>
          </Field>
        )}
        {stored?.provider === config.provider && inUse(settings.data)?.advice && (
          <p className="flex items-start gap-1.5 text-callout text-coral-ink" data-ai-advice="">
            <AlertTriangle aria-hidden size={14} className="mt-0.5 shrink-0" />
            {inUse(settings.data)?.advice}
          </p>
        )}
        <div className="flex justify-end gap-2">
          <StopWaiting waiting={saving.isPending || removing.isPending} onStop={() => (saving.stop(), removing.stop())} />
          {keyNeeded && keyStored && (
            <Button variant="danger" busy={removing.isPending} onClick={() => removing.mutate(config.provider)} data-remove-key="">
              Remove key
            </Button>
          )}
          <Button
            variant="primary"
            busy={saving.isPending}
            disabled={!canSave(config, settings.data, typedKey)}
            onClick={save}
            data-save-settings=""
          >
            Save
          </Button>
        </div>
      </Panel>
    </section>
  );
}

const STATE_ICON = { ok: Check, idle: CircleDashed, error: AlertTriangle } as const;
const STATE_TONE = { ok: "text-teal-ink", idle: "text-ink-3", error: "text-coral-ink" } as const;

function ProviderChoice({
  chosen,
  inUse,
  state,
  onChoose,
}: {
  chosen: string;
  /** The provider the stored settings use, marked as in use. */
  inUse: string | undefined;
  /** What the last AI call found of the stored settings. */
  state: InUse | null;
  onChoose: (provider: string) => void;
}) {
  return (
    <div className="grid grid-cols-2 gap-3" role="radiogroup" aria-label="AI provider">
      {AI_PROVIDERS.map((entry) => {
        const isChosen = entry.id === chosen;
        return (
          <button
            key={entry.id}
            type="button"
            role="radio"
            aria-checked={isChosen}
            data-ai-provider={entry.id}
            onClick={() => onChoose(entry.id)}
            className={cx(
              "flex flex-col gap-1 rounded-panel border-[0.5px] border-hairline bg-surface p-4 text-left transition-colors duration-150 hover:bg-raised",
              isChosen && "outline-2 outline-accent",
            )}
          >
            <span className="flex flex-wrap items-center gap-x-2 gap-y-0.5 text-callout font-semibold text-ink">
              {entry.name}
              {inUse === entry.id && state && <InUseMark state={state} />}
            </span>
            <span className="text-caption text-ink-2">{entry.text}</span>
          </button>
        );
      })}
    </div>
  );
}

/** The stored provider's mark: not checked yet, working, or what failed at the last AI call. */
function InUseMark({ state }: { state: InUse }) {
  const Icon = STATE_ICON[state.tone];
  return (
    <span className={cx("flex items-center gap-1 text-caption font-medium", STATE_TONE[state.tone])} data-ai-check={state.tone}>
      <Icon aria-hidden size={13} className="shrink-0" />
      {state.text}
    </span>
  );
}

/** The tokens each model has used, from the usage the back end records. */
function UsageSection() {
  const usage = useQuery(queries.usage());
  return (
    <section className="flex flex-col gap-3">
      <h2 className="text-body font-semibold text-ink">AI usage</h2>
      <Panel className="overflow-hidden" data-usage="">
        {(usage.data ?? []).length === 0 ? (
          <p className="px-4 py-3 text-callout text-ink-3">
            No AI calls yet. Token use appears here after the first one, such as reading your resume or scoring a job.
          </p>
        ) : (
          <table className="w-full text-callout">
            <thead>
              <tr className="border-b-[0.5px] border-hairline text-caption text-ink-3">
                <th className="px-4 py-2 text-left font-medium">Model</th>
                <th className="px-4 py-2 text-right font-medium">AI calls</th>
                <th className="px-4 py-2 text-right font-medium">Tokens in</th>
                <th className="px-4 py-2 text-right font-medium">Tokens out</th>
              </tr>
            </thead>
            <tbody>
              {(usage.data ?? []).map((row) => (
                <tr key={row.model} className="border-b-[0.5px] border-hairline last:border-b-0" data-usage-row={row.model}>
                  <td className="px-4 py-2 text-ink">{row.model}</td>
                  <td className="tabular px-4 py-2 text-right text-ink-2">{formatCount(row.calls)}</td>
                  <td className="tabular px-4 py-2 text-right text-ink-2">{formatCount(row.input_tokens)}</td>
                  <td className="tabular px-4 py-2 text-right text-ink-2">{formatCount(row.output_tokens)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </Panel>
      {(usage.data ?? []).length > 0 && (
        <p className="text-caption text-ink-3" data-usage-note="">
          Every request to the model counts as one call: scoring a job, reading a resume and tailoring a resume are one
          each, and a cover letter takes three (a draft, a review and the revision).
        </p>
      )}
    </section>
  );
}

function DataSection() {
  return (
    <section className="flex flex-col gap-2">
      <h2 className="text-body font-semibold text-ink">Your data</h2>
      <p className="text-callout text-ink-2">
        Jobs, your profile and notes are stored in a local database on this computer. Kestrune has no account and no
        cloud. Job boards are contacted directly, and AI calls go straight to the provider you chose.
      </p>
    </section>
  );
}
