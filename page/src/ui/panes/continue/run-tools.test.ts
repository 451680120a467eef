// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { hollow } from '../../../engine/skeleton';
import { anchor, IS, join, SLOT } from '../../../engine/testing/chapter';
import { fakeTransport, mount, sealed, settle } from '../../testing';

afterEach(() => {
  vi.useRealTimers();
});

const KEY = 'qm-abcdefghij';

async function mountWithHistory(balance: number, history: unknown[]) {
  const fake = fakeTransport();
  fake.json('GET /v1/me', 200, { label: '账号', balance_usd: balance });
  fake.json('POST /v1/tokenize', 200, { counts: [1, 2, 3], prompt_tokens: 3000, limit: 32000 });
  fake.json('GET /v1/requests?limit=30', 200, { requests: history });
  const page = await mount({ fake, storage: { 'quil.key': sealed(KEY) } });
  // The first start fills the example preset after the first frame, from a chunk loaded on
  // demand, and the inputs are counted 400 ms after that; real timers let both happen.
  await vi.waitFor(() => expect(page.byId<HTMLTextAreaElement>('ta-p1').value).not.toBe(''), {
    timeout: 5000,
  });
  await vi.waitFor(() => expect(page.byId('tok-total').textContent).toContain('32,000'), {
    timeout: 5000,
  });
  await settle();
  return page;
}

// One earlier run: 3,000 prompt and 375 completion tokens for $0.0045.
const RUN = { cost_usd: 0.0045, prompt_tokens: 3000, completion_tokens: 375, finish: 'stop' };

describe('the run tools of the super-resolution pane', () => {
  it('shows no estimate without a history', async () => {
    const page = await mountWithHistory(5, []);
    expect(page.byId('tok-estimate').textContent).toBe('');
  });

  it('holds the first start above the balance and lets the second go', async () => {
    const page = await mountWithHistory(0.001, [RUN]);
    expect(page.byId('tok-estimate').textContent).toBe('预计 $0.0045 · 余额 $0.0010');
    await page.click('btn-start');
    expect(page.byId('finish-notice').textContent).toBe(
      '预计花费 $0.0045，超过余额 $0.0010；再点一次「开始超分」仍可发。',
    );
    expect(page.fake.ops()).not.toContain('stream');
    await page.click('btn-start');
    expect(page.fake.ops()).toContain('stream');
  });

  it('starts at once when the estimate is within the balance', async () => {
    const page = await mountWithHistory(5, [RUN]);
    await page.click('btn-start');
    expect(page.fake.ops()).toContain('stream');
  });
});

describe('a gap of the last run written again', () => {
  it('offers the run’s gaps and saves the rerun as the earlier output with that gap replaced', async () => {
    const page = await mountWithHistory(5, []);
    vi.useRealTimers();
    const skel = join(anchor(0), SLOT, SLOT, anchor(1), SLOT, anchor(2), SLOT);
    const outputs = [
      join(anchor(0), 'm1', 'm2', anchor(1), 'm3', anchor(2), 'm4'),
      join(anchor(0), 'm1', 'm2', anchor(1), 'n3', 'n3x', anchor(2), 'm4'),
      join(anchor(0), 'p1', anchor(1), 'p2', anchor(2), 'p3'),
    ];
    const sent: string[] = [];
    vi.mocked(page.fake.shell.stream).mockImplementation(async (req) => {
      sent.push(JSON.parse(req.body as string).skel);
      const text = outputs[sent.length - 1] as string;
      req.onChunk(`data: ${JSON.stringify({ choices: [{ delta: { content: text } }] })}\n\n`);
      req.onEnd({ id: req.id, status: 200, error: null });
    });
    page.byId<HTMLTextAreaElement>('ta-skel').value = skel;
    await page.click('btn-start');
    const picker = page.byId<HTMLSelectElement>('pick-regap');
    expect(picker.hidden).toBe(false);
    expect([...picker.options].map((o) => o.value)).toEqual(['', '0', '1', '2']);
    picker.value = '1';
    picker.dispatchEvent(new Event('change'));
    await settle();
    expect(sent[1]).toBe(join(anchor(0), 'm1', 'm2', anchor(1), SLOT, anchor(2), 'm4').trim());
    const saves = vi.mocked(page.fake.shell.saveResult).mock.calls;
    expect(saves).toHaveLength(2);
    const [, , , content, metaJson] = saves[1]!;
    expect(content).toBe(outputs[1]);
    const doc = JSON.parse(metaJson);
    expect(doc.rewrite).toMatchObject({ kind: 'gap', gap: 1 });
    expect(doc.params.skel).toBe(skel.trim());
    // The area shows the stitched chapter, and the next run streams into it as any run does.
    await vi.waitFor(() => expect(page.byId('out-text').textContent).toBe(outputs[1]));
    await page.click('btn-start');
    await vi.waitFor(() => expect(page.byId('out-text').textContent).toBe(outputs[2]));
  });

  it('自测 hollows the chapter, sends its skeleton and draws each gap’s similarity as a bar', async () => {
    const page = await mountWithHistory(5, []);
    const chapter = Array.from({ length: 9 }, (_, i) => `${IS}${IS}第${i}段原文，写了一些字。`).join('\n');
    const hollowed = hollow(chapter);
    // The first gap comes back as written, the second in other characters altogether.
    let gap = -1;
    const output = hollowed.rows
      .map((row, i) => {
        if (!row.hole) return row.src;
        if (i === 0 || !hollowed.rows[i - 1]!.hole) gap += 1;
        return gap === 0 ? row.src : 'ＡＢＣ';
      })
      .join('\n');
    const sent: string[] = [];
    vi.mocked(page.fake.shell.stream).mockImplementation(async (req) => {
      sent.push(JSON.parse(req.body as string).skel);
      req.onChunk(`data: ${JSON.stringify({ choices: [{ delta: { content: output } }] })}\n\n`);
      req.onEnd({ id: req.id, status: 200, error: null });
    });
    page.type('ta-hollow', chapter);
    await page.click('btn-selftest');
    // The preset in the inputs was never run: the self-test asks before it replaces the skeleton.
    expect(sent).toEqual([]);
    expect(page.byId('run-confirm').hidden).toBe(false);
    expect(page.byId('run-confirm-text').textContent).toMatch(/^自测会替换还没有保存过的输入/);
    await page.click('btn-confirm-run');
    expect(page.byId('run-confirm').hidden).toBe(true);
    expect(sent).toEqual([hollowed.text.trim()]);
    expect(page.byId<HTMLTextAreaElement>('ta-skel').value).toBe(hollowed.text);
    const box = page.byId('selftest-box');
    expect(box.hidden).toBe(false);
    const rows = [...box.querySelectorAll<HTMLElement>('.selftest-row')].map((row) => [
      row.querySelector('.selftest-gap')?.textContent,
      row.querySelector('.selftest-figure')?.textContent,
      row.querySelector<HTMLElement>('.selftest-fill')?.style.width,
    ]);
    expect(rows).toEqual([
      ['第 1 段', '100%', '100%'],
      ['第 2 段', '0%', '0%'],
    ]);
  });

  it('自测 with an empty hollowing box only asks for the chapter', async () => {
    const page = await mountWithHistory(5, []);
    await page.click('btn-selftest');
    expect(page.byId('finish-notice').textContent).toBe('先把整章正文贴进上面的框。');
    expect(page.fake.ops()).not.toContain('stream');
  });
});
