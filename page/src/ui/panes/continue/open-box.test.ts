// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { fakeTransport, mount } from '../../testing';

const OPENED = { text: '第十三章\n\u3000\u3000雨。', encoding: 'GB18030', name: '第十三章.txt' };
const toastOf = (m: Awaited<ReturnType<typeof mount>>) => [
  m.byId('toast').textContent,
  m.byId('toast').className,
];

describe('打开… beside the inputs', () => {
  it.each([
    ['btn-open-p1', 'ta-p1'],
    ['btn-open-p2', 'ta-p2'],
    ['btn-open-skel', 'ta-skel'],
    ['btn-open-hollow', 'ta-hollow'],
  ])('%s fills %s with the picked file and counts it', async (button, input) => {
    const fake = fakeTransport();
    vi.mocked(fake.shell.openTextFile).mockResolvedValue(OPENED);
    const m = await mount({ fake, storage: { 'quil.example.seeded': '1' } });
    const changed = vi.fn();
    m.byId(input).addEventListener('input', changed);
    await m.click(button);
    expect(m.byId<HTMLTextAreaElement>(input).value).toBe(OPENED.text);
    expect(changed).toHaveBeenCalled();
    expect(toastOf(m)).toEqual(['已读入 第十三章.txt（GB18030）', 'toast']);
  });

  it.each([
    ['a cancelled dialog changes nothing', () => Promise.resolve(null), null],
    [
      'a refusal is shown as an error',
      () => Promise.reject('无法读入 图.png：这不是文本文件（含有二进制内容）'),
      ['无法读入 图.png：这不是文本文件（含有二进制内容）', 'toast err'],
    ],
  ])('%s and leaves the input as it was', async (_name, answer, shown) => {
    const fake = fakeTransport();
    vi.mocked(fake.shell.openTextFile).mockImplementation(answer);
    const m = await mount({ fake, storage: { 'quil.example.seeded': '1' } });
    m.type('ta-p2', '写了一半');
    await m.click('btn-open-p2');
    expect(m.byId<HTMLTextAreaElement>('ta-p2').value).toBe('写了一半');
    if (shown) expect(toastOf(m)).toEqual(shown);
    else expect(m.byId('toast').hidden).toBe(true);
  });

  it('says how to undo when it replaces text', async () => {
    const fake = fakeTransport();
    vi.mocked(fake.shell.openTextFile).mockResolvedValue(OPENED);
    const m = await mount({ fake, storage: { 'quil.example.seeded': '1' } });
    m.type('ta-skel', '旧骨架');
    await m.click('btn-open-skel');
    expect(m.byId('toast').textContent).toBe('已读入 第十三章.txt（GB18030），Ctrl+Z 可撤销');
    // The toast's 撤销 puts the replaced text back, as for the pane's other replacing actions.
    await m.click('toast-action');
    expect(m.byId<HTMLTextAreaElement>('ta-skel').value).toBe('旧骨架');
  });

  it('is not offered outside the desktop shell', async () => {
    await mount({ fake: fakeTransport({ shell: false }) });
    expect(document.querySelectorAll('.tb-open')).toHaveLength(0);
  });
});
