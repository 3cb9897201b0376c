// A stand-in for `sylvek serve` with the same HTTP API, built on the `sylvek` command line,
// so the page can be developed and tested before (or without) the real server.
// Usage: node test/mock-server.mjs [--port 0] [--web dist] [--presets ../presets] [--sylvek BIN]
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import os from 'node:os';
import { execFile } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');

function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i >= 0 ? process.argv[i + 1] : fallback;
}
const port = Number(option('port', '0'));
const webDir = path.resolve(option('web', path.join(here, '..', 'dist')));
const presetsDir = path.resolve(option('presets', path.join(root, 'presets')));
const sylvek = path.resolve(option('sylvek', process.env.SYLVEK || path.join(root, 'build/app/sylvek')));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'sylvek-mock-'));

const GROUPS = ['Trunk and branches', 'Leaves', 'Roots', 'Variation', 'Output', 'Info'];
const uploads = new Map();  // id -> { name, file, polygons }
const newest = new Map();   // client -> newest sequence received
let uploadCount = 0;

function run(args) {
  return new Promise((resolve) => {
    execFile(sylvek, args, { maxBuffer: 1 << 28 }, (error, stdout, stderr) => {
      resolve({ code: error ? (error.code ?? 1) : 0, stdout, stderr });
    });
  });
}

// The command prints "sylvek: <input>: <reason>"; the page wants the reason.
function reasonOf(stderr) {
  const line = stderr.trim().split('\n').pop() || 'the build failed';
  return line.replace(/^sylvek: [^:]*: /, '');
}

function send(res, status, body, headers = {}) {
  const isJson = !(body instanceof Buffer) && typeof body !== 'string';
  const data = isJson ? JSON.stringify(body) : body;
  res.writeHead(status, { 'Content-Type': isJson ? 'application/json' : 'application/octet-stream', ...headers });
  res.end(data);
}

function readBody(req, limit = 64 << 20) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size > limit) { reject(Object.assign(new Error('the request is too large'), { status: 413 })); req.destroy(); }
      chunks.push(c);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

let parametersCache = null;
async function parameters() {
  if (!parametersCache) {
    const r = await run(['params', '--json']);
    if (r.code !== 0) throw new Error(reasonOf(r.stderr));
    parametersCache = { groups: GROUPS.map((name) => ({ name, label: name })), parameters: JSON.parse(r.stdout) };
  }
  return parametersCache;
}

function presets() {
  const names = fs.readdirSync(presetsDir).filter((f) => f.endsWith('.json')).sort();
  return { presets: names.map((f) => ({ name: f.replace(/\.json$/, ''), preset: JSON.parse(fs.readFileSync(path.join(presetsDir, f), 'utf8')) })) };
}

// Mirrors the module's enabling query, which reads the module-wide state of the last build.
let lastState = { branchLimit: true, rootLimit: false, leafSegments: 0 };
function enabledMap(params) {
  const on = {};
  for (const p of params.parameters) {
    let e = !p.readOnly;
    if (p.identifier === 'BRANCH_MAX_DEPTH' || p.identifier === 'BRANCH_BARE_LEVELS') e = lastState.branchLimit;
    if (p.identifier === 'ROOT_MAX_DEPTH' || p.identifier === 'ROOT_BARE_LEVELS') e = lastState.rootLimit;
    if (['LEAF_ROLL', 'LEAF_SPIN', 'LEAF_SCALE_GRADIENT'].includes(p.identifier)) e = lastState.leafSegments !== 0;
    on[p.id] = e;
  }
  return on;
}

async function writePreset(body) {
  let request;
  try { request = JSON.parse(body.toString('utf8')); } catch { return { error: 'the request is not JSON' }; }
  const preset = request.preset || {};
  const leaves = [];
  for (const leaf of preset.leaves || []) {
    if (leaf === 'builtin') leaves.push('builtin');
    else if (uploads.has(leaf)) leaves.push(uploads.get(leaf).file);
    else return { error: `unknown leaf source "${leaf}"` };
  }
  const file = path.join(work, `preset-${process.hrtime.bigint()}.json`);
  fs.writeFileSync(file, JSON.stringify({ parameters: preset.parameters || {}, leaves }));
  return { request, file, preset };
}

