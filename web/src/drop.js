// Leaf meshes dropped onto the page: a file dropped on a leaf slot goes into that slot, one
// dropped anywhere else on the view into the first free slot.

const LEAF_FILE = /\.(obj|gltf|glb)$/i;

// Calls onFile(file, slot) for a mesh file dropped on `view` or on an element marked with
// data-leaf-slot (slot is then its number, else null), onRefused(file) for another file.
export function acceptLeafDrops(view, { onFile, onRefused }) {
  const slotOf = (target) => {
    const marked = target instanceof Element ? target.closest('[data-leaf-slot]') : null;
    return marked ? Number(marked.dataset.leafSlot) : null;
  };
  const targets = [view, ...document.querySelectorAll('[data-leaf-slot]')];
  for (const t of targets) {
    t.addEventListener('dragover', (e) => {
      if (!e.dataTransfer || ![...e.dataTransfer.types].includes('Files')) return;
      e.preventDefault();
      e.dataTransfer.dropEffect = 'copy';
      t.classList.add('dropping');
    });
    t.addEventListener('dragleave', () => t.classList.remove('dropping'));
    t.addEventListener('drop', (e) => {
      t.classList.remove('dropping');
      const file = e.dataTransfer?.files?.[0];
      if (!file) return;
      e.preventDefault();
      e.stopPropagation();
      if (LEAF_FILE.test(file.name)) onFile(file, slotOf(e.target));
      else onRefused(file);
    });
  }
  // A file dropped beside the targets must not replace the page.
  window.addEventListener('dragover', (e) => e.preventDefault());
  window.addEventListener('drop', (e) => e.preventDefault());
}
