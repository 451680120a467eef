// The shell's bridge as the page finds it: what the shell publishes on the window before the
// page's script runs. Only the transport and the modules it loads use it.

export interface BridgeEvent<T> {
  payload: T;
}
export type Unlisten = () => void;

export interface ShellBridge {
  commands: { invoke(name: string, args: Record<string, unknown>): Promise<unknown> };
  events: {
    listen<T>(name: string, handler: (event: BridgeEvent<T>) => void): Promise<Unlisten>;
  };
}

export const BRIDGE_GLOBAL = 'quillBridge';
