// The editor's talk with `sylvek serve`.

async function errorOf(response) {
  try {
    const body = await response.json();
    if (body && body.error) return String(body.error);
  } catch { /* not JSON */ }
  return `${response.status} ${response.statusText}`;
}

function headerJson(response, name) {
  const text = response.headers.get(name);
  if (!text) return null;
  try { return JSON.parse(text); } catch { return null; }
}

export async function getJson(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(await errorOf(response));
  return response.json();
}

export async function uploadLeaf(file) {
  const response = await fetch('/api/leaves', {
    method: 'POST',
    headers: { 'X-Sylvek-Filename': file.name, 'Content-Type': 'application/octet-stream' },
    body: file,
  });
  const body = await response.json().catch(() => ({ error: `${response.status} ${response.statusText}` }));
  if (!response.ok || body.error) throw new Error(body.error || `${response.status}`);
  return body;
}

// `unit` is the length unit of the file ("m", "cm", ...); the server's default when not given.
export async function exportFile(format, preset, client, unit) {
  const query = new URLSearchParams({ format });
  if (unit) query.set('unit', unit);
  if (format === 'png') { query.set('view', 'three-quarter'); query.set('size', '1024'); }
  const response = await fetch(`/api/export?${query}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ client, sequence: 0, preset }),
  });
  if (!response.ok) throw new Error(await errorOf(response));
  const disposition = response.headers.get('Content-Disposition') || '';
  const match = /filename\*?=(?:UTF-8'')?"?([^";]+)"?/i.exec(disposition);
  return { blob: await response.blob(), name: match ? decodeURIComponent(match[1]) : `sylvek.${format}` };
}

// The byte size of each download of `preset` but the picture: { glb: N, gltf: N, ... }. It costs
// the server one more build and the writers' work, no file.
export async function downloadSizes(preset, unit) {
  const response = await fetch(`/api/sizes?${new URLSearchParams({ unit })}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ client: 'sizes', sequence: 0, preset }),
  });
  if (!response.ok) throw new Error(await errorOf(response));
  return (await response.json()).bytes;
}

// The body's bytes, reported as they arrive (`total` is 0 without a Content-Length).
async function readBody(response, onBytes) {
  const total = Number(response.headers.get('Content-Length') || 0);
  if (!response.body) return response.arrayBuffer();
  const reader = response.body.getReader();
  const chunks = [];
  let received = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
    received += value.length;
    onBytes(received, total);
  }
  const bytes = new Uint8Array(received);
  let at = 0;
  for (const chunk of chunks) { bytes.set(chunk, at); at += chunk.length; }
  return bytes.buffer;
}

// The view asks for the compact view stream, with the wind's attributes only once its wind
// blows; `?transfer=glb` in the page's address asks for the full-precision .glb instead, so the
// benchmark can compare both in one page.
const FULL_GLB = new URLSearchParams(globalThis.location?.search || '').get('transfer') === 'glb';
const buildUrl = (wind) => (FULL_GLB ? '/api/build' : `/api/build?stream=view${wind ? '&wind=1' : ''}`);

// Sends builds as the setting changes: at most one every `interval` ms while a slider moves,
// the newest setting always last. Answers older than the newest one shown are dropped, so
// the view never goes backwards.
export class BuildQueue {
  constructor({ interval = 40, onResult, onBusy, onProgress }) {
    this.client = (crypto.randomUUID ? crypto.randomUUID() : `c${Math.random().toString(36).slice(2)}${Date.now()}`);
    this.interval = interval;
    this.onResult = onResult;
    this.onBusy = onBusy || (() => {});
    this.onProgress = onProgress || (() => {});
    this.controllers = new Set();
    this.sequence = 0;
    this.newestShown = 0;
    this.inFlight = 0;
    this.timer = null;
    this.lastSent = -Infinity;
    this.pending = null;
    // Whether the trees come with the wind's attributes (set once the view's wind blows).
    this.wind = false;
  }

  request(presetFn) {
    this.pending = presetFn;
    if (this.timer) return;
    const wait = this.lastSent + this.interval - performance.now();
    if (wait <= 0) this.flush();
    else this.timer = setTimeout(() => { this.timer = null; this.flush(); }, wait);
  }

  // The sequence the next accepted answer will carry; tests and the benchmark wait on it.
  get lastSequence() { return this.sequence; }

  flush() {
    if (!this.pending) return;
    const preset = this.pending();
    this.pending = null;
    this.lastSent = performance.now();
    this.send(preset, ++this.sequence, this.lastSent);
  }

  isStale(sequence) { return sequence < this.newestShown || sequence <= (this.stopped || 0); }

  async send(preset, sequence, started) {
    this.inFlight++;
    this.onBusy(true);
    const controller = new AbortController();
    this.controllers.add(controller);
    this.onProgress({ phase: 'building', sequence, started });
    let result;
    try {
      const response = await fetch(buildUrl(this.wind), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ client: this.client, sequence, preset }),
        signal: controller.signal,
      });
      const answered = Number(response.headers.get('X-Sylvek-Sequence') || sequence);
      const enabled = headerJson(response, 'X-Sylvek-Enabled');
      if (response.status === 409) result = { kind: 'superseded' };
      else if (response.ok) {
        const headersAt = performance.now();
        result = {
          kind: 'tree',
          sequence: answered,
          headersAt,
          glb: await readBody(response, (received, total) => this.onProgress({ phase: 'receiving', sequence, received, total })),
          stats: headerJson(response, 'X-Sylvek-Stats'),
          enabled,
        };
      } else {
        result = {
          kind: response.status === 422 ? 'refused' : 'invalid',
          status: response.status,
          sequence: answered,
          reason: await errorOf(response),
          enabled,
        };
      }
    } catch (e) {
      result = controller.signal.aborted
        ? { kind: 'superseded' }
        : { kind: 'invalid', status: 0, sequence, reason: `the server did not answer (${e.message})` };
    }
    this.controllers.delete(controller);
    this.inFlight--;
    if (this.inFlight === 0) this.onBusy(false);
    if (result.kind === 'superseded' || this.isStale(result.sequence)) return;
    result.started = started;
    result.answered = performance.now();
    // The receiver may still drop it (after parsing) if a newer answer won the race.
    await this.onResult(result);
  }

  // Stops every build in flight and the server's running one; the tree shown stays. The
  // stopped answers count as shown, so the queue is settled again.
  stop() {
    clearTimeout(this.timer);
    this.timer = null;
    this.pending = null;
    for (const controller of this.controllers) controller.abort();
    this.newestShown = Math.max(this.newestShown, this.sequence);
    this.stopped = this.sequence;
    return fetch('/api/stop', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ client: this.client }),
    }).then((r) => r.json()).catch(() => ({ stopped: false }));
  }

  // Called once an answer is on screen.
  shown(sequence) { if (sequence > this.newestShown) this.newestShown = sequence; }
}
