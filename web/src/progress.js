// The view's progress sign: what a slow update is doing (building, receiving, decoding,
// drawing), with a bar for the bytes received, and the Stop button. It shows only once work
// has lasted DELAY ms, so quick updates do not flicker.
const DELAY = 200;

const LABELS = { building: 'building…', receiving: 'receiving', decoding: 'decoding…', drawing: 'drawing…' };

export class Progress {
  constructor(element, { onStop }) {
    this.element = element;
    this.label = element.querySelector('.progress-label');
    this.bar = element.querySelector('progress');
    this.timer = null;
    element.querySelector('button').addEventListener('click', () => { this.done(); onStop(); });
  }

  // `phase` is one of LABELS; `received` and `total` bytes while receiving.
  update({ phase, received = 0, total = 0 }) {
    const mb = (n) => (n / 1e6).toFixed(1);
    this.label.textContent = phase === 'receiving'
      ? `receiving ${mb(received)}${total ? ` of ${mb(total)}` : ''} MB`
      : LABELS[phase] || phase;
    if (phase === 'receiving' && total) { this.bar.max = total; this.bar.value = received; } else this.bar.removeAttribute('value');
    this.element.dataset.phase = phase;
    if (this.timer === null && this.element.hidden) this.timer = setTimeout(() => { this.timer = null; this.element.hidden = false; }, DELAY);
  }

  done() {
    clearTimeout(this.timer);
    this.timer = null;
    this.element.hidden = true;
  }
}
