// The record of a finished run: the output saved as a text file beside a metadata document that
// says what the run was given, where it went and what the service reported.
import type { FullTransport } from '../bridge/transport';
import { errorText } from '../bridge/transport';
import type { Clock } from '../time/clock';
import type { SettingsStore } from '../settings/store';
import { dayText, timeText } from '../text/format';
import { deployment } from '../deployment';
import { isRecord, textOrEmpty } from '../text/values';
import { saveThroughDialog } from './dialog-save';
import { readExtras, withExtras, type ResultExtras } from './extras';
import type { StreamRecord } from './sse';

export const PAGE_VERSION = deployment.version;
export const APP_NAME = deployment.productName;
export const RESULT_SCHEMA = 'quillmere.result/1';
// The record keeps the key's first characters (stored as `key_prefix`) so that a user can tell
// which key ran; this is not the deployment's key prefix that every key begins with.
const KEY_HEAD_LENGTH = 8;

function keyHead(key: string): string {
  return key.slice(0, KEY_HEAD_LENGTH);
}

export interface RunInputs {
  p1: string;
  p2: string;
  skel: string;
}

// Everything a save writes, taken in one go so that later runs or settings changes cannot mix
// into it. `savedAt` is the one clock reading behind the day, the name and `saved_at`; it is set
// by the first write and kept for any later write of the same result, like `fileName`.
export interface ResultSnapshot {
  text: string;
  inputs: RunInputs | null;
  stream: StreamRecord | null;
  startedAt: number | null;
  lastCost: number | null;
  baseUrl: string;
  proxy: string;
  outDir: string;
  key: string;
  keyLabel: string;
  savedAt: number | null;
  fileName?: string | null;
  // Members written after the original ones (speed, rewrites, self-tests).
  extras?: ResultExtras;
}

export interface MetadataDocument {
  schema: string;
  app: { name: string; version: string };
  saved_at: string;
  text_file: string;
  text_chars: number;
  stats: { p1_chars: number; p2_chars: number; skel_chars: number };
  request: {
    base_url: string;
    proxy: string;
    model: string;
    key_prefix: string;
    key_label: string;
  };
  params: RunInputs;
  generation: {
    prompt_tokens: unknown;
    completion_tokens: unknown;
    cost_usd: number | null;
    finish: string;
    truncated: boolean;
    wall_ms: number | null;
  };
}

// A later save of the same second is told apart by "_2", "_3", …: "_" sorts after ".", so the
// listing's descending byte order still puts the latest save first.
export function resultFileName(date: Date, copy = 1): string {
  const time = timeText(date, '');
  return copy === 1 ? `quillmerev4-${time}.txt` : `quillmerev4-${time}_${copy}.txt`;
}

function usageMember(stream: StreamRecord | null, name: string): unknown {
  const value = stream?.usage?.[name];
  return value === undefined ? null : value;
}

function costOf(snapshot: ResultSnapshot): number | null {
  const streamCost = snapshot.stream?.costUsd;
  const cost = streamCost !== null && streamCost !== undefined ? streamCost : snapshot.lastCost;
  return typeof cost === 'number' && Number.isFinite(cost) ? cost : null;
}

export function buildMetadata(snapshot: ResultSnapshot, savedAt: number): MetadataDocument {
  const date = new Date(savedAt);
  const inputs = snapshot.inputs ?? { p1: '', p2: '', skel: '' };
  const stream = snapshot.stream;
  const doc: MetadataDocument = {
    schema: RESULT_SCHEMA,
    app: { name: APP_NAME, version: PAGE_VERSION },
    saved_at: `${dayText(date)}T${timeText(date, ':')}`,
    text_file: snapshot.fileName ?? resultFileName(date),
    text_chars: snapshot.text.length,
    stats: {
      p1_chars: inputs.p1.length,
      p2_chars: inputs.p2.length,
      skel_chars: inputs.skel.length,
    },
    request: {
      base_url: snapshot.baseUrl,
      proxy: snapshot.proxy,
      model: stream?.model ?? '',
      key_prefix: keyHead(snapshot.key),
      key_label: snapshot.keyLabel,
    },
    params: { p1: inputs.p1, p2: inputs.p2, skel: inputs.skel },
    generation: {
      prompt_tokens: usageMember(stream, 'prompt_tokens'),
      completion_tokens: usageMember(stream, 'completion_tokens'),
      cost_usd: costOf(snapshot),
      finish: stream?.finish ?? '',
      truncated: stream?.truncated ?? false,
      wall_ms: snapshot.startedAt === null ? null : savedAt - snapshot.startedAt,
    },
  };
  return withExtras(doc, snapshot.extras);
}

// What the readers of a saved document take from it, read once: a member that is missing or of
// another type counts as absent (a text as empty).
export interface StoredDocument {
  params: RunInputs;
  // As written: null or a number, or missing (undefined) in a document of another tool.
  generation: {
    prompt_tokens: unknown;
    completion_tokens: unknown;
    cost_usd: unknown;
    finish: string;
    truncated: boolean;
    wall_ms: unknown;
  };
  model: string;
  extras: ResultExtras;
}


