// The variation seed's "new seed" button: a fresh random seed and a rebuild. It takes the place
// of the seed's slider, as a seed has no order worth dragging along; the number field stays.

export const SEED_IDENTIFIER = 'VARIATION_SEED';

// A random int32 other than 0, which would read the variation table as it is.
export function randomSeed(random = () => crypto.getRandomValues(new Int32Array(1))[0]) {
  for (;;) {
    const seed = random() | 0;
    if (seed !== 0) return seed;
  }
}

// Puts the button in the seed's row of `panel`, when the module has a seed.
export function addSeedButton(panel) {
  const r = panel.rows.get(SEED_IDENTIFIER);
  if (!r || !r.slider) return;
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'new-seed';
  button.textContent = 'New seed';
  button.title = 'A random seed other than 0, and a new tree';
  button.dataset.testid = 'new-seed';
  button.addEventListener('click', () => panel.set(r.p, randomSeed()));
  r.slider.replaceWith(button);
}
