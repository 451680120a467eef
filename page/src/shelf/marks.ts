// How a listed result tells itself apart in the results list, the compare picker and the export
// list: the name a writer reads (their own title, else the chapter title, else the file name)
// and marks for how it ended and what it is, from what the listing carries.
import type { ResultFile } from '../bridge/transport';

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
