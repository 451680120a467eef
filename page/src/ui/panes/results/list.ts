// The results list: a group per day, each result an item showing its title, its file's name, its
// counts and its marks. A listing of thousands is laid out as blocks of items; a block holds its
// items only once it comes near the view (a view's height above or below it), and until then
// stands at their estimated height, so that the list scrolls over its whole length.
import type { ResultDay, ResultFile } from '../../../bridge/transport';
import { displayName, fileCountText, NO_RESULTS } from '../../../engine/result-view';
import { END_TEXTS, KIND_TEXTS, markTexts, resultLabel } from '../../../shelf/marks';
import { dayGroup } from '../../components';
import type { Timers } from '../../context';
import { el, setChildren } from '../../dom';

// Items per block and per task: laying out one costs the page about a tenth of a millisecond, so
// a block is drawn well within a frame, and one fills any window.
export const LIST_BATCH = 50;

const ESTIMATED_ITEM_PX = 56;

export interface ListDrawer {
  draw(days: readonly ResultDay[]): void;
  // Replaces the list by one hint line.
  hint(text: string): void;
  // Marks the opened item (none for nulls), also in the blocks drawn later.
  highlight(day: string | null, name: string | null): void;
  // The listing drawn last, in its order.
  listed(): readonly ResultDay[];
  fileOf(day: string, name: string): ResultFile | null;
  // Changes a listed result and draws its item again.
  update(day: string, name: string, change: Partial<ResultFile>): void;
}

interface Block {
  day: ResultDay;
  from: number;
  to: number;
  node: HTMLElement;
}

export function hint(text: string): HTMLElement {
  return el('div', { class: 'hint', text });
}

function resultItem(day: string, file: ResultFile, active: boolean): HTMLElement {
  const label = resultLabel(file);
  const named = label.name !== file.name;
  const marks = [
    label.end && el('span', { class: `rmark rmark-${label.end}`, text: END_TEXTS[label.end] }),
    label.kind && el('span', { class: 'rmark', text: KIND_TEXTS[label.kind] }),
  ];
  const tip = [named ? label.name : '', label.chapter ?? '', displayName(file.name), ...markTexts(label)];
  return el(
    'button',
    {
      class: active ? 'ritem active' : 'ritem',
      attrs: { 'data-day': day, 'data-name': file.name, title: tip.filter(Boolean).join('\n') },
    },
    named &&
      el(
        'span',
        { class: 'rtitle' },
        label.name,
        label.chapter !== null && el('span', { class: 'rchapter', text: label.chapter }),
      ),
    el('span', { class: 'rname', text: displayName(file.name) }),
    el('span', { class: 'rinfo' }, el('span', { class: 'rchars', text: fileCountText(file) }), ...marks),
  );
}

export function createListDrawer(list: HTMLElement, timers: Timers): ListDrawer {
  let days: readonly ResultDay[] = [];
  // Blocks still standing at their estimated height.
  let pending: Block[] = [];
  let active: { day: string; name: string } | null = null;
  let scheduled = false;
  // An item's height, estimated until the first block drawn tells it.
  let itemHeight = ESTIMATED_ITEM_PX;
  let measured = false;
  const standIn = (block: Block) => {
    block.node.style.height = `${(block.to - block.from) * itemHeight}px`;
  };

  const fileOf = (day: string, name: string) =>
    days.find((d) => d.day === day)?.files.find((f) => f.name === name) ?? null;
  const isActive = (day: string, name: string) => active?.day === day && active.name === name;

  const drawBlock = (block: Block) => {
    const { day, from, to, node } = block;
    setChildren(node, ...day.files.slice(from, to).map((file) => resultItem(day.day, file, isActive(day.day, file.name))));
    node.classList.remove('rpending');
    node.style.removeProperty('height');
    if (!measured && node.offsetHeight > 0) {
      measured = true;
      itemHeight = node.offsetHeight / (to - from);
      pending.forEach(standIn);
    }
  };

  // The pending blocks within a view's height of the view, nearest first; none while the list
  // is not shown (its size changes when it is, and that draws them).
  const near = (): Block[] => {
    if (list.getClientRects().length === 0) return [];
    const box = list.getBoundingClientRect();
    const top = box.top - list.clientHeight;
    const bottom = box.bottom + list.clientHeight;
    return pending
      .map((block) => ({ block, rect: block.node.getBoundingClientRect() }))
      .filter(({ rect }) => rect.bottom >= top && rect.top <= bottom)
      .sort((a, b) => Math.abs(a.rect.top - box.top) - Math.abs(b.rect.top - box.top))
      .map(({ block }) => block);
  };

  // Draws the nearest blocks, about LIST_BATCH items, now and the next near ones in a task of
  // their own.
  const fill = () => {
    scheduled = false;
    let budget = LIST_BATCH;
    for (const block of near()) {
      if (budget <= 0) break;
      pending = pending.filter((each) => each !== block);
      drawBlock(block);
      budget -= block.to - block.from;
    }
    if (budget <= 0 && pending.length > 0) schedule();
  };
  const schedule = () => {
    if (scheduled) return;
    scheduled = true;
    timers.setTimeout(fill, 0);
  };
  list.addEventListener('scroll', schedule, { passive: true });
  new ResizeObserver(schedule).observe(list);

  return {
    draw(listing) {
      days = listing;
      active = null;
      pending = [];
      if (days.length === 0) {
        setChildren(list, hint(NO_RESULTS));
        return;
      }
      const groups = days.map((day) => {
        const blocks: HTMLElement[] = [];
        for (let from = 0; from < day.files.length; from += LIST_BATCH) {
          const to = Math.min(day.files.length, from + LIST_BATCH);
          const block = { day, from, to, node: el('div', { class: 'rbatch rpending' }) };
          standIn(block);
          pending.push(block);
          blocks.push(block.node);
        }
        return dayGroup(day.day, day.files.length, ...blocks);
      });
      setChildren(list, ...groups);
      fill();
    },
    hint(text) {
      days = [];
      pending = [];
      setChildren(list, hint(text));
    },
    highlight(day, name) {
      active = day === null || name === null ? null : { day, name };
      for (const item of list.querySelectorAll<HTMLElement>('.ritem')) {
        const { day: itemDay, name: itemName } = item.dataset;
        item.className = itemDay !== undefined && itemName !== undefined && isActive(itemDay, itemName) ? 'ritem active' : 'ritem';
      }
    },
    listed: () => days,
    fileOf,
    update(day, name, change) {
      const file = fileOf(day, name);
      if (!file) return;
      Object.assign(file, change);
      for (const item of list.querySelectorAll<HTMLElement>('.ritem')) {
        if (item.dataset.day === day && item.dataset.name === name) {
          item.replaceWith(resultItem(day, file, isActive(day, name)));
        }
      }
    },
  };
}
