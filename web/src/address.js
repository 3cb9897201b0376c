// The setting in the page's address: the preset as compact JSON, base64url in the hash, so a
// reload keeps the tree and a copied link opens it elsewhere.

const KEY = 'preset';

function toBase64Url(text) {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64Url(text) {
  const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return new TextDecoder('utf-8', { fatal: true }).decode(Uint8Array.from(binary, (c) => c.charCodeAt(0)));
}

export function encodePreset(preset) { return `#${KEY}=${toBase64Url(JSON.stringify(preset))}`; }

// The preset the address carries: { preset } when there is one, { error } when it cannot be
// read, {} when there is none.
export function presetOfAddress(hash = location.hash) {
  const params = new URLSearchParams(hash.replace(/^#/, ''));
  const text = params.get(KEY);
  if (!text) return {};
  try {
    const preset = JSON.parse(fromBase64Url(text));
    if (!preset || typeof preset !== 'object' || Array.isArray(preset)) throw new Error('it is not a preset object');
    return { preset };
  } catch (e) {
    return { error: `the setting in the address cannot be read (${e.message})` };
  }
}

// Replaces the address, never adding to the browser's history: undo is the page's own.
export function showInAddress(preset) {
  const hash = encodePreset(preset);
  if (location.hash !== hash) history.replaceState(null, '', `${location.pathname}${location.search}${hash}`);
}
