import './style.css';
import { getJson, uploadLeaf, exportFile, BuildQueue } from './api.js';
import { Panel } from './panel.js';
import { Viewer } from './viewer.js';
import { Progress } from './progress.js';

const $ = (id) => document.getElementById(id);
const view = $('view');
const numberFormat = new Intl.NumberFormat('en-US');

// Uploaded leaf meshes of this page: id -> { id, name, polygons }.
const uploads = new Map();
let panel = null;
let presets = [];
let frameNext = true;

// Tests and the benchmark read the page's progress from here.
const status = { meshes: 0, lastMeshSequence: 0, lastMeshAt: 0, errors: 0, lastError: null, ready: false };
window.sylvekEditor = status;

function leafSelects() { return [$('leaf-0'), $('leaf-1')]; }

function fillLeafOptions() {
  leafSelects().forEach((select, slot) => {
    const keep = select.value || (slot === 0 ? 'builtin' : '');
    select.textContent = '';
    select.append(new Option('None', ''), new Option('Built-in leaf', 'builtin'));
    for (const u of uploads.values()) select.append(new Option(`${u.name} (${u.polygons} polygons)`, u.id));
    select.value = [...select.options].some((o) => o.value === keep) ? keep : '';
  });
}

function leaves() { return leafSelects().map((s) => s.value).filter(Boolean); }

// The unit is the preset's too: an OBJ leaf is read in it, so the view shows what is exported.
function preset() { return { parameters: panel.parameters(), leaves: leaves(), unit: $('unit').value }; }

function note(text, isError = false) {
  const n = $('leaf-note');
  n.textContent = text;
  n.classList.toggle('error', isError);
}

const viewer = new Viewer($('canvas-host'), {
  onShown(info) {
    progress.done();
    status.meshes++;
    status.lastMeshSequence = info.sequence;
    status.lastMeshAt = performance.now();
    // Where the time went: request and build, glb parse, draw.
    status.lastTimings = { server: info.answered - info.started, parse: info.parsed - info.answered, draw: status.lastMeshAt - info.parsed, render: viewer.lastRenderMs };
    $('stat-roundtrip').textContent = `${Math.round(status.lastMeshAt - info.started)} ms`;
    document.documentElement.dataset.meshSequence = String(info.sequence);
    window.dispatchEvent(new CustomEvent('sylvek:mesh', { detail: { sequence: info.sequence } }));
  },
});

function showStats(stats) {
  const n = (x) => (typeof x === 'number' ? numberFormat.format(x) : '–');
  $('stat-points').textContent = n(stats?.points);
  $('stat-polygons').textContent = n(stats?.polygons);
  $('stat-instances').textContent = n(stats?.instances);
  const seconds = stats?.seconds?.build;
  $('stat-build').textContent = typeof seconds === 'number' ? `${(seconds * 1000).toFixed(seconds < 0.01 ? 2 : 1)} ms` : '–';
}

function showRefusal(result) {
  const titles = { refused: 'The generator refused this setting', invalid: 'This setting cannot be built' };
  $('refusal-title').textContent = titles[result.kind] || titles.invalid;
  $('refusal-reason').textContent = result.reason;
  $('refusal').hidden = false;
  view.classList.add('refused');
  panel.markInvalid(result.reason);
  status.errors++;
  status.lastError = result.reason;
  window.dispatchEvent(new CustomEvent('sylvek:refused', { detail: { sequence: result.sequence, reason: result.reason } }));
}

function clearRefusal() {
  $('refusal').hidden = true;
  view.classList.remove('refused');
  panel.markInvalid('');
}

const queue = new BuildQueue({
  interval: 40,
  onBusy(busy) { $('busy').hidden = !busy; },
  onProgress(p) { progress.update(p); },
  async onResult(result) {
    if (result.kind === 'tree') {
      let group;
      progress.update({ phase: 'decoding' });
      try {
        group = viewer.prepare(await viewer.parse(result.glb));
        result.parsed = performance.now();
      } catch (e) {
        if (queue.isStale(result.sequence)) return;
        queue.shown(result.sequence);
        progress.done();
        showRefusal({ kind: 'invalid', sequence: result.sequence, reason: `the tree could not be read: ${e.message}` });
        return;
      }
      // Parsing is asynchronous: a newer answer may have been shown meanwhile.
      if (queue.isStale(result.sequence)) return;
      queue.shown(result.sequence);
      clearRefusal();
      showStats(result.stats);
      panel.applyInfo(result.stats);
      panel.applyEnabled(result.enabled);
      const frame = frameNext;
      frameNext = false;
      progress.update({ phase: 'drawing' });
      viewer.show(group, { sequence: result.sequence, started: result.started, answered: result.answered, parsed: result.parsed, frame });
    } else {
      progress.done();
      queue.shown(result.sequence);
      panel.applyEnabled(result.enabled);
      showRefusal(result);
    }
  },
});

const progress = new Progress($('progress'), { onStop: () => queue.stop() });

function rebuild() { queue.request(preset); }