async function build(req, res) {
  const body = await readBody(req);
  const w = await writePreset(body);
  if (w.error) return send(res, 400, { error: w.error });
  const { request, file, preset } = w;
  const client = String(request.client ?? '');
  const sequence = Number(request.sequence ?? 0);
  if (sequence < (newest.get(client) ?? -Infinity)) return send(res, 409, { error: 'superseded' }, { 'X-Sylvek-Sequence': String(sequence) });
  newest.set(client, sequence);
  const out = path.join(work, `tree-${sequence}-${process.hrtime.bigint()}.glb`);
  const r = await run(['build', '--preset', file, '-o', out, '--stats', '--quiet']);
  fs.rmSync(file, { force: true });
  const headers = { 'X-Sylvek-Sequence': String(sequence) };
  if (r.code === 2 || r.code === 3) return send(res, 400, { error: reasonOf(r.stderr) }, headers);
  const p = preset.parameters || {};
  const params = await parameters();
  if (r.code === 0 || r.code === 4) {
    lastState = {
      branchLimit: p.BRANCH_LIMIT_DEPTH ?? true,
      rootLimit: p.ROOT_LIMIT_DEPTH ?? false,
      leafSegments: p.LEAF_SEGMENTS ?? 0,
    };
    headers['X-Sylvek-Enabled'] = JSON.stringify(enabledMap(params));
  }
  if (r.code === 4) return send(res, 422, { error: reasonOf(r.stderr) }, headers);
  if (r.code !== 0) return send(res, 500, { error: reasonOf(r.stderr) }, headers);
  if (sequence < newest.get(client)) { fs.rmSync(out, { force: true }); return send(res, 409, { error: 'superseded' }, headers); }
  const glb = fs.readFileSync(out);
  fs.rmSync(out, { force: true });
  headers['X-Sylvek-Stats'] = JSON.stringify(JSON.parse(r.stdout));
  headers['Content-Type'] = 'model/gltf-binary';
  res.writeHead(200, headers);
  res.end(glb);
}

async function exportFile(req, res, url) {
  const format = url.searchParams.get('format') || 'glb';
  if (!['glb', 'gltf', 'obj', 'mtl', 'json', 'png'].includes(format)) return send(res, 400, { error: `unknown format "${format}"` });
  const body = await readBody(req);
  const w = await writePreset(body);
  if (w.error) return send(res, 400, { error: w.error });
  const dir = fs.mkdtempSync(path.join(work, 'export-'));
  const ext = format === 'mtl' ? 'obj' : format;
  const out = path.join(dir, `tree.${ext}`);
  const args = ['build', '--preset', w.file, '-o', out, '--quiet'];
  if (format === 'png') args.push('--view', url.searchParams.get('view') || 'three-quarter', '--size', url.searchParams.get('size') || '1024');
  const r = await run(args);
  fs.rmSync(w.file, { force: true });
  if (r.code !== 0) { fs.rmSync(dir, { recursive: true, force: true }); return send(res, r.code === 4 ? 422 : 400, { error: reasonOf(r.stderr) }); }
  const file = format === 'mtl' ? path.join(dir, 'tree.mtl') : out;
  const data = fs.readFileSync(file);
  fs.rmSync(dir, { recursive: true, force: true });
  const types = { glb: 'model/gltf-binary', gltf: 'model/gltf+json', obj: 'text/plain', mtl: 'text/plain', json: 'application/json', png: 'image/png' };
  res.writeHead(200, { 'Content-Type': types[format], 'Content-Disposition': `attachment; filename="sylvek.${format}"` });
  res.end(data);
}

async function upload(req, res) {
  const name = path.basename(String(req.headers['x-sylvek-filename'] || 'leaf.obj'));
  const ext = path.extname(name).toLowerCase();
  if (!['.obj', '.gltf', '.glb'].includes(ext)) return send(res, 400, { error: `${name}: a leaf mesh is an OBJ or glTF file` });
  const body = await readBody(req);
  const id = `upload-${++uploadCount}`;
  const file = path.join(work, `${id}${ext}`);
  fs.writeFileSync(file, body);
  // Load it once the way a build would, so a broken file is refused now.
  const check = await run(['build', '--leaf', file, '--quiet', '--set', 'BRANCH_LEVELS=1']);
  if (check.code !== 0) { fs.rmSync(file, { force: true }); return send(res, 400, { error: reasonOf(check.stderr) }); }
  const polygons = ext === '.obj' ? body.toString('utf8').split('\n').filter((l) => l.startsWith('f ')).length : 0;
  uploads.set(id, { name, file, polygons });
  send(res, 200, { id, name, polygons });
}

const mime = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.png': 'image/png', '.ico': 'image/x-icon' };
function serveStatic(res, url) {
  const rel = decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname);
  const file = path.join(webDir, path.normalize(rel));
  if (!file.startsWith(webDir) || !fs.existsSync(file) || !fs.statSync(file).isFile()) return send(res, 404, { error: 'not found' });
  res.writeHead(200, { 'Content-Type': mime[path.extname(file)] || 'application/octet-stream' });
  res.end(fs.readFileSync(file));
}

const server = http.createServer(async (req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  try {
    if (req.method === 'GET' && url.pathname === '/api/parameters') return send(res, 200, await parameters());
    if (req.method === 'GET' && url.pathname === '/api/presets') return send(res, 200, presets());
    if (req.method === 'POST' && url.pathname === '/api/leaves') return await upload(req, res);
    if (req.method === 'POST' && url.pathname === '/api/build') return await build(req, res);
    if (req.method === 'POST' && url.pathname === '/api/export') return await exportFile(req, res, url);
    if (req.method === 'GET') return serveStatic(res, url);
    send(res, 405, { error: 'method not allowed' });
  } catch (e) {
    send(res, e.status || 500, { error: e.message });
  }
});

server.listen(port, '127.0.0.1', () => {
  console.log(`Sylvek editor: http://127.0.0.1:${server.address().port}/`);
});
const stop = () => { fs.rmSync(work, { recursive: true, force: true }); process.exit(0); };
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
