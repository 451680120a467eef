// A run that streams shows beyond its pane: a mark on the 超分 tab, and the document's title
// (which the window's title follows) begins with it, so that it shows from another tab or from
// the task bar. The title before the run comes back after it.
export const RUNNING_TITLE = '超分中… · ';
export const RUNNING_TAB_TOOLTIP = '正在超分（Esc 停止）';

export function runningMark(document: Document, tab: () => HTMLElement): (flag: boolean) => void {
  let titleBefore: string | null = null;
  return (flag) => {
    tab().toggleAttribute('data-running', flag);
    if (flag) tab().title = RUNNING_TAB_TOOLTIP;
    else tab().removeAttribute('title');
    if (flag && titleBefore === null) {
      titleBefore = document.title;
      document.title = RUNNING_TITLE + titleBefore;
    } else if (!flag && titleBefore !== null) {
      document.title = titleBefore;
      titleBefore = null;
    }
  };
}
