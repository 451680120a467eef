// What the next run will likely cost, from the account's own request history: the price per
// token the history shows, applied to the prompt the tokenizer counted plus the completion the
// skeleton's slots should take at the history's tokens per slot.

export interface HistoryEntry {
  cost_usd?: unknown;
  prompt_tokens?: unknown;
  completion_tokens?: unknown;
  finish?: unknown;
  // Slot lines of the run's skeleton, when the page knows the run as one of its own.
  slots?: number | null;
}

export interface EstimateInput {
  promptTokens: number;
  slots: number;
  history: readonly HistoryEntry[];
}

export interface CostEstimate {
  costUsd: number;
  completionTokens: number;
}

// Runs that were cut or stopped wrote less than their slots asked for.
const PARTIAL_FINISHES = new Set(['length', 'client_abort', 'error']);

function median(values: number[]): number | null {
  if (values.length === 0) return null;
  const sorted = [...values].sort((x, y) => x - y);
  const mid = sorted.length >> 1;
  return sorted.length % 2 === 1
    ? (sorted[mid] as number)
    : ((sorted[mid - 1] as number) + (sorted[mid] as number)) / 2;
}

const positive = (value: unknown): number | null => {
  const n = typeof value === 'number' ? value : Number.NaN;
  return Number.isFinite(n) && n > 0 ? n : null;
};

interface Run {
  cost: number;
  prompt: number;
  completion: number;
  complete: boolean;
  slots: number | null;
}

function runsOf(history: readonly HistoryEntry[]): Run[] {
  const runs: Run[] = [];
  for (const entry of history) {
    const cost = positive(entry.cost_usd);
    const prompt = positive(entry.prompt_tokens);
    const completion = positive(entry.completion_tokens);
    if (cost === null || prompt === null || completion === null) continue;
    const slots = positive(entry.slots);
    const complete = !PARTIAL_FINISHES.has(String(entry.finish ?? ''));
    runs.push({ cost, prompt, completion, complete, slots });
  }
  return runs;
}

// Medians, so that one odd run (a refusal, a stop after a line) does not move the figure. The
// completion per slot comes from the runs whose slots are known; without any, from the share of
// completion to prompt.
export function estimateCost(input: EstimateInput): CostEstimate | null {
  const runs = runsOf(input.history);
  const rate = median(runs.map((run) => run.cost / (run.prompt + run.completion)));
  if (rate === null || !(input.promptTokens > 0)) return null;
  const complete = runs.filter((run) => run.complete);
  const perSlot = median(
    complete.flatMap((run) => (run.slots === null ? [] : [run.completion / run.slots])),
  );
  let completionTokens: number;
  if (perSlot !== null) {
    completionTokens = perSlot * Math.max(0, input.slots);
  } else {
    const share = median(complete.map((run) => run.completion / run.prompt));
    if (share === null) return null;
    completionTokens = share * input.promptTokens;
  }
  return { costUsd: rate * (input.promptTokens + completionTokens), completionTokens };
}

// The page's own finished runs, by their token counts: enough to know a history entry's slots.
export interface KnownRun {
  prompt_tokens: number;
  completion_tokens: number;
  slots: number;
}

export function withKnownSlots(
  history: readonly HistoryEntry[],
  known: readonly KnownRun[],
): HistoryEntry[] {
  return history.map((entry) => {
    const run = known.find(
      (k) =>
        k.prompt_tokens === entry.prompt_tokens && k.completion_tokens === entry.completion_tokens,
    );
    return run ? { ...entry, slots: run.slots } : entry;
  });
}
