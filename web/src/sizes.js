// The size of each download in the status bar, asked of the server once the tree has stood
// still for a moment: it costs a build, so a slider drag asks nothing.

import { downloadSizes } from './api.js';

const PAUSE_MS = 600;

export function bytesText(n) {
  if (n < 1024) return `${n} B`;
  const units = ['KB', 'MB', 'GB'];
  let v = n / 1024, u = 0;
  while (v >= 1024 && u < units.length - 1) { v /= 1024; u++; }
  return `${v.toFixed(v < 10 ? 1 : 0)} ${units[u]}`;
}

export class DownloadSizes {
  // `bar` shows them; each button with a data-format gets its size in its tooltip.
  constructor(bar, buttons) {
    this.bar = bar;
    this.buttons = buttons;
    this.timer = null;
    this.asked = 0;
    this.answered = 0;
    this.shownKey = null;
  }

  // Nothing waiting and no answer on its way: the bar shows the sizes of the last setting asked.
  idle() { return !this.timer && this.answered === this.asked; }

  // The setting is changing: what was waiting for its pause is not asked for.
  hold() {
    if (!this.timer) return;
    clearTimeout(this.timer);
    this.timer = null;
    this.asked++;
    this.answered = this.asked;
  }

  // Asks for the sizes of `preset` after the pause, unless they are shown already.
  request(preset, unit) {
    clearTimeout(this.timer);
    const key = JSON.stringify([preset, unit]);
    // An answer still on its way is for an older setting now.
    const asked = ++this.asked;
    this.timer = null;
    if (key === this.shownKey) { this.answered = asked; return; }
    this.bar.classList.add('stale');
    this.timer = setTimeout(() => { this.timer = null; this.ask(preset, unit, key, asked); }, PAUSE_MS);
  }

  async ask(preset, unit, key, asked) {
    let bytes;
    try {
      bytes = await downloadSizes(preset, unit);
    } catch {
      bytes = null;
    }
    if (asked !== this.asked) return;  // a newer setting was asked for meanwhile
    this.answered = asked;
    this.shownKey = bytes ? key : null;
    this.bar.classList.remove('stale');
    // In the order of the download buttons.
    const formats = [...this.buttons].map((b) => b.dataset.format).filter((f) => typeof bytes?.[f] === 'number');
    this.bar.textContent = formats.map((f) => `.${f} ${bytesText(bytes[f])}`).join(' · ');
    for (const b of this.buttons) {
      const n = bytes?.[b.dataset.format];
      b.title = typeof n === 'number' ? `${bytesText(n)} (${n} bytes) in ${unit}` : '';
    }
    window.dispatchEvent(new CustomEvent('sylvek:sizes', { detail: bytes }));
  }
}
