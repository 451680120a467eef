// The API key box: paste and verify a key against the service, show or hide it, clear it, load
// the account for the top bar, and drop a key the service no longer accepts.
import { ApiError, apiErrorText } from '../../../api/errors';
import { withPlainCause } from '../../../bridge/desktop';
import { deployment } from '../../../deployment';
import { trimWhiteSpace } from '../../../text/whitespace';
import { button, showError, sbox } from '../../components';
import type { Account, PaneActions, PaneContext } from '../../context';
import { el, setText } from '../../dom';
import { routeLinkClicks, SERVICE_PAGES } from '../../links';

export const VERIFY_LABEL = '验证并保存';
export const VERIFYING_LABEL = '验证中…';
export const REFUSED_PREFIX = 'Key无效或已被停用：';

function asAccount(answer: unknown): Account | null {
  return answer && typeof answer === 'object' && !Array.isArray(answer)
    ? (answer as Account)
    : null;
}

export function createKeyBox(ctx: PaneContext): HTMLElement {
  const { state, store, api, actions, toast } = ctx;

  const inputKey = el('input', {
    id: 'input-key',
    class: 'input keyinput',
    attrs: {
      type: 'password',
      autocomplete: 'off',
      spellcheck: 'false',
      placeholder: deployment.keyPrefix + '...',
    },
    on: {
      keydown: (event) => {
        if (event.key === 'Enter' && !event.isComposing) void ops.verifyKey();
      },
    },
  });
  const btnToggleKey = button('btn-toggle-key', 'btn ghost small', '显示', () =>
    ops.toggleKeyVisibility(),
  );
  const btnVerifyKey = button('btn-verify-key', 'btn primary', VERIFY_LABEL, () =>
    ops.verifyKey(),
  );
  const keyError = el('div', { id: 'key-error', class: 'formerr', attrs: { hidden: true } });
  const linkConsoleCreate = el('a', {
    id: 'link-console-create',
    class: 'link',
    text: '在控制台创建：' + SERVICE_PAGES.console,
    attrs: { href: SERVICE_PAGES.console, rel: 'noreferrer' },
  });
  routeLinkClicks(linkConsoleCreate, actions.openExternal);

  const keyGate = sbox(
    'API Key',
    { id: 'key-gate' },
    el('p', { class: 'hint', text: '在网页控制台建Key，粘贴到这里。' }),
    el('div', { class: 'keyrow' }, inputKey, btnToggleKey, btnVerifyKey),
    keyError,
    el('p', { class: 'hint' }, linkConsoleCreate),
  );
  Object.assign(ctx.els, {
    keyGate,
    inputKey,
    btnToggleKey,
    btnVerifyKey,
    keyError,
    linkConsoleCreate,
  });

  const restoreVerify = () => {
    btnVerifyKey.disabled = false;
    setText(btnVerifyKey, VERIFY_LABEL);
  };
  const forgetKey = () => {
    store.setKey('');
    state.me = null;
    actions.refreshKeyState();
  };

  const ops = {
    async verifyKey() {
      const key = trimWhiteSpace(inputKey.value);
      if (key === '') {
        showError(keyError, '请粘贴API Key（' + deployment.keyPrefix + '…）');
        return;
      }
      showError(keyError, '');
      btnVerifyKey.disabled = true;
      setText(btnVerifyKey, VERIFYING_LABEL);
      let answer: unknown;
      try {
        answer = await api.me({ credential: key });
      } catch (error) {
        restoreVerify();
        const text = withPlainCause('', apiErrorText(error));
        showError(
          keyError,
          error instanceof ApiError && error.status === 401 ? REFUSED_PREFIX + text : text,
        );
        return;
      }
      store.setKey(key);
      state.me = asAccount(answer);
      inputKey.value = '';
      restoreVerify();
      actions.refreshKeyState();
      actions.setTab('continue');
      toast('Key已保存');
    },
    handleUnauthorized(message: string) {
      if (store.key() === '') return;
      forgetKey();
      showError(keyError, REFUSED_PREFIX + (message || '请重新粘贴API Key'));
      toast('Key已失效，请重新粘贴', 'err');
    },
    logout() {
      forgetKey();
      showError(keyError, '');
      inputKey.value = '';
      toast('已清除Key');
      inputKey.focus();
    },
    async loadMe() {
      const key = store.key();
      if (key === '') return;
      try {
        const answer = await api.me();
        // An answer for a key that has since been replaced or cleared describes nobody.
        if (store.key() !== key) return;
        state.me = asAccount(answer);
        actions.refreshKeyState();
      } catch (error) {
        // A 401 has already been handled by the unauthorised hook.
        if (error instanceof ApiError && error.status === 401) return;
        toast(withPlainCause('', apiErrorText(error)), 'err');
      }
    },
    toggleKeyVisibility() {
      const shown = inputKey.type === 'text';
      inputKey.type = shown ? 'password' : 'text';
      setText(btnToggleKey, shown ? '显示' : '隐藏');
    },
  };
  Object.assign(actions, {
    handleUnauthorized: ops.handleUnauthorized,
    logout: ops.logout,
    loadMe: ops.loadMe,
  } satisfies Pick<PaneActions, 'handleUnauthorized' | 'logout' | 'loadMe'>);
  return keyGate;
}
