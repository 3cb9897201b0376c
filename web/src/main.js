import './style.css';
import { getJson, uploadLeaf, exportFile, BuildQueue } from './api.js';
import { Panel } from './panel.js';
import { addSeedButton } from './seed.js';
import { Viewer } from './viewer.js';
import { History } from './history.js';
import { presetOfAddress, showInAddress } from './address.js';
import { acceptLeafDrops } from './drop.js';
import { showHistory, thumbnailOf } from './history_strip.js';
import { DownloadSizes } from './sizes.js';
import { Progress } from './progress.js';
import { triangleCount } from './triangles.js';

const $ = (id) => document.getElementById(id);
const view = $('view');
const numberFormat = new Intl.NumberFormat('en-US');

// Uploaded leaf meshes of this page: id -> { id, name, polygons }.
const uploads = new Map();
let panel = null;
let presets = [];
let frameNext = true;
// A setting is recorded once the user pauses, so a slider drag is one step to undo.
const RECORD_PAUSE_MS = 400;
let recordTimer = null;
const sizes = new DownloadSizes($('stat-sizes'), document.querySelectorAll('#downloads button[data-format]'));
const steps = new History({ onChange: () => showHistory($('history-strip'), steps, goTo) });

// Tests and the benchmark read the page's progress from here.
const status = { meshes: 0, lastMeshSequence: 0, lastMeshAt: 0, firstPictureAt: 0, errors: 0, lastError: null, ready: false };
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

// The preset as a file or link carries it: uploads named by file name, as their ids mean
// nothing to another session.
function portablePreset() {
  const p = preset();
  p.leaves = p.leaves.map((id) => (uploads.has(id) ? uploads.get(id).name : id));
  return p;
}

// Everything undo brings back: the preset, the leaf slots as they are set, the preset menu.
function setting() {
  return { presetName: $('preset-select').value, parameters: panel.parameters(), slots: leafSelects().map((s) => s.value), unit: $('unit').value };
}

function restore(s) {
  clearTimeout(recordTimer);
  recordTimer = null;
  panel.reset(s.parameters);
  leafSelects().forEach((select, i) => { select.value = s.slots[i] ?? ''; });
  $('unit').value = s.unit;
  $('preset-select').value = s.presetName;
  note('');
  rebuild();
  showInAddress(portablePreset());
}

function recordNow() {
  clearTimeout(recordTimer);
  recordTimer = null;
  steps.record(setting());
  showInAddress(portablePreset());
}

function changed() {
  rebuild();
  clearTimeout(recordTimer);
  recordTimer = setTimeout(recordNow, RECORD_PAUSE_MS);
}

// Moves through the steps, the change still waiting for its pause recorded first.
function step(move) {
  if (recordTimer) recordNow();
  const s = move();
  if (s) restore(s);
}
const goTo = (index) => step(() => steps.go(index));
const undo = () => step(() => steps.undo());
const redo = () => step(() => steps.redo());

function note(text, isError = false) {
  const n = $('leaf-note');
  n.textContent = text;
  n.classList.toggle('error', isError);
}

