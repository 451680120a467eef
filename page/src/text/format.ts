// Small formatting helpers for dates and counts shared by the result record and the panes.

export function pad2(n: number): string {
  return n < 10 ? '0' + n : String(n);
}

// Year, month and day in local time, joined with hyphens: 2026-03-07.
export function dayText(date: Date): string {
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

// Hour, minute and second in local time, each two digits, joined by the separator.
export function timeText(date: Date, separator: string): string {
  return [date.getHours(), date.getMinutes(), date.getSeconds()].map(pad2).join(separator);
}
