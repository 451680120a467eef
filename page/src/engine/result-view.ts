// What the results pane shows: the texts of the listing's days and items, and a saved result
// seen three ways (its inputs in the prompt layout, the model's own lines, the whole output)
// with the one-line summary of its metadata document. Every count is grouped by thousands, as
// in the list beside it.
import type { ResultContent, ResultFile } from '../bridge/transport';
import { dollars, grouped } from '../text/format';
import { isRecord, textOrEmpty } from '../text/values';
import { align } from './align';
import { promptLayout } from './run';

export const NO_RESULTS = '还没有成果';
export const NO_METADATA = '没有元数据（可能是别的工具产出的txt）';
const CANNOT_ALIGN = '无法对齐';

function present(value: unknown): boolean {
  return value !== null && value !== undefined;
}


export function displayName(name: string): string {
  return name.endsWith('.txt') ? name.slice(0, -'.txt'.length) : name;
}

// A day's heading with how many results of it are listed.
export function dayHeading(day: string, count: number): string {
  return `${day}（${count}）`;
}

export function fileCountText(file: ResultFile): string {
  const chars = `${grouped(file.chars)} 字`;
  return present(file.tokens) ? `${chars} · ${grouped(file.tokens)} tok` : chars;
}

export interface PureLine {
  text: string;
  // Every line of the second, fourth, … run of the model's lines.
  alt: boolean;
}

export interface ResultView {
  inputStats: string;
  inputText: string;
  pureStats: string;
  // The model's lines, or null with `pureHint` when the output could not be aligned.
  pureLines: PureLine[] | null;
  pureHint: string;
  outStats: string;
  outText: string;
  summary: string;
}

interface Metadata {
  params?: { p1?: unknown; p2?: unknown; skel?: unknown };
  generation?: {
    prompt_tokens?: unknown;
    completion_tokens?: unknown;
    cost_usd?: unknown;
    finish?: unknown;
    wall_ms?: unknown;
  };
  request?: { model?: unknown };
}


// A document that is missing, does not parse or is not an object counts as none.
export function parseMetadata(meta: string | null | undefined): Metadata | null {
  if (typeof meta !== 'string') return null;
  try {
    const parsed: unknown = JSON.parse(meta);
    return isRecord(parsed) ? (parsed as Metadata) : null;
  } catch {
    return null;
  }
}

function striped(aligned: string, runs: readonly number[]): PureLine[] {
  const lines = aligned.split('\n');
  const alt = new Array<boolean>(lines.length).fill(false);
  let at = 0;
  runs.forEach((length, run) => {
    for (let i = 0; i < length && at < lines.length; i++, at++) alt[at] = run % 2 === 1;
  });
  return lines.map((line, i) => ({ text: line, alt: alt[i] as boolean }));
}

function summaryOf(day: string, name: string, meta: Metadata | null): string {
  const parts = [`${day} / ${displayName(name)}`];
  if (!meta) return [...parts, NO_METADATA].join(' · ');
  const generation = isRecord(meta.generation) ? meta.generation : {};
  const model = textOrEmpty(isRecord(meta.request) ? meta.request.model : undefined);
  if (model !== '') parts.push(model);
  if (present(generation.prompt_tokens)) {
    parts.push(
      `输入 ${grouped(generation.prompt_tokens)} tok / 输出 ${grouped(generation.completion_tokens)} tok`,
    );
  }
  if (present(generation.cost_usd)) parts.push(dollars(generation.cost_usd));
  const finish = textOrEmpty(generation.finish);
  if (finish !== '') parts.push(finish);
  if (present(generation.wall_ms) && generation.wall_ms !== 0) {
    parts.push(`${Math.round(Number(generation.wall_ms) / 1000)} s`);
  }
  return parts.join(' · ');
}

export function resultView(day: string, name: string, content: ResultContent): ResultView {
  const output = textOrEmpty(content.text);
  const meta = parseMetadata(content.meta);
  const params = meta && isRecord(meta.params) ? meta.params : {};
  const generation = meta && isRecord(meta.generation) ? meta.generation : {};
  const skel = textOrEmpty(params.skel);
  const inputText = promptLayout({ p1: textOrEmpty(params.p1), p2: textOrEmpty(params.p2), skel });

  let inputStats = `${grouped(inputText.length)} 字`;
  if (present(generation.prompt_tokens)) inputStats += ` · prompt ${grouped(generation.prompt_tokens)} tok`;
  let outStats = `${grouped(output.length)} 字`;
  if (present(generation.completion_tokens)) outStats += ` · ${grouped(generation.completion_tokens)} tok`;

  const alignment = align(skel, output);
  let pureStats: string;
  let pureLines: PureLine[] | null = null;
  let pureHint = '';
  if (alignment.text === null) {
    pureStats = alignment.note || '—';
    pureHint = alignment.note || CANNOT_ALIGN;
  } else {
    pureStats = `${grouped(alignment.text.length)} 字 / ${grouped(alignment.kept)} 段`;
    if (alignment.mode === 'anchored') {
      pureStats += ` · 按骨架锚 ${alignment.matched}/${alignment.anchors}`;
      if ((alignment.dropped ?? 0) > 0) pureStats += `（漏抄 ${alignment.dropped}）`;
    }
    pureLines = striped(alignment.text, alignment.runs ?? []);
  }
  return {
    inputStats,
    inputText,
    pureStats,
    pureLines,
    pureHint,
    outStats,
    outText: output,
    summary: summaryOf(day, name, meta),
  };
}
