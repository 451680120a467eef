// The network proxy box: an HTTP proxy given as an IPv4 address and a port, saved, switched on
// and off, and tested; the top bar's badge shows the route in force.
import { apiErrorText } from '../../../api/errors';
import { withPlainCause } from '../../../bridge/desktop';
import { setTextWithDetails } from '../../details';
import {
  hostFieldText,
  portFieldText,
  proxyView,
  readProxyForm,
} from '../../../settings/proxy-form';
import { describeProxy, splitProxy } from '../../../settings/rules';
import { button, showError, sbox } from '../../components';
import type { PaneActions, PaneContext } from '../../context';
import { el, setText } from '../../dom';

export function createProxyBox(ctx: PaneContext): HTMLElement {
  const { store, api, actions, toast, els } = ctx;

  // Filters what was typed, keeping the caret where it was when nothing had to go.
  const filtered = (input: HTMLInputElement, keep: (text: string) => string) => () => {
    const text = keep(input.value);
    if (text !== input.value) input.value = text;
    actions.updateProxyUi();
  };
  const field = (id: string, cls: string, placeholder: string) =>
    el('input', {
      id,
      class: cls,
      attrs: { autocomplete: 'off', spellcheck: 'false', placeholder },
    });
  const inputProxyHost = field('input-proxy-host', 'input', '127.0.0.1');
  const inputProxyPort = field('input-proxy-port', 'input portinput', '7890');
  inputProxyHost.addEventListener('input', filtered(inputProxyHost, hostFieldText));
  inputProxyPort.addEventListener('input', filtered(inputProxyPort, portFieldText));
  const proxyError = el('div', { id: 'proxy-error', class: 'formerr', attrs: { hidden: true } });
  const btnSaveProxy = button('btn-save-proxy', 'btn primary', '保存', () => ops.saveProxy());
  const btnToggleProxy = button('btn-toggle-proxy', 'btn primary', '启用', () =>
    ops.toggleProxy(),
  );
  const btnTestProxy = button('btn-test-proxy', 'btn', '测试连接', () => ops.testProxy());
  const proxyState = el('div', { id: 'proxy-state', class: 'kv', text: '当前：直连' });
  const proxyResult = el('p', { id: 'proxy-result', class: 'hint' });
  Object.assign(els, {
    inputProxyHost,
    inputProxyPort,
    proxyError,
    btnSaveProxy,
    btnToggleProxy,
    btnTestProxy,
    proxyState,
    proxyResult,
  });

  const form = () => readProxyForm(inputProxyHost.value, inputProxyPort.value);
  const fillFields = (address: string) => {
    const parts = splitProxy(address);
    inputProxyHost.value = parts.host;
    inputProxyPort.value = parts.port;
  };
  // Every proxy change applies to the account at once, over the new route.
  const afterChange = () => {
    actions.updateProxyUi();
    if (store.key() !== '') void actions.loadMe();
  };
  const active = () => proxyView(store.proxyRaw(), store.proxyEnabled()).active;

  const ops = {
    updateProxyUi() {
      const current = form();
      btnSaveProxy.disabled = !current.valid;
      btnTestProxy.disabled = !current.valid;
      showError(proxyError, current.error);
      const view = proxyView(store.proxyRaw(), store.proxyEnabled());
      setText(els.proxyBadge, view.badge);
      setText(proxyState, view.stateLine);
      setText(btnToggleProxy, view.toggleLabel);
      btnToggleProxy.className = view.active ? 'btn' : 'btn primary';
      btnToggleProxy.disabled = !view.active && !current.valid;
    },
    saveProxy() {
      const current = form();
      actions.updateProxyUi();
      if (!current.valid) return;
      const stored = store.setProxy(current.address);
      fillFields(stored);
      setText(proxyResult, '');
      afterChange();
      toast(
        stored === ''
          ? '已保存：直连'
          : '代理已保存（' + (store.proxyEnabled() ? '已启用' : '未启用') + '）',
      );
    },
    toggleProxy() {
      // Decided by what the box shows: a flag left on without an address is not a proxy in use.
      if (active()) {
        store.setProxyEnabled(false);
        setText(proxyResult, '');
        afterChange();
        toast('代理已停用，后续请求直连');
        return;
      }
      const current = form();
      if (current.address === '' || !current.valid) {
        actions.updateProxyUi();
        toast('先填地址和端口', 'err');
        return;
      }
      store.setProxy(current.address);
      store.setProxyEnabled(true);
      setText(proxyResult, '');
      afterChange();
      toast('代理已启用：' + describeProxy(current.address));
    },
    async testProxy() {
      const current = form();
      if (!current.valid) {
        actions.updateProxyUi();
        return;
      }
      const route = describeProxy(current.address);
      setText(proxyResult, '正在测试 ' + route + ' …');
      btnTestProxy.disabled = true;
      try {
        const ping = await api.ping(current.address);
        setText(
          proxyResult,
          `${ping.ok ? '连接正常' : '连接异常'}：HTTP ${ping.status}，${ping.ms} ms（${route}）`,
        );
      } catch (error) {
        setTextWithDetails(proxyResult, withPlainCause('连接失败：', apiErrorText(error)));
      }
      actions.updateProxyUi();
    },
    showStoredProxy() {
      fillFields(store.proxyRaw());
    },
  };
  Object.assign(actions, {
    updateProxyUi: ops.updateProxyUi,
    showStoredProxy: ops.showStoredProxy,
  } satisfies Pick<PaneActions, 'updateProxyUi' | 'showStoredProxy'>);

  return sbox(
    '网络代理',
    {},
    el('div', { class: 'actions' }, inputProxyHost, inputProxyPort),
    proxyError,
    el('div', { class: 'actions' }, btnSaveProxy, btnToggleProxy, btnTestProxy),
    proxyState,
    proxyResult,
  );
}