// A document that is missing, does not parse or is not an object counts as none.
export function readMetadata(meta: string | null | undefined): StoredDocument | null {
  if (typeof meta !== 'string') return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(meta);
  } catch {
    return null;
  }
  if (!isRecord(parsed)) return null;
  const params = isRecord(parsed.params) ? parsed.params : {};
  const generation = isRecord(parsed.generation) ? parsed.generation : {};
  const request = isRecord(parsed.request) ? parsed.request : {};
  return {
    params: { p1: textOrEmpty(params.p1), p2: textOrEmpty(params.p2), skel: textOrEmpty(params.skel) },
    generation: {
      prompt_tokens: generation.prompt_tokens,
      completion_tokens: generation.completion_tokens,
      cost_usd: generation.cost_usd,
      finish: textOrEmpty(generation.finish),
      truncated: generation.truncated === true,
      wall_ms: generation.wall_ms,
    },
    model: textOrEmpty(request.model),
    extras: readExtras(parsed),
  };
}

// Two-space indentation; JSON.stringify leaves non-ASCII characters as they are.
export function metadataText(doc: MetadataDocument): string {
  return JSON.stringify(doc, null, 2);
}

// What a run hands the saver: the text to save and what it knows of its start.
export interface RunTake {
  text: string;
  record: StreamRecord | null;
  inputs: RunInputs | null;
  startedAt: number | null;
  lastCost: number | null;
}

// The settings and the key a snapshot records beside the run's own facts.
export interface SnapshotSource {
  store: Pick<SettingsStore, 'baseUrl' | 'proxy' | 'outDir'>;
  key(): string;
  keyLabel(): string;
}

export interface SaverDeps extends SnapshotSource {
  transport: Partial<Pick<FullTransport, 'saveResult' | 'saveText'>>;
  clock: Clock;
  toast(text: string, kind?: 'err'): void;
  refreshResults(): void;
}

export interface WriteOptions {
  auto?: boolean;
  // A later write of a result already saved: no success toast.
  silent?: boolean;
  // Told the failure's text as it is toasted (closing the window reports it to the shell).
  failed?(text: string): void;
}

export interface Saver {
  snapshot(take: RunTake): ResultSnapshot;
  // Resolves true when the text and its document were written to the results folder.
  write(snapshot: ResultSnapshot, options?: WriteOptions): Promise<boolean>;
}

export function createSaver(deps: SaverDeps): Saver {
  const { transport, toast } = deps;
  // Names this page has written, by day: a second result saved in the same second would
  // otherwise take the first one's name and replace its files.
  const taken = new Set<string>();
  const freshName = (date: Date): string => {
    let copy = 1;
    while (taken.has(`${dayText(date)}/${resultFileName(date, copy)}`)) copy += 1;
    const name = resultFileName(date, copy);
    taken.add(`${dayText(date)}/${name}`);
    return name;
  };

  const snapshot = (take: RunTake): ResultSnapshot => {
    const { store } = deps;
    return {
      text: take.text,
      inputs: take.inputs ? { ...take.inputs } : null,
      stream: take.record ? { ...take.record } : null,
      startedAt: take.startedAt,
      lastCost: take.lastCost,
      baseUrl: store.baseUrl(),
      proxy: store.proxy(),
      outDir: store.outDir(),
      key: deps.key(),
      keyLabel: deps.keyLabel(),
      savedAt: null,
    };
  };

  const write = async (snap: ResultSnapshot, options: WriteOptions = {}): Promise<boolean> => {
    const auto = options.auto === true;
    if (snap.text === '') {
      if (!auto) toast('还没有可保存的内容', 'err');
      return false;
    }
    snap.savedAt ??= deps.clock.now();
    const date = new Date(snap.savedAt);
    snap.fileName ??= freshName(date);
    const name = snap.fileName;
    if (!transport.saveResult) {
      await saveThroughDialog(transport, toast, name, snap.text);
      return false;
    }
    const doc = metadataText(buildMetadata(snap, snap.savedAt));
    try {
      const saved = await transport.saveResult(snap.outDir, dayText(date), name, snap.text, doc);
      if (!options.silent) {
        const toFolder = !!saved && typeof saved.text_path === 'string' && saved.text_path !== '';
        toast(
          auto
            ? toFolder
              ? '已自动保存到输出文件夹'
              : '已自动保存'
            : toFolder
              ? '已保存到输出文件夹'
              : '已保存',
        );
      }
      deps.refreshResults();
      return true;
    } catch (reason) {
      const text = '保存失败：' + errorText(reason);
      toast(text, 'err');
      options.failed?.(text);
      return false;
    }
  };

  return { snapshot, write };
}