const viewer = new Viewer($('canvas-host'), {
  newTreeComing: () => Boolean(queue.timer || queue.pending || queue.inFlight || decoding),
  // Once settled, the tree drawn is the current setting's.
  onPicture(canvas) {
    if (status.settled?.()) steps.setThumbnail(JSON.stringify(setting()), thumbnailOf(canvas));
  },
  onShown(info) {
    progress.done();
    status.meshes++;
    status.lastMeshSequence = info.sequence;
    status.lastMeshAt = performance.now();
    // A heavy tree's thick branches are on screen first (the viewer's first picture).
    status.firstPictureAt = info.firstPicture || status.lastMeshAt;
    // Where the time went: request and build, glb parse, draw.
    status.lastTimings = { server: info.answered - info.started, parse: info.parsed - info.answered, draw: status.lastMeshAt - info.parsed, render: viewer.lastRenderMs };
    $('stat-roundtrip').textContent = `${Math.round(status.lastMeshAt - info.started)} ms`;
    if (status.settled?.()) sizes.request(preset(), $('unit').value);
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

// Answers being read into a tree; the view holds its old tree's full look meanwhile.
let decoding = 0;
// The answer shown last, so a test can draw it again another way.
let lastTree = null;
const queue = new BuildQueue({
  interval: 40,
  onBusy(busy) { $('busy').hidden = !busy; },
  onProgress(p) { progress.update(p); },
  async onResult(result) {
    if (result.kind === 'tree') {
      let group;
      progress.update({ phase: 'decoding' });
      decoding++;
      try {
        group = viewer.prepare(await viewer.parse(result.glb));
        lastTree = result;
        result.parsed = performance.now();
      } catch (e) {
        if (queue.isStale(result.sequence)) return;
        queue.shown(result.sequence);
        progress.done();
        showRefusal({ kind: 'invalid', sequence: result.sequence, reason: `the tree could not be read: ${e.message}` });
        return;
      } finally {
        decoding--;
      }
      // Parsing is asynchronous: a newer answer may have been shown meanwhile.
      if (queue.isStale(result.sequence)) return;
      queue.shown(result.sequence);
      clearRefusal();
      showStats(result.stats);
      $('stat-triangles').textContent = numberFormat.format(triangleCount(group));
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

function rebuild() {
  sizes.hold();
  queue.request(preset);
}

function applyPreset(p, { frame = true } = {}) {
  panel.reset(p?.parameters || {});
  const wanted = Array.isArray(p?.leaves) ? p.leaves : ['builtin'];
  const missing = [];
  const ids = [];
  wanted.slice(0, 2).forEach((leaf, slot) => {
    if (leaf === 'builtin' || uploads.has(leaf)) { ids.push(leaf); return; }
    // A saved file names an uploaded mesh by its file name; a path on the server is never used.
    const name = String(leaf).split(/[\\/]/).pop();
    const byName = [...uploads.values()].find((u) => u.name === name);
    if (byName) ids.push(byName.id);
    else { missing.push(`leaf slot ${slot + 1}: uploaded file '${name}' is not on this server — using none`); ids.push(''); }
  });
  leafSelects().forEach((s, i) => { s.value = ids[i] || ''; });
  const unit = $('unit');
  unit.value = [...unit.options].some((o) => o.value === p?.unit) ? p.unit : 'm';
  note(missing.join('; '));
  frameNext = frame;
  rebuild();
  recordNow();
}

// Back to a new generator object's values, the built-in leaf and metres.
function resetAll() {
  $('preset-select').value = '';
  applyPreset({ parameters: {}, leaves: ['builtin'], unit: 'm' }, { frame: false });
}

// Puts an uploaded mesh into `slot`, or when none is given the first empty slot, else the first.
async function uploadInto(file, slot = null) {
  note(`Uploading ${file.name}…`);
  try {
    const u = await uploadLeaf(file);
    uploads.set(u.id, u);
    fillLeafOptions();
    const [first, second] = leafSelects();
    const chosen = slot !== null ? leafSelects()[slot] : first.value === '' || first.value === 'builtin' ? first : second.value === '' ? second : first;
    chosen.value = u.id;
    note(`${u.name}: ${numberFormat.format(u.polygons)} polygons`);
    rebuild();
    recordNow();
  } catch (err) {
    note(`${file.name}: ${err.message}`, true);
  }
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
  for (const s of leafSelects()) s.addEventListener('change', changed);
  $('unit').addEventListener('change', changed);
  $('undo').addEventListener('click', undo);
  $('redo').addEventListener('click', redo);
  $('reset-all').addEventListener('click', resetAll);
  acceptLeafDrops(view, {
    onFile: (file, slot) => uploadInto(file, slot),
    onRefused: (file) => note(`${file.name}: a leaf mesh is an .obj, .gltf or .glb file`, true),
  });

  $('upload-leaf').addEventListener('click', () => $('upload-leaf-file').click());
  $('upload-leaf-file').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    e.target.value = '';
    if (file) await uploadInto(file);
  });

  $('save-preset').addEventListener('click', () => {
    download(new Blob([JSON.stringify(portablePreset(), null, 2) + '\n'], { type: 'application/json' }), `${$('preset-select').value || 'sylvek'}-preset.json`);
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
  $('wind-strength').addEventListener('input', (e) => {
    viewer.setWindStrength(e.target.value);
    // A still view's trees come without the wind's attributes: the first breeze asks for them.
    if (Number(e.target.value) > 0 && !queue.wind) { queue.wind = true; queue.request(preset); }
  });
  status.setWindShader = (on) => viewer.setWindShader(on);
  // The page's undo, also in a field: the browser's own text undo would skip the tree.
  window.addEventListener('keydown', (e) => {
    if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
    const key = e.key.toLowerCase();
    if (key !== 'z' && key !== 'y') return;
    e.preventDefault();
    e.stopPropagation();
    if (key === 'y' || e.shiftKey) redo();
    else undo();
  }, { capture: true });
  window.addEventListener('keydown', (e) => {
    if (e.key === 'f' && !(e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement)) viewer.frame();
  });
}

async function start() {
  wire();
  fillLeafOptions();
  try {
    const [schema, list] = await Promise.all([getJson('/api/parameters'), getJson('/api/presets').catch(() => ({ presets: [] }))]);
    panel = new Panel($('groups'), schema, changed);
    addSeedButton(panel);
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
  status.sizesShown = () => sizes.idle();
  // Draws the tree shown again from its answer, with its leaves in clusters or one instance each.
  status.redrawLeaves = async (clusters) => {
    const group = viewer.prepare(await viewer.parse(lastTree.glb), { clusters });
    viewer.show(group, { sequence: lastTree.sequence, started: performance.now(), answered: performance.now(), parsed: performance.now() });
  };
  // Which shader programs the view holds: a new tree of the same kind compiles none.
  status.shaderPrograms = () => viewer.renderer.info.programs.map((p) => p.id).sort((x, y) => x - y);
  const fromAddress = presetOfAddress();
  if (fromAddress.preset) applyPreset(fromAddress.preset);
  else {
    if (fromAddress.error) note(fromAddress.error, true);
    rebuild();
    recordNow();
  }
}

start();
