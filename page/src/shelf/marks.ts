// How a listed result tells itself apart in the results list, the compare picker and the export
// list: the name a writer reads (their own title, else the chapter title, else the file name)
// and marks for how it ended and what it is, from what the listing carries.
import type { ResultFile } from '../bridge/transport';
import { displayName } from '../engine/result-view';

export type EndMark = 'stopped' | 'cut' | 'failed';
export type KindMark = 'merged' | 'gap' | 'continue' | 'self_test';

export interface ResultLabel {
  name: string;
  // The chapter title when the writer's own title is shown instead of it, else null.
  chapter: string | null;
  end: EndMark | null;
  kind: KindMark | null;
}

export function endMark(file: Pick<ResultFile, 'finish' | 'truncated'>): EndMark | null {
  if (file.finish === 'client_abort') return 'stopped';
  if (file.finish === 'length' || file.truncated === true) return 'cut';
  if (file.finish === 'error') return 'failed';
  return null;
}

export function resultLabel(file: ResultFile): ResultLabel {
  const own = file.own_title ?? null;
  const title = file.title ?? null;
  return {
    name: own ?? title ?? file.name,
    chapter: own !== null ? title : null,
    end: endMark(file),
    kind: file.kind ?? null,
  };
}

export const END_TEXTS: Readonly<Record<EndMark, string>> = {
  stopped: '已停止',
  cut: '到上限截断',
  failed: '失败',
};
export const KIND_TEXTS: Readonly<Record<KindMark, string>> = {
  merged: '合并',
  gap: '重写一段',
  continue: '续写',
  self_test: '自测',
};

// The label's marks as the writer reads them, how it ended first.
export function markTexts(label: ResultLabel): string[] {
  return [label.end && END_TEXTS[label.end], label.kind && KIND_TEXTS[label.kind]].filter(
    (text): text is string => typeof text === 'string',
  );
}

// A listed result on one line of plain text (the compare picker, the export list): its name, then
// the file's own name when a title stands for it, then its marks.
export function labelLine(file: ResultFile): string {
  const label = resultLabel(file);
  const marks = markTexts(label);
  const shown = displayName(file.name);
  return (
    (label.name === file.name ? shown : `${label.name} · ${shown}`) +
    (marks.length > 0 ? `（${marks.join(' · ')}）` : '')
  );
}