function applyPreset(p, { frame = true } = {}) {
  panel.reset(p?.parameters || {});
  const wanted = Array.isArray(p?.leaves) ? p.leaves : ['builtin'];
  const missing = [];
  const ids = [];
  for (const leaf of wanted.slice(0, 2)) {
    if (leaf === 'builtin' || uploads.has(leaf)) { ids.push(leaf); continue; }
    // A saved file names an uploaded mesh by its file name; a path on the server is never used.
    const byName = [...uploads.values()].find((u) => u.name === String(leaf).split(/[\\/]/).pop());
    if (byName) ids.push(byName.id);
    else { missing.push(leaf); ids.push('builtin'); }
  }
  leafSelects().forEach((s, i) => { s.value = ids[i] || ''; });
  const unit = $('unit');
  unit.value = [...unit.options].some((o) => o.value === p?.unit) ? p.unit : 'm';
  note(missing.length ? `Upload ${missing.join(', ')} to use it; the built-in leaf stands in.` : '');
  frameNext = frame;
  rebuild();
}

function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

// A .glb or .gltf the command or this page wrote carries its preset in asset.extras.
async function presetFromFile(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  let text;
  if (bytes.length >= 20 && new TextDecoder().decode(bytes.slice(0, 4)) === 'glTF') {
    const length = new DataView(bytes.buffer).getUint32(12, true);
    text = new TextDecoder().decode(bytes.slice(20, 20 + length));
  } else text = new TextDecoder().decode(bytes);
  const json = JSON.parse(text);
  if (json.asset) {
    const embedded = json.asset.extras?.sylvekPreset;
    if (!embedded) throw new Error('this glTF file carries no Sylvek preset');
    return typeof embedded === 'string' ? JSON.parse(embedded) : embedded;
  }
  return json;
}

function wire() {
  $('preset-select').addEventListener('change', (e) => {
    const chosen = presets.find((p) => p.name === e.target.value);
    applyPreset(chosen ? chosen.preset : { parameters: {}, leaves: ['builtin'] });
  });
  for (const s of leafSelects()) s.addEventListener('change', rebuild);
  $('unit').addEventListener('change', rebuild);

  $('upload-leaf').addEventListener('click', () => $('upload-leaf-file').click());
  $('upload-leaf-file').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    e.target.value = '';
    if (!file) return;
    note(`Uploading ${file.name}…`);
    try {
      const u = await uploadLeaf(file);
      uploads.set(u.id, u);
      fillLeafOptions();
      // The new mesh goes into the first empty slot, else replaces the first.
      const [first, second] = leafSelects();
      const slot = first.value === '' || first.value === 'builtin' ? first : second.value === '' ? second : first;
      slot.value = u.id;
      note(`${u.name}: ${numberFormat.format(u.polygons)} polygons`);
      rebuild();
    } catch (err) {
      note(`${file.name}: ${err.message}`, true);
    }
  });

  $('save-preset').addEventListener('click', () => {
    // Uploaded meshes are named by file name: their ids mean nothing to another session.
    const p = preset();
    p.leaves = p.leaves.map((id) => (uploads.has(id) ? uploads.get(id).name : id));
    download(new Blob([JSON.stringify(p, null, 2) + '\n'], { type: 'application/json' }), `${$('preset-select').value || 'sylvek'}-preset.json`);
  });
  $('load-preset').addEventListener('click', () => $('load-preset-file').click());
  $('load-preset-file').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    e.target.value = '';
    if (!file) return;
    try {
      const p = await presetFromFile(file);
      $('preset-select').value = '';
      applyPreset(p);
    } catch (err) {
      note(`${file.name}: ${err.message}`, true);
    }
  });

  for (const button of document.querySelectorAll('#downloads button')) {
    button.addEventListener('click', async () => {
      const format = button.dataset.format;
      button.disabled = true;
      try {
        const { blob, name } = await exportFile(format, preset(), queue.client, $('unit').value);
        download(blob, name);
      } catch (err) {
        showRefusal({ kind: 'invalid', sequence: queue.newestShown, reason: err.message });
      } finally {
        button.disabled = false;
      }
    });
  }

  $('frame').addEventListener('click', () => viewer.frame());
  $('wind-strength').addEventListener('input', (e) => viewer.setWindStrength(e.target.value));
  status.setWindShader = (on) => viewer.setWindShader(on);
  window.addEventListener('keydown', (e) => {
    if (e.key === 'f' && !(e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement)) viewer.frame();
  });
}

async function start() {
  wire();
  fillLeafOptions();
  try {
    const [schema, list] = await Promise.all([getJson('/api/parameters'), getJson('/api/presets').catch(() => ({ presets: [] }))]);
    panel = new Panel($('groups'), schema, rebuild);
    const version = schema.parameters.find((p) => p.identifier === 'INFO_VERSION')?.initial;
    panel.applyInfo(null, typeof version === 'string' ? version : null);
    presets = list.presets || [];
    for (const p of presets) $('preset-select').append(new Option(p.name, p.name));
  } catch (e) {
    $('refusal-title').textContent = 'The editor could not reach the Sylvek server';
    $('refusal-reason').textContent = e.message;
    $('refusal').hidden = false;
    return;
  }
  status.ready = true;
  status.preset = preset;
  // Settled: nothing waiting or in flight, and the newest answer is on screen.
  status.settled = () => !queue.timer && !queue.pending && queue.inFlight === 0 && queue.newestShown === queue.lastSequence;
  rebuild();
}

start();
