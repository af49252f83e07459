import { useQuery } from "@tanstack/react-query";

import { queries } from "../../api/queries";
import { Building2, Check, Sparkles, UserRound, type Icon } from "../../kit/icons";
import type { ViewKey } from "../../shared/views";
import { Button, cx } from "../../kit/widgets";

interface Step {
  done: boolean;
  icon: Icon;
  title: string;
  body: string;
  button: string;
  view: ViewKey;
  /** What the step waits for while another step is not done: said under its body, with the way there. */
  needs?: { text: string; button: string; view: ViewKey; also: string };
}

export function SetupChecklist({
  onNavigate,
  onScan,
  scanning,
}: {
  onNavigate: (view: ViewKey) => void;
  onScan: () => void;
  scanning: boolean;
}) {
  const boards = useQuery(queries.boards()).data ?? [];
  const profile = useQuery(queries.profile()).data;
  const ai = useQuery(queries.aiSettings()).data;
  const connected = Boolean(ai?.config);
  const steps: Step[] = [
    {
      done: boards.length > 0,
      icon: Building2,
      title: "Choose companies to follow",
      body: "Kestrune checks their public job boards directly, so you see roles the day they're posted.",
      button: "Choose companies",
      view: "companies",
    },
    {
      done: Boolean(profile && ((profile.experience?.length ?? 0) > 0 || (profile.skills?.length ?? 0) > 0)),
      icon: UserRound,
      title: "Add your profile",
      body: "Import your resume. Every score and tailored resume is built only from what's here.",
      button: "Add profile",
      view: "profile",
      // Reading a resume is an AI call: until a model is connected the import would fail, so the step
      // sends the user to step 3 first. Typing the profile in needs no model.
      needs:
        ai && !connected
          ? {
              text: "Reading your resume needs an AI model, so connect one first (step 3).",
              button: "Connect an AI model first",
              view: "settings",
              also: "Type it in instead",
            }
          : undefined,
    },
    {
      done: connected,
      icon: Sparkles,
      title: "Connect an AI model",
      body: "Use your own Claude, OpenAI or OpenRouter key, or a free local model with Ollama.",
      button: "Connect",
      view: "settings",
    },
  ];

  return (
    <div className="flex flex-1 justify-center overflow-y-auto px-8 py-14" data-setup="">
      <div className="w-full max-w-[520px]">
        <h2 className="text-title font-semibold text-ink">Set up your search</h2>
        <p className="mt-1.5 text-body text-ink-2">Three steps, about three minutes. Everything stays on this computer.</p>
        <ol className="mt-8 flex flex-col">
          {steps.map((step, index) => {
            const Icon = step.done ? Check : step.icon;
            return (
              <li key={step.title} className="flex gap-4" data-step-done={step.done}>
                <div className="flex flex-col items-center">
                  <span
                    className={cx(
                      "flex size-9 shrink-0 items-center justify-center rounded-full",
                      step.done ? "bg-teal-solid text-white" : "bg-fill-strong text-ink-2",
                    )}
                  >
                    <Icon aria-hidden size={17} />
                  </span>
                  {index < steps.length - 1 && <span aria-hidden className="my-1 w-0 flex-1 border-l-2 border-dotted border-fill-strong" />}
                </div>
                <div className="flex-1 pb-7" data-step={index + 1}>
                  <p className="text-caption font-medium text-ink-3">
                    Step {index + 1}
                    {step.done && <span className="font-semibold text-teal-ink"> · Done</span>}
                  </p>
                  <h3 className="text-body font-semibold text-ink">{step.title}</h3>
                  <p className="mt-0.5 text-callout text-ink-2">{step.body}</p>
                  {!step.done && step.needs && (
                    <>
                      <p className="mt-1.5 text-callout font-medium text-amber-ink" data-step-needs="">
                        {step.needs.text}
                      </p>
                      <div className="mt-2.5 flex flex-wrap gap-2">
                        <Button size="sm" onClick={() => onNavigate(step.needs!.view)}>
                          {step.needs.button}
                        </Button>
                        <Button size="sm" variant="plain" onClick={() => onNavigate(step.view)}>
                          {step.needs.also}
                        </Button>
                      </div>
                    </>
                  )}
                  {!step.done && !step.needs && (
                    <Button size="sm" className="mt-2.5" onClick={() => onNavigate(step.view)}>
                      {step.button}
                    </Button>
                  )}
                </div>
              </li>
            );
          })}
        </ol>
        {steps[0].done && (
          <Button variant="primary" busy={scanning} onClick={onScan}>
            Check for jobs now
          </Button>
        )}
      </div>
    </div>
  );
}
