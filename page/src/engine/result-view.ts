// What the results pane shows: the texts of the listing's days and items, and a saved result
// seen three ways (its inputs in the prompt layout, the model's own lines, the whole output)
// with the one-line summary of its metadata document. Every count is grouped by thousands, as
// in the list beside it.
import type { ResultContent, ResultFile } from '../bridge/transport';
import { dollars, grouped } from '../text/format';
import { alignment, keptPositions } from './align';
import { anchorMap, changedCopies, outputOffset, titleCopies, type AnchorMap } from './anchors';
import type { ResultRef } from './extras';
import { readMetadata, type RunInputs, type StoredDocument } from './record';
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
  // The run (the gap, as the gap picker numbers it) the line belongs to; null beyond the runs.
  gap: number | null;
  // Where the line starts in the output text.
  offset: number;
  // A line kept as the model's that is the writer's: the chapter's title, or an anchor the model
  // reworded (found at its place between its neighbours' copies).
  writers: 'title' | 'anchor' | null;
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

// A result as it was read, once: every view of it (the three panes, the fidelity marks, the gap
// picker, reruns, the comparison) takes its document and its anchor map from here.
export interface OpenedResult {
  ref: ResultRef;
  text: string;
  inputs: RunInputs;
  // Null without a readable metadata document.
  document: StoredDocument | null;
  map: AnchorMap;
}

export function openResult(ref: ResultRef, content: ResultContent | null): OpenedResult {
  const text = typeof content?.text === 'string' ? content.text : '';
  const document = readMetadata(content?.meta);
  const inputs = document ? { ...document.params } : { p1: '', p2: '', skel: '' };
  return { ref, text, inputs, document, map: anchorMap(inputs.skel, text) };
}

// Cut at the length limit: the run can be continued from its last anchor.
export function wasCut(opened: OpenedResult): boolean {
  const generation = opened.document?.generation;
  return generation?.finish === 'length' || generation?.truncated === true;
}

// Stopped before its end: stopped by the writer, cut at the length limit, or failed.
export function endedEarly(opened: Pick<OpenedResult, 'document'>): boolean {
  const generation = opened.document?.generation;
  if (!generation) return false;
  return (
    generation.truncated ||
    generation.finish === 'client_abort' ||
    generation.finish === 'length' ||
    generation.finish === 'error'
  );
}

function striped(aligned: string, runs: readonly number[], map: AnchorMap): PureLine[] {
  const lines = aligned.split('\n');
  const positions = keptPositions(map);
  const titles = new Set(titleCopies(map));
  const changed = new Set(changedCopies(map));
  const gaps = new Array<number | null>(lines.length).fill(null);
  let at = 0;
  runs.forEach((length, run) => {
    for (let i = 0; i < length && at < lines.length; i++, at++) gaps[at] = run;
  });
  return lines.map((line, i) => {
    const gap = gaps[i] as number | null;
    const at = positions[i] ?? 0;
    const writers = titles.has(at) ? 'title' : changed.has(at) ? 'anchor' : null;
    return { text: line, alt: gap !== null && gap % 2 === 1, gap, offset: outputOffset(map, at), writers };
  });
}

function summaryOf(ref: ResultRef, doc: StoredDocument | null): string {
  const parts = [`${ref.day} / ${displayName(ref.name)}`];
  if (!doc) return [...parts, NO_METADATA].join(' · ');
  const { generation } = doc;
  if (doc.model !== '') parts.push(doc.model);
  if (present(generation.prompt_tokens)) {
    parts.push(
      `输入 ${grouped(generation.prompt_tokens)} tok / 输出 ${grouped(generation.completion_tokens)} tok`,
    );
  }
  if (present(generation.cost_usd)) parts.push(dollars(generation.cost_usd));
  if (generation.finish !== '') parts.push(generation.finish);
  if (present(generation.wall_ms) && generation.wall_ms !== 0) {
    parts.push(`${Math.round(Number(generation.wall_ms) / 1000)} s`);
  }
  return parts.join(' · ');
}

export function viewOf(opened: OpenedResult): ResultView {
  const { text: output, inputs, document } = opened;
  const generation = document?.generation;
  const inputText = promptLayout(inputs);

  let inputStats = `${grouped(inputText.length)} 字`;
  if (present(generation?.prompt_tokens)) inputStats += ` · prompt ${grouped(generation?.prompt_tokens)} tok`;
  let outStats = `${grouped(output.length)} 字`;
  if (present(generation?.completion_tokens)) outStats += ` · ${grouped(generation?.completion_tokens)} tok`;

  const aligned = alignment(opened.map);
  let pureStats: string;
  let pureLines: PureLine[] | null = null;
  let pureHint = '';
  if (aligned.text === null) {
    pureStats = aligned.note || '—';
    pureHint = aligned.note || CANNOT_ALIGN;
  } else {
    pureStats = `${grouped(aligned.text.length)} 字 / ${grouped(aligned.kept)} 段`;
    if (aligned.mode === 'anchored') {
      pureStats += ` · 按骨架锚 ${aligned.matched}/${aligned.anchors}`;
      if ((aligned.dropped ?? 0) > 0) pureStats += `（漏抄 ${aligned.dropped}）`;
    }
    pureLines = striped(aligned.text, aligned.runs ?? [], opened.map);
  }
  return {
    inputStats,
    inputText,
    pureStats,
    pureLines,
    pureHint,
    outStats,
    outText: output,
    summary: summaryOf(opened.ref, document),
  };
}

export function resultView(day: string, name: string, content: ResultContent): ResultView {
  return viewOf(openResult({ day, name }, content));
}
