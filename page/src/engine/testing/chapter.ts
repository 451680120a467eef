// Lines for the tests of the anchor map and what is built on it: slots, anchors that share no
// leading character (so only a copy of one can match it), and joining.
export const IS = '\u3000';
export const SLOT = `${IS}${IS}【】`;
const HEADS = '甲乙丙丁戊己庚辛';

export const anchor = (i: number) => `${IS}${IS}${HEADS[i]}在第${i}段里慢慢地说了一句话。`;
export const join = (...lines: string[]) => lines.join('\n');
