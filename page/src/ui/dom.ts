// The one routine that builds the page's elements. Text only ever goes in as plain text, so
// nothing from the user, a result file or the service is read as markup.

export type AttrValue = string | number | boolean | null | undefined;

export type Listeners = {
  [K in keyof HTMLElementEventMap]?: (event: HTMLElementEventMap[K]) => void;
};

export interface ElOptions {
  id?: string;
  // Space-separated class names, or a list of them.
  class?: string | readonly string[];
  // Null and undefined give an empty text.
  text?: string | number | null;
  // True sets an empty attribute; false, null and undefined leave it out.
  attrs?: Readonly<Record<string, AttrValue>>;
  on?: Listeners;
}

export type Child = Node | string | null | undefined | false;

export function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  opts: ElOptions = {},
  ...children: Child[]
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  // A button inside a form would otherwise submit it.
  if (tag === 'button') (node as HTMLButtonElement).type = 'button';
  if (opts.id) node.id = opts.id;
  if (opts.class)
    node.className = typeof opts.class === 'string' ? opts.class : opts.class.join(' ');
  if ('text' in opts)
    node.textContent = opts.text === null || opts.text === undefined ? '' : String(opts.text);
  for (const [name, value] of Object.entries(opts.attrs ?? {})) {
    if (value === true) node.setAttribute(name, '');
    else if (value !== false && value !== null && value !== undefined) {
      node.setAttribute(name, String(value));
    }
  }
  for (const [type, handler] of Object.entries(opts.on ?? {})) {
    if (handler) node.addEventListener(type, handler as EventListener);
  }
  for (const child of children) {
    if (child !== null && child !== undefined && child !== false) node.append(child);
  }
  return node;
}

// Replaces a container's whole content; strings become text nodes.
export function setChildren(parent: Element, ...children: Child[]): void {
  parent.replaceChildren(
    ...children.filter((c): c is Node | string => c !== null && c !== undefined && c !== false),
  );
}

export function setText(node: Element, text: string | number | null | undefined): void {
  node.textContent = text === null || text === undefined ? '' : String(text);
}

export function show(node: HTMLElement, visible: boolean): void {
  node.hidden = !visible;
}
