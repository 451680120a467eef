// A drop-down of the gaps of a result, numbered as "纯AI" numbers them, each shown by the start
// of its first line; choosing one asks for that gap to be written again.
import { anchorMap, outputGaps, outputLine, type AnchorMap } from '../../engine/anchors';
import { el, setChildren } from '../dom';

const PREVIEW = 14;

export interface GapPicker {
  root: HTMLSelectElement;
  // Offers the gaps of this output; none hides the picker.
  showMap(map: AnchorMap): void;
  show(skel: string, text: string): void;
  hide(): void;
}

export function createGapPicker(id: string, title: string, pick: (gap: number) => void): GapPicker {
  const root = el('select', { id, class: 'input pick gap-pick', attrs: { hidden: true, title } });
  root.addEventListener('change', () => {
    const gap = root.value === '' ? -1 : Number(root.value);
    root.value = '';
    if (gap >= 0) pick(gap);
  });
  const picker: GapPicker = {
    root,
    show(skel, text) {
      picker.showMap(anchorMap(skel, text));
    },
    showMap(map) {
      const gaps = outputGaps(map);
      setChildren(
        root,
        el('option', { text: '重写其中一段…', attrs: { value: '' } }),
        ...gaps.map((gap, i) => {
          const at = gap.lines[0]?.[0];
          const first = at === undefined ? '' : outputLine(map, at).trim();
          const preview = first.length > PREVIEW ? first.slice(0, PREVIEW) + '…' : first;
          return el('option', { text: `第 ${i + 1} 段：${preview}`, attrs: { value: String(i) } });
        }),
      );
      root.hidden = gaps.length === 0;
    },
    hide() {
      root.hidden = true;
    },
  };
  return picker;
}
