// The "书稿" tab: a writer's manuscript opened (a folder of chapter files or one book file) and
// remembered, its chapters listed with their results, a chapter put into the "超分" inputs, a
// result accepted into the book with undo, and the queue over a range of chapters.
import { errorText, type ManuscriptFiles } from '../../../bridge/transport';
import type { ResultExtras } from '../../../engine/extras';
import { hollow } from '../../../engine/skeleton';
import {
  afterWrite,
  acceptWrite,
  chapterInput,
  chaptersOf,
  contextFor,
  type ManuscriptChapter,
} from '../../../manuscript/manuscript';
import { fileChanged, unreadableText } from './texts';
import {
  candidates,
  holdsResult,
  readResultOf,
  refKey,
  resultsByChapter,
  type ChapterResult,
  type ReadResult,
} from '../../../manuscript/results';
import type { ResultRef } from '../../../engine/extras';
import { writerChars } from '../../../engine/token-counts';
import { grouped } from '../../../text/format';
import { showError } from '../../components';
import type { Pane, PaneActions, PaneContext } from '../../context';
import { el, setChildren, setText } from '../../dom';
import { createQueueBox } from './queue-box';

export const NOT_IN_SHELL = '书稿只能在桌面客户端中打开';
export const CHANGED_ON_DISK = '书稿在打开后已改动';

