// Small formatting helpers for dates, counts, money and keys shared by the engine and the panes.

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

// A number, or 0 for anything that is not a finite number once converted.
export function numberOrZero(value: unknown): number {
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) ? n : 0;
}

// Rounded to an integer and grouped by thousands with ",": 1,234.
export function grouped(value: unknown): string {
  const n = Math.round(numberOrZero(value));
  const digits = String(Math.abs(n)).replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  return n < 0 ? '-' + digits : digits;
}

// Dollars with two decimals: $0.50.
export function dollars(value: unknown): string {
  return '$' + numberOrZero(value).toFixed(2);
}

// The first 8 code units of a key and "…"; "—" when there is none.
export function keyAbbrev(key: string): string {
  return key === '' ? '—' : key.slice(0, 8) + '…';
}
