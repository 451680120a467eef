// The output area of a run. The run hands it the whole accumulated text on every frame, which
// at the service's pace is hundreds of times a second; the page only paints once per animation
// frame, so the text is written then, by appending what is new when the text only grew. The
// reader stays at the end if they were within reach of it just before the text changed.

// The reader follows the stream while within this many pixels of the output's end.
export const FOLLOW_MARGIN_PX = 48;

// Whether a scrolled box shows its end; a box that cannot tell is not at its end.
export function isAtEnd(box: { scrollHeight: number; scrollTop: number; clientHeight: number }) {
  const rest = box.scrollHeight - box.scrollTop - box.clientHeight;
  return Number.isFinite(rest) && rest < FOLLOW_MARGIN_PX;
}

export interface OutputArea {
  // Shows the text by the next frame; an empty text empties the area at once, so a run that
  // starts never shows the last one's text while its first frame is still to come.
  set(text: string): void;
  // The text as shown once every pending change is in.
  text(): string;
  // Shows the text at once (a finished run's).
  setNow(text: string): void;
  // Empties the area at once.
  clear(): void;
  // Marks a stretch of the text shown (the part a rerun wrote again) until the text changes.
  mark(start: number, end: number): void;
}

export function createOutputArea(
  box: HTMLElement,
  frames: Pick<Window, 'requestAnimationFrame'>,
): OutputArea {
  const node = box.ownerDocument.createTextNode('');
  box.replaceChildren(node);
  let pending: string | null = null;
  let scheduled = false;
  // While a stretch is marked the text stands in three nodes; one again before any change.
  let marked = false;
  const unmark = () => {
    if (!marked) return;
    marked = false;
    node.data = box.textContent ?? '';
    box.replaceChildren(node);
  };

  const flush = () => {
    scheduled = false;
    if (pending === null) return;
    unmark();
    const text = pending;
    pending = null;
    const follow = isAtEnd(box);
    const shown = node.data;
    if (text.length > shown.length && text.startsWith(shown)) node.appendData(text.slice(shown.length));
    else if (text !== shown) node.data = text;
    if (follow) box.scrollTop = box.scrollHeight;
  };

  const clear = () => {
    pending = null;
    unmark();
    node.data = '';
  };

  return {
    set(text) {
      if (text === '') {
        clear();
        return;
      }
      pending = text;
      if (scheduled) return;
      scheduled = true;
      frames.requestAnimationFrame(flush);
    },
    text() {
      flush();
      return marked ? (box.textContent ?? '') : node.data;
    },
    setNow(text) {
      pending = text;
      flush();
    },
    clear,
    mark(start, end) {
      flush();
      unmark();
      const text = node.data;
      if (start >= end || end > text.length) return;
      const doc = box.ownerDocument;
      const part = doc.createElement('mark');
      part.className = 'rewritten';
      part.title = '这一段是重写的';
      part.textContent = text.slice(start, end);
      box.replaceChildren(doc.createTextNode(text.slice(0, start)), part, doc.createTextNode(text.slice(end)));
      marked = true;
    },
  };
}
