// The strip of the last settings under the panel's edit buttons: a thumbnail of each tree to
// click back to, the current one marked.

const SHOWN = 8;
const THUMB_WIDTH = 96;

// A small picture of what `canvas` shows now; call it right after drawing, while the WebGL
// canvas still holds the frame.
export function thumbnailOf(canvas) {
  const w = THUMB_WIDTH, h = Math.max(1, Math.round((canvas.height / Math.max(1, canvas.width)) * w));
  const small = document.createElement('canvas');
  small.width = w;
  small.height = h;
  small.getContext('2d').drawImage(canvas, 0, 0, w, h);
  return small.toDataURL('image/png');
}

export function showHistory(strip, history, goTo) {
  strip.textContent = '';
  for (const e of history.recent(SHOWN)) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'thumb';
    b.dataset.index = String(e.index);
    b.title = `Step ${e.index + 1} of ${history.entries.length}${e.setting.presetName ? ` (${e.setting.presetName})` : ''}`;
    b.classList.toggle('current', e.index === history.index);
    if (e.thumbnail) {
      const img = document.createElement('img');
      img.src = e.thumbnail;
      img.alt = b.title;
      b.append(img);
    } else b.textContent = String(e.index + 1);
    b.addEventListener('click', () => goTo(e.index));
    strip.append(b);
  }
  document.getElementById('undo').disabled = !history.canUndo;
  document.getElementById('redo').disabled = !history.canRedo;
}
