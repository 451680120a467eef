// Chinese prose in lines of 40 characters, as a pasted book is: the text the typing benchmarks
// fill an input with.
export function book(chars) {
  const words = '雨夜里他推开门屋中灯火未熄桌上摊着一封没有写完的信窗外的风把纸角吹起又落下';
  let text = '';
  let i = 0;
  while (text.length < chars) {
    let line = '';
    for (let k = 0; k < 40; k++) line += words[(i * 7 + k * 13) % words.length];
    text += line + '\n';
    i++;
  }
  return text.slice(0, chars);
}
