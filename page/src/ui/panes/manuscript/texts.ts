// The manuscript pane's messages.
import type { ManuscriptFile } from '../../../bridge/transport';
import type { QueueProgress } from '../../../manuscript/queue';
import { usdText } from '../../../engine/runtools';

export function unreadableText(files: readonly ManuscriptFile[]): string {
  const bad = files.filter((f) => f.text === null);
  return bad.map((f) => `无法读取 ${f.name}：${f.error ?? ''}`).join('；');
}

export function fileChanged(refusal: string): string {
  return `${refusal}。点「仍然覆盖」写入，磁盘上现在的内容会留作旧版本。`;
}

export function speedOf(charsPerSecond: number | null): string {
  return charsPerSecond === null ? '' : ` · ${Math.round(charsPerSecond)} 字/秒`;
}

export function progressText(p: QueueProgress, waitSeconds: number | null): string {
  const head = `第 ${p.position} / ${p.total} 个（第 ${p.index + 1} 章）`;
  const waiting = p.status === 'waiting' && waitSeconds !== null ? ` · 限流，${waitSeconds} 秒后重试` : '';
  return `${head}${waiting}${speedOf(p.charsPerSecond)} · 已花 ${usdText(p.cost)}`;
}

export function queueEndText(p: QueueProgress): string {
  switch (p.status) {
    case 'done':
      return `队列完成：${p.finished.length} 章，已花 ${usdText(p.cost)}`;
    case 'stopped':
      return `队列已停止在第 ${p.index + 1} 章（已生成的部分已保存）；「续跑」从第一个没有完整成果的章节开始`;
    case 'failed':
      return `第 ${p.index + 1} 章失败：${p.reason ?? ''}；已完成的 ${p.finished.length} 章都已保存`;
    default:
      return '';
  }
}

export function estimateLine(
  total: number,
  unknown: number,
  balance: number | null,
  enough: boolean | null,
): string {
  const parts = [`预计 ${usdText(total)}`];
  if (unknown > 0) parts.push(`${unknown} 章无法估算`);
  if (balance !== null) parts.push(`余额 ${usdText(balance)}`);
  const line = parts.join(' · ');
  return enough === false ? `${line}；余额不够，再点一次「开始队列」仍会开始` : line;
}
