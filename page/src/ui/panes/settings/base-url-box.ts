// The API address box: save an address that passes the address rule, test it against the
// service's model list, or fill in the default.
import { apiErrorText } from '../../../api/errors';
import { withPlainCause } from '../../../bridge/desktop';
import { setTextWithDetails } from '../../details';
import { DEFAULT_BASE_URL } from '../../../settings/store';
import { button, sbox } from '../../components';
import type { PaneActions, PaneContext } from '../../context';
import { el, setText } from '../../dom';

export const BAD_ADDRESS = '地址不合法：需要http(s)://host[:port]，不要带路径/查询串。';

function modelIds(answer: unknown): string[] {
  const data = (answer as { data?: unknown } | null)?.data;
  if (!Array.isArray(data)) return [];
  return data
    .map((entry) => (entry as { id?: unknown } | null)?.id)
    .filter((id): id is string => typeof id === 'string' && id !== '');
}

export function createBaseUrlBox(ctx: PaneContext): HTMLElement {
  const { store, api, actions, toast } = ctx;
  const inputBase = el('input', {
    id: 'input-base',
    class: 'input wide',
    attrs: { placeholder: DEFAULT_BASE_URL },
  });
  const btnSaveBase = button('btn-save-base', 'btn primary', '保存', () => ops.saveBaseUrl());
  const btnTestBase = button('btn-test-base', 'btn', '连接测试', () => ops.testBaseUrl());
  const btnDefaultBase = button('btn-default-base', 'btn ghost', '默认', () =>
    ops.resetBaseUrl(),
  );
  const baseStatus = el('p', { id: 'base-status', class: 'hint' });
  Object.assign(ctx.els, { inputBase, btnSaveBase, btnTestBase, btnDefaultBase, baseStatus });

  const ops = {
    saveBaseUrl() {
      const accepted = store.setBaseUrl(inputBase.value);
      if (accepted === null) {
        setText(baseStatus, BAD_ADDRESS);
        return;
      }
      inputBase.value = accepted;
      setText(baseStatus, '已保存：' + accepted);
      toast('API地址已保存');
      if (store.key() !== '') void actions.loadMe();
    },
    async testBaseUrl() {
      const accepted = store.setBaseUrl(inputBase.value);
      if (accepted === null) {
        setText(baseStatus, BAD_ADDRESS);
        return;
      }
      setText(baseStatus, '正在连接 ' + accepted + ' …');
      try {
        const ids = modelIds(await api.models());
        setText(
          baseStatus,
          '连接正常：' + (ids.length ? ids.join('、') : '可用') + '（' + accepted + '）',
        );
      } catch (error) {
        setTextWithDetails(baseStatus, withPlainCause('连接失败：', apiErrorText(error)));
      }
    },
    resetBaseUrl() {
      inputBase.value = DEFAULT_BASE_URL;
      setText(baseStatus, '');
      toast('已填入默认地址，点“保存”后生效');
    },
    showStoredBaseUrl() {
      inputBase.value = store.baseUrl();
    },
  };
  Object.assign(actions, {
    showStoredBaseUrl: ops.showStoredBaseUrl,
  } satisfies Pick<PaneActions, 'showStoredBaseUrl'>);

  return sbox(
    'API地址',
    {},
    inputBase,
    el('div', { class: 'actions' }, btnSaveBase, btnTestBase, btnDefaultBase),
    baseStatus,
  );
}
