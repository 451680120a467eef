// The proxy box's form: what the host and port fields accept, whether the form may be saved or
// tested, and what the box shows for the stored route.
import { trimWhiteSpace } from '../text/whitespace';
import { acceptsProxy, composeProxy, describeProxy, DIRECT, VIA_PROXY } from './rules';

export const HOST_MESSAGE = '地址填IP，例如127.0.0.1';
export const PORT_MESSAGE = '端口填1–65535';

// Typing can only leave digits and dots in the host, digits in the port.
export const hostFieldText = (text: string): string => text.replace(/[^0-9.]/g, '');
export const portFieldText = (text: string): string => text.replace(/[^0-9]/g, '');

export function validHost(text: string): boolean {
  const host = trimWhiteSpace(text);
  if (host === '') return true;
  const parts = host.split('.');
  return parts.length === 4 && parts.every((p) => /^[0-9]{1,3}$/.test(p) && Number(p) <= 255);
}

export function validPort(text: string): boolean {
  const port = trimWhiteSpace(text);
  if (port === '') return true;
  return /^[0-9]+$/.test(port) && Number(port) >= 1 && Number(port) <= 65535;
}

export interface ProxyForm {
  // The address the fields make: empty for direct.
  address: string;
  valid: boolean;
  // The line under the fields; empty when the form is valid.
  error: string;
}

export function readProxyForm(host: string, port: string): ProxyForm {
  const address = composeProxy(host, port);
  const hostOk = validHost(host);
  const valid = acceptsProxy(address) && hostOk && validPort(port);
  return { address, valid, error: valid ? '' : hostOk ? PORT_MESSAGE : HOST_MESSAGE };
}

export interface ProxyView {
  // An address is stored and enabled.
  active: boolean;
  badge: string;
  stateLine: string;
  toggleLabel: '启用' | '停用';
}

export function proxyView(stored: string, enabled: boolean): ProxyView {
  const description = describeProxy(stored);
  if (stored === '') {
    return { active: false, badge: DIRECT, stateLine: '当前：' + DIRECT, toggleLabel: '启用' };
  }
  if (!enabled) {
    const where = description.startsWith(VIA_PROXY)
      ? description.slice(VIA_PROXY.length)
      : description;
    return {
      active: false,
      badge: DIRECT,
      stateLine: '当前：直连（已配置 ' + where + '，未启用）',
      toggleLabel: '启用',
    };
  }
  return {
    active: true,
    badge: description,
    stateLine: '当前：' + description,
    toggleLabel: '停用',
  };
}