export function createManuscriptPane(ctx: PaneContext): Pane {
  const { transport, store, actions, toast } = ctx;

  const btnFolder = el('button', { id: 'btn-ms-folder', class: 'btn primary', text: '打开文件夹…' });
  const btnFile = el('button', { id: 'btn-ms-file', class: 'btn', text: '打开单个文件…' });
  const btnReload = el('button', {
    id: 'btn-ms-reload',
    class: 'btn ghost',
    text: '重新读取',
    attrs: { disabled: true },
  });
  const pathLine = el('div', { id: 'ms-path', class: 'hint ms-path', text: '还没有打开书稿' });
  const openError = el('div', { id: 'ms-error', class: 'formerr', attrs: { hidden: true } });
  const list = el('div', { id: 'ms-chapters', class: 'ms-chapters', attrs: { role: 'listbox' } });

  const selTitle = el('div', { id: 'ms-selected', class: 'ms-selected-title' });
  const btnFill = el('button', { id: 'btn-ms-fill', class: 'btn primary', text: '填入超分' });
  const pickResult = el('select', { id: 'pick-ms-result', class: 'input pick ms-pick' });
  const btnView = el('button', { id: 'btn-ms-view', class: 'btn ghost', text: '在成果中查看' });
  const btnAccept = el('button', { id: 'btn-ms-accept', class: 'btn', text: '采用' });
  const btnOverwrite = el('button', {
    id: 'btn-ms-overwrite',
    class: 'btn danger',
    text: '仍然覆盖',
    attrs: { hidden: true },
  });
  const btnUndo = el('button', {
    id: 'btn-ms-undo',
    class: 'btn ghost',
    text: '撤销',
    attrs: { hidden: true },
  });
  const chapterStatus = el('div', { id: 'ms-chapter-status', class: 'hint' });
  const chapterBox = el(
    'div',
    { id: 'ms-chapter', class: 'ms-chapter', attrs: { hidden: true } },
    selTitle,
    el(
      'div',
      { class: 'actions ms-chapter-actions' },
      btnFill,
      pickResult,
      btnView,
      btnAccept,
      btnOverwrite,
      btnUndo,
    ),
    chapterStatus,
  );

  // The manuscript as opened, its chapters, and what is known of the results.
  let book: ManuscriptFiles | null = null;
  let chapters: ManuscriptChapter[] = [];
  let selected: number | null = null;
  let opening: Promise<void> | null = null;
  const read = new Map<string, ReadResult>();
  let order: ResultRef[] = [];
  let byChapter = new Map<string, ChapterResult[]>();
  // The last acceptance, which 撤销 takes back.
  let lastAccept: { name: string; version: string; fingerprint: string; place: number } | null =
    null;

  const fingerprintOf = (name: string) => book?.files.find((f) => f.name === name)?.fingerprint;
  const encodingOf = (name: string) => book?.files.find((f) => f.name === name)?.encoding ?? null;
  const resultsOf = (i: number) => byChapter.get(chapters[i]?.key ?? '') ?? [];
  const acceptedResult = (i: number) => {
    const chapter = chapters[i];
    return chapter ? (resultsOf(i).find((r) => holdsResult(chapter, r.text)) ?? null) : null;
  };
  const finishedResult = (i: number) =>
    resultsOf(i).some((r) => read.get(refKey(r.ref))?.finished === true);

  // A stopped, cut or failed run is told apart in the picker.
  const unfinished = (r: ChapterResult) => read.get(refKey(r.ref))?.finished === false;

  const extrasFor = (i: number): ResultExtras => {
    const chapter = chapters[i] as ManuscriptChapter;
    return {
      manuscript: book?.path ?? '',
      chapter: { key: chapter.key, place: i + 1, title: chapter.title },
    };
  };

  const regroup = () => {
    const known = order.flatMap((ref) => {
      const result = read.get(refKey(ref));
      return result ? [{ ref, result }] : [];
    });
    byChapter = resultsByChapter(book?.path ?? '', known);
  };

  const drawList = () => {
    setChildren(
      list,
      ...chapters.map((chapter, i) => {
        const results = resultsOf(i);
        const accepted = acceptedResult(i) !== null;
        return el(
          'div',
          {
            class: ['ms-row', i === selected ? 'active' : ''],
            attrs: { 'data-index': i, role: 'option', 'aria-selected': String(i === selected) },
            on: { click: () => select(i) },
          },
          el('span', { class: 'ms-num', text: `第 ${i + 1} 章` }),
          el('span', { class: 'ms-title', text: chapter.title || chapter.file }),
          el('span', { class: 'ms-chars', text: `${grouped(writerChars(chapter.text))} 字` }),
          el('span', {
            class: ['ms-mark', 'ms-has', results.length > 0 ? 'on' : ''],
            text: results.length > 0 ? `成果 ${results.length}` : '无成果',
          }),
          el('span', {
            class: ['ms-mark', 'ms-accepted', accepted ? 'on' : ''],
            text: accepted ? '已采用' : '',
          }),
        );
      }),
    );
  };

  const drawChapter = () => {
    const i = selected;
    chapterBox.hidden = i === null || !chapters[i];
    if (i === null || !chapters[i]) return;
    const chapter = chapters[i] as ManuscriptChapter;
    setText(selTitle, `第 ${i + 1} 章 · ${chapter.title || chapter.file}`);
    setText(btnAccept, `采用为第 ${i + 1} 章`);
    const results = resultsOf(i);
    const accepted = acceptedResult(i);
    const keep = pickResult.value;
    setChildren(
      pickResult,
      ...results.map((r) =>
        el('option', {
          text:
            `${r.ref.day} ${r.ref.name.replace(/\.txt$/, '')}` +
            (unfinished(r) ? '（未完成）' : '') +
            (r === accepted ? '（已采用）' : ''),
          attrs: { value: refKey(r.ref) },
        }),
      ),
    );
    if (results.some((r) => refKey(r.ref) === keep)) pickResult.value = keep;
    pickResult.disabled = results.length === 0;
    btnView.disabled = results.length === 0;
    btnAccept.disabled = results.length === 0 || !transport.acceptChapter;
    btnUndo.hidden = lastAccept?.place !== i + 1;
  };

  const draw = () => {
    drawList();
    drawChapter();
    queue.chaptersChanged(chapters.length);
  };

  const select = (i: number) => {
    if (selected !== i) {
      btnOverwrite.hidden = true;
      setText(chapterStatus, '');
    }
    selected = i;
    draw();
    queue.chapterSelected(i);
  };

  // The results of the chapters: the listing, then each result not read yet whose title could
  // be a chapter's.
  const refreshResults = async () => {
    if (!book || !transport.listResults || !transport.readResult) return;
    let days;
    try {
      days = await transport.listResults(store.outDir());
    } catch {
      // Without a listing the chapters show no results; the list itself still works.
      return;
    }
    order = candidates(days, chapters);
    for (const ref of order) {
      if (read.has(refKey(ref))) continue;
      try {
        const content = await transport.readResult(store.outDir(), ref.day, ref.name);
        read.set(refKey(ref), readResultOf(content.text, content.meta));
      } catch {
        // A result that cannot be read (removed meanwhile) belongs to no chapter.
      }
    }
    regroup();
    draw();
  };

  const showBook = (opened: ManuscriptFiles) => {
    book = opened;
    chapters = chaptersOf(opened);
    if (selected !== null && selected >= chapters.length) selected = null;
    setText(pathLine, `${opened.path}（${opened.kind === 'folder' ? '文件夹' : '单个文件'}，${chapters.length} 章）`);
    showError(openError, unreadableText(opened.files));
    btnReload.disabled = false;
    draw();
  };

  const open = (path: string): Promise<void> => {
    const openManuscript = transport.openManuscript;
    if (!openManuscript) {
      showError(openError, NOT_IN_SHELL);
      return Promise.resolve();
    }
    opening = (async () => {
      try {
        const opened = await openManuscript(path);
        store.setManuscript(opened.path);
        if (book?.path !== opened.path) {
          selected = null;
          lastAccept = null;
        }
        showBook(opened);
        await refreshResults();
      } catch (reason) {
        showError(openError, errorText(reason));
      } finally {
        opening = null;
      }
    })();
    return opening;
  };

  const pickAndOpen = async (pick: ((title: string) => Promise<string | null>) | undefined, title: string) => {
    if (!pick) {
      showError(openError, NOT_IN_SHELL);
      return;
    }
    let path: string | null;
    try {
      path = await pick(title);
    } catch (reason) {
      showError(openError, errorText(reason));
      return;
    }
    if (path !== null) await open(path);
  };

  // Chapter N into the "超分" inputs: N-2 and N-1 from the book, N's skeleton file to the
  // skeleton input, else its text to the hollowing box.
  const fill = () => {
    if (selected === null || !chapters[selected]) return;
    const context = contextFor(chapters, selected, new Map());
    const input = chapterInput(chapters[selected] as ManuscriptChapter);
    const extras = extrasFor(selected);
    if (input.box === 'skeleton') actions.fillInputs({ ...context, skel: input.text }, extras);
    else actions.fillInputs({ ...context, hollow: input.text }, extras);
  };

  // Writes a result into chapter i; `fingerprint` null overwrites a file changed on disk.
  // Answers the chapter's key, or throws the backend's refusal.
  const acceptInto = async (i: number, result: string, fingerprint: string | null | undefined) => {
    const acceptChapter = transport.acceptChapter;
    const chapter = chapters[i];
    if (!book || !chapter || !acceptChapter) throw new Error(NOT_IN_SHELL);
    const bookText = book.kind === 'file' ? (book.files[0]?.text ?? null) : null;
    const write = acceptWrite(chapter, result, bookText);
    const finger = fingerprint === undefined ? (fingerprintOf(write.name) ?? null) : fingerprint;
    const written = await acceptChapter(book.path, write.name, write.text, finger);
    const encoding = encodingOf(write.name);
    showBook(afterWrite(book, write.name, write.text, written.fingerprint));
    lastAccept = { name: write.name, version: written.version, fingerprint: written.fingerprint, place: i + 1 };
    draw();
    return { key: chapters[i]?.key ?? chapter.key, encoding, written };
  };

  const chosenResult = (): ChapterResult | null => {
    if (selected === null) return null;
    const results = resultsOf(selected);
    return results.find((r) => refKey(r.ref) === pickResult.value) ?? results[0] ?? null;
  };

  const undo = async () => {
    const undoing = lastAccept;
    if (!book || !undoing || !transport.restoreChapter) return;
    try {
      await transport.restoreChapter(book.path, undoing.name, undoing.version, undoing.fingerprint);
      lastAccept = null;
      toast(`已撤销第 ${undoing.place} 章的采用`);
      await open(book.path);
    } catch (reason) {
      toast('撤销失败：' + errorText(reason), 'err');
    }
  };

  const accept = async (fingerprint?: null) => {
    const chosen = chosenResult();
    const i = selected;
    if (!chosen || i === null) return;
    btnOverwrite.hidden = true;
    try {
      const { encoding, written } = await acceptInto(i, chosen.text, fingerprint);
      setText(chapterStatus, '');
      // The backend keeps the file's own encoding unless it cannot hold the new text.
      const note =
        encoding && written.encoding !== '' && written.encoding !== encoding
          ? `；原文件是 ${encoding}，新文本含它无法表示的字，已存为 ${written.encoding}，原来的字节留在旧版本里`
          : '';
      toast(`已采用为第 ${i + 1} 章${note}`, undefined, { label: '撤销', run: () => void undo() });
    } catch (reason) {
      const text = errorText(reason);
      if (text.startsWith(CHANGED_ON_DISK)) {
        setText(chapterStatus, fileChanged(text));
        btnOverwrite.hidden = false;
      } else {
        toast('采用失败：' + text, 'err');
      }
    }
  };

  const queue = createQueueBox(ctx, {
    chapters: () => chapters,
    inputsFor(i, accepted) {
      const chapter = chapters[i] as ManuscriptChapter;
      const input = chapterInput(chapter);
      const skel = input.box === 'skeleton' ? input.text : hollow(input.text).text;
      return { ...contextFor(chapters, i, accepted), skel };
    },
    async run(i, inputs) {
      const { outcome, ref } = await actions.runWith(inputs, extrasFor(i));
      if (ref) {
        const result = readResultOf(outcome.kind === 'rate_limited' ? '' : outcome.text, null);
        read.set(refKey(ref), {
          ...result,
          manuscript: book?.path ?? '',
          chapter: chapters[i]?.key ?? null,
          finished: outcome.kind === 'done',
        });
        order = [ref, ...order];
        regroup();
        draw();
      }
      return outcome;
    },
    async accept(i, text) {
      const { key } = await acceptInto(i, text, undefined);
      return { key, text: chapters[i]?.text ?? text };
    },
    finished: finishedResult,
  });

  const root = el(
    'div',
    { class: 'ms-wrap' },
    el(
      'section',
      { id: 'ms-open-card', class: 'sbox' },
      el('h3', { class: 'sbox-title', text: '书稿' }),
      el(
        'div',
        { class: 'hint' },
        '一章一个 .txt 的文件夹，或整本书一个 .txt；章节的骨架文件放在旁边（第3章.txt → 第3章.skel.txt，全书.txt → 全书-3.skel.txt）。',
      ),
      el('div', { class: 'actions' }, btnFolder, btnFile, btnReload),
      pathLine,
      openError,
      list,
      chapterBox,
    ),
    queue.card,
  );
  Object.assign(ctx.els, {
    btnMsFolder: btnFolder,
    btnMsFile: btnFile,
    btnMsReload: btnReload,
    msPath: pathLine,
    msChapters: list,
    btnMsFill: btnFill,
    btnMsAccept: btnAccept,
  });

  btnFolder.addEventListener('click', () => void pickAndOpen(transport.pickFolder, '选择书稿文件夹'));
  btnFile.addEventListener('click', () => void pickAndOpen(transport.pickTextFile, '选择书稿文件'));
  btnReload.addEventListener('click', () => void (book && open(book.path)));
  btnFill.addEventListener('click', fill);
  btnView.addEventListener('click', () => {
    const chosen = chosenResult();
    if (!chosen) return;
    actions.setTab('results');
    void actions.viewResult(chosen.ref.day, chosen.ref.name);
  });
  btnAccept.addEventListener('click', () => void accept());
  btnOverwrite.addEventListener('click', () => void accept(null));
  btnUndo.addEventListener('click', () => void undo());

  Object.assign(actions, {
    showManuscript() {
      if (opening) return;
      const stored = store.manuscript();
      if (!book && stored !== '') void open(stored);
      else if (book) void refreshResults();
    },
  } satisfies Pick<PaneActions, 'showManuscript'>);

  return { root };
}
