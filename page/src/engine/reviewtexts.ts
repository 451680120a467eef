// The texts of the review and run tools, built from their figures; the panes set them as plain
// text.
import type { ResultExtras } from './extras';
import type { FidelityReport } from './fidelity';
import { displayName } from './result-view';
import type { SpeedFigures } from './speed';
import { usdText } from './runtools';

const percent = (share: number) => `${Math.round(share * 100)}%`;
const oneDecimal = (n: number) => (Math.round(n * 10) / 10).toFixed(1);

export function fidelityText(report: FidelityReport | null): string {
  if (!report) return '';
  const { unchanged, punctuation, changed, missing } = report.counts;
  return (
    `锚 ${report.anchors.length}：原样 ${unchanged} · 仅标点 ${punctuation} · ` +
    `改动 ${changed} · 漏抄 ${missing}`
  );
}

// "首字 1.2 s · 35.0 字/s · 20.0 tok/s", each part only once it is known.
export function speedText(figures: SpeedFigures | null | undefined): string {
  if (!figures) return '';
  const parts: string[] = [];
  if (figures.firstTextMs !== null) parts.push(`首字 ${oneDecimal(figures.firstTextMs / 1000)} s`);
  if (figures.charsPerSecond !== null) parts.push(`${oneDecimal(figures.charsPerSecond)} 字/s`);
  if (figures.tokensPerSecond !== null) parts.push(`${oneDecimal(figures.tokensPerSecond)} tok/s`);
  return parts.join(' · ');
}

// Parts added to a result's summary line, for the members a document has.
export function extraSummaryParts(extras: ResultExtras): string[] {
  const parts: string[] = [];
  const speed = speedText({
    firstTextMs: extras.first_text_ms ?? null,
    charsPerSecond: extras.chars_per_s ?? null,
    tokensPerSecond: extras.tokens_per_s ?? null,
  });
  if (speed !== '') parts.push(speed);
  if (extras.merged) {
    const [a, b] = extras.merged.from;
    parts.push(`合并自 ${displayName(a.name)} 与 ${displayName(b.name)}`);
  }
  if (extras.rewrite) {
    const what =
      extras.rewrite.kind === 'continue' ? '续写' : `重写第 ${(extras.rewrite.gap ?? 0) + 1} 段`;
    parts.push(`${what}自 ${displayName(extras.rewrite.from.name)}`);
  }
  if (extras.self_test) parts.push(`自测相似度 ${percent(extras.self_test.overall)}`);
  return parts;
}

// "预计 $0.0123 · 余额 $4.9900"; empty without an estimate.
export function estimateText(estimate: number | null, balance: number | null): string {
  if (estimate === null) return '';
  const text = `预计 ${usdText(estimate)}`;
  return balance === null ? text : `${text} · 余额 ${usdText(balance)}`;
}

export function similarityText(share: number): string {
  return percent(share);
}
