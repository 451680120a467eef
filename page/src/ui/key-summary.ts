// The key summary of the top bar: the key abbreviated, the account's label and its balance.
import { dollars, keyAbbrev } from '../text/format';
import type { Account } from './context';
import { NO_KEY } from './frame';

export function keySummary(key: string, me: Account | null): string {
  if (key === '') return NO_KEY;
  const label = me?.label;
  const labelText = label === null || label === undefined ? '' : String(label);
  return (
    keyAbbrev(key) +
    (labelText === '' ? '' : '（' + labelText + '）') +
    ' ｜ 余额 ' +
    (me ? dollars(me.balance_usd) : '—')
  );
}
