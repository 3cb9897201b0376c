// The view stream of /api/build?stream=view: the glTF validator accepts it, meshoptimizer's
// decoder gives back the full-precision .glb's vertices within the quantization step, and the
// page's Stop cancels a running update with the last tree kept.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { MeshoptDecoder } from 'meshoptimizer';
import { launch } from './browser.mjs';
import { startServer, repo } from './server.mjs';

const validator = path.join(repo, 'tools/gltf-validator/validate.mjs');

async function build(server, query, parameters, leaves = []) {
  const response = await fetch(`${server.url}api/build${query}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ client: `test${query}`, sequence: 1, preset: { parameters, leaves } }),
  });
  assert.equal(response.status, 200, await response.clone().text());
  return new Uint8Array(await response.arrayBuffer());
}

function parseGlb(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset);
  const jsonSize = view.getUint32(12, true);
  const gltf = JSON.parse(new TextDecoder().decode(bytes.subarray(20, 20 + jsonSize)));
  const bin = bytes.subarray(28 + jsonSize);
  return { gltf, bin };
}

// The bytes of a buffer view, decoded when meshoptimizer packed them.
function viewBytes({ gltf, bin }, index) {
  const view = gltf.bufferViews[index];
  const packed = view.extensions?.EXT_meshopt_compression;
  if (!packed) return bin.subarray(view.byteOffset || 0, (view.byteOffset || 0) + view.byteLength);
  const out = new Uint8Array(packed.count * packed.byteStride);
  const source = bin.subarray(packed.byteOffset || 0, (packed.byteOffset || 0) + packed.byteLength);
  MeshoptDecoder.decodeGltfBuffer(out, packed.count, packed.byteStride, source, packed.mode, packed.filter);
  return out;
}

// Mesh `name`'s positions in the tree's space, through the node that places the mesh.
function positions(file, name) {
  const { gltf } = file;
  const m = gltf.meshes.findIndex((mesh) => mesh.name === name);
  const node = gltf.nodes.find((n) => n.mesh === m);
  const accessor = gltf.accessors[gltf.meshes[m].primitives[0].attributes.POSITION];
  const bytes = viewBytes(file, accessor.bufferView);
  const stride = gltf.bufferViews[accessor.bufferView].byteStride || 12;
  const dv = new DataView(bytes.buffer, bytes.byteOffset);
  const t = node.translation || [0, 0, 0], s = node.scale || [1, 1, 1];
  const out = new Float64Array(3 * accessor.count);
  for (let i = 0; i < accessor.count; i++) {
    for (let k = 0; k < 3; k++) {
      const v = accessor.componentType === 5126 ? dv.getFloat32(i * stride + 4 * k, true) : dv.getInt16(i * stride + 2 * k, true);
      out[3 * i + k] = v * s[k] + t[k];
    }
  }
  return { values: out, step: s[0] };
}

// The stream for a still view, and with the wind's attributes.
const QUERIES = ['?stream=view', '?stream=view&wind=1'];

describe('the view stream', () => {
  let server, full;
  const streams = {};
  before(async () => {
    server = await startServer();
    await MeshoptDecoder.ready;
    full = await build(server, '', { BRANCH_LEVELS: 4 });
    for (const query of QUERIES) streams[query] = await build(server, query, { BRANCH_LEVELS: 4 });
  });
  after(async () => { await server?.stop(); });

  it('is smaller than the .glb and passes the glTF validator', () => {
    for (const query of QUERIES) {
      const stream = streams[query];
      assert.ok(stream.length * 1.5 < full.length, `${query}: stream ${stream.length} bytes, .glb ${full.length}`);
      const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'sylvek-stream-')), 'view.glb');
      fs.writeFileSync(file, stream);
      const check = spawnSync(process.execPath, [validator, file], { encoding: 'utf8' });
      assert.equal(check.status, 0, `${query}: validator: ${check.stdout}${check.stderr}`);
    }
  });

  it('decodes to the .glb\'s vertices within the quantization step', () => {
    for (const query of QUERIES) matchesVertices(parseGlb(full), parseGlb(streams[query]), query);
  });

  it('sorts the trunk\'s triangles by level and counts each level\'s', () => {
    for (const query of QUERIES) {
      const file = parseGlb(streams[query]);
      const mesh = file.gltf.meshes.find((m) => m.name === 'Sylvek');
      const counts = mesh.extras?.sylvekLevelTriangles;
      assert.ok(Array.isArray(counts) && counts.length > 1, `${query}: ${JSON.stringify(counts)}`);
      const levels = counts.map(([level]) => level);
      assert.deepEqual(levels, [...levels].sort((a, b) => a - b), query);
      const indices = file.gltf.accessors[mesh.primitives[0].indices];
      assert.equal(3 * counts.reduce((sum, [, n]) => sum + n, 0), indices.count, query);
      const level = mesh.primitives[0].attributes._WIND_LEVEL_ALONG_PHASE;
      if (level === undefined) continue;
      // Each range holds the triangles whose highest corner is of its level.
      const levelOf = floats(file, level).map(([l]) => l);
      const corners = triangleCorners(file, mesh.primitives[0].indices);
      let t = 0;
      for (const [l, n] of counts) {
        for (const end = t + n; t < end; t++) {
          const highest = Math.max(...[0, 1, 2].map((k) => levelOf[corners[3 * t + k]]));
          assert.ok(Math.abs(highest - l) < 1e-3, `${query}: triangle ${t} is of level ${highest}, in ${l}'s range`);
        }
      }
    }
  });
});

describe('a large tree\'s view stream', () => {
  let server, full, stream, bytes;
  before(async () => {
    server = await startServer();
    await MeshoptDecoder.ready;
    full = parseGlb(await build(server, '', { BRANCH_LEVELS: 7 }));
    bytes = await build(server, '?stream=view', { BRANCH_LEVELS: 7 });
    stream = parseGlb(bytes);
  });
  after(async () => { await server?.stop(); });

  it('comes in chunks with 16-bit indices, which the validator accepts', () => {
    const mesh = stream.gltf.meshes.find((m) => m.name === 'Sylvek');
    assert.ok(mesh.primitives.length > 1, `${mesh.primitives.length} primitive`);
    for (const primitive of mesh.primitives) {
      assert.equal(stream.gltf.accessors[primitive.indices].componentType, 5123);
      assert.ok(stream.gltf.accessors[primitive.attributes.POSITION].count <= 65536);
    }
    const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'sylvek-stream-')), 'view.glb');
    fs.writeFileSync(file, bytes);
    const check = spawnSync(process.execPath, [validator, file], { encoding: 'utf8' });
    assert.equal(check.status, 0, `validator: ${check.stdout}${check.stderr}`);
  });

  it('draws exactly the .glb\'s triangles, none lost or doubled at a seam', () => {
    const m = stream.gltf.meshes.findIndex((mesh) => mesh.name === 'Sylvek');
    const node = stream.gltf.nodes.find((n) => n.mesh === m);
    const [t, s] = [node.translation, node.scale[0]];
    // A triangle as its corners' quantized positions, in any order of its corners.
    const key = (corner) => corner.map(([x, y, z]) => `${x},${y},${z}`).sort().join('|');
    const counted = new Map();
    const count = (k, by) => counted.set(k, (counted.get(k) || 0) + by);
    for (const primitive of stream.gltf.meshes[m].primitives) {
      const q = quantized(stream, primitive.attributes.POSITION);
      const corners = triangleCorners(stream, primitive.indices);
      for (let i = 0; i < corners.length; i += 3) count(key([0, 1, 2].map((k) => q[corners[i + k]])), 1);
    }
    const primitive = full.gltf.meshes[full.gltf.meshes.findIndex((mesh) => mesh.name === 'Sylvek')].primitives[0];
    // The server's float arithmetic, rounding halves away from zero.
    const f = Math.fround;
    const round = (x) => Math.sign(x) * Math.round(Math.abs(x));
    const q = floats(full, primitive.attributes.POSITION).map((p) => p.map((v, k) => round(f(f(v - f(t[k])) / f(s)))));
    const corners = triangleCorners(full, primitive.indices);
    for (let i = 0; i < corners.length; i += 3) count(key([0, 1, 2].map((k) => q[corners[i + k]])), -1);
    const differ = [...counted].filter(([, n]) => n !== 0);
    assert.deepEqual(differ.slice(0, 5), [], `${differ.length} triangles differ`);
  });
});

// The 16-bit positions of accessor `index`, as the stream stores them.
function quantized(file, index) {
  const accessor = file.gltf.accessors[index];
  const bytes = viewBytes(file, accessor.bufferView);
  const stride = file.gltf.bufferViews[accessor.bufferView].byteStride;
  const dv = new DataView(bytes.buffer, bytes.byteOffset);
  return Array.from({ length: accessor.count }, (_, i) => [0, 1, 2].map((k) => dv.getInt16(i * stride + 2 * k, true)));
}

// Each vertex of `stream` lies within the quantization step of one of the .glb `full`'s.
function matchesVertices(full, stream, query) {
  const a = positions(full, 'Sylvek');
  const b = positions(stream, 'Sylvek');
  assert.equal(b.values.length, a.values.length);
  // The stream puts vertices in the order they are drawn: each of its vertices is matched to
  // the nearest of the .glb's, found through a grid of cells a few steps wide.
  const cell = 4 * b.step;
  const key = (v, i, d = [0, 0, 0]) => [0, 1, 2].map((k) => Math.floor(v[3 * i + k] / cell) + d[k]).join(',');
  const grid = new Map();
  for (let i = 0; i < a.values.length / 3; i++) {
    const k = key(a.values, i);
    if (!grid.has(k)) grid.set(k, []);
    grid.get(k).push(i);
  }
  const near = [-1, 0, 1].flatMap((x) => [-1, 0, 1].flatMap((y) => [-1, 0, 1].map((z) => [x, y, z])));
  let worst = 0;
  for (let i = 0; i < b.values.length / 3; i++) {
    let best = Infinity;
    for (const d of near) {
      for (const j of grid.get(key(b.values, i, d)) || []) {
        best = Math.min(best, Math.max(...[0, 1, 2].map((k) => Math.abs(a.values[3 * j + k] - b.values[3 * i + k]))));
      }
    }
    worst = Math.max(worst, best);
  }
  // Half a step from rounding, and a little for the float arithmetic of both sides.
  assert.ok(worst <= b.step * 0.51 + 1e-4, `${query}: worst error ${worst}, step ${b.step}`);
  assert.ok(b.step < 0.1, `${query}: step ${b.step} cm`);
}

// The corners of the triangles of index accessor `index`.
function triangleCorners(file, index) {
  const accessor = file.gltf.accessors[index];
  const bytes = viewBytes(file, accessor.bufferView);
  const Type = accessor.componentType === 5125 ? Uint32Array : Uint16Array;
  return new Type(bytes.buffer, bytes.byteOffset, accessor.count);
}

// The floats of accessor `index`, as the stream stores them.
function floats(file, index) {
  const { gltf } = file;
  const accessor = gltf.accessors[index];
  const bytes = viewBytes(file, accessor.bufferView);
  const n = { VEC2: 2, VEC3: 3, VEC4: 4 }[accessor.type];
  const stride = gltf.bufferViews[accessor.bufferView].byteStride || 4 * n;
  const dv = new DataView(bytes.buffer, bytes.byteOffset);
  return Array.from({ length: accessor.count }, (_, i) => Array.from({ length: n }, (_, k) => dv.getFloat32(i * stride + 4 * k, true)));
}

// p turned by the unit quaternion q (x, y, z, w).
function turn([x, y, z, w], p) {
  const t = [2 * (y * p[2] - z * p[1]), 2 * (z * p[0] - x * p[2]), 2 * (x * p[1] - y * p[0])];
  return [p[0] + w * t[0] + (y * t[2] - z * t[1]), p[1] + w * t[1] + (z * t[0] - x * t[2]), p[2] + w * t[2] + (x * t[1] - y * t[0])];
}

describe('the view stream\'s leaves', () => {
  let server, full, stream, bytes, still;
  before(async () => {
    server = await startServer();
    await MeshoptDecoder.ready;
    full = parseGlb(await build(server, '', { BRANCH_LEVELS: 5 }, ['builtin']));
    bytes = await build(server, '?stream=view&wind=1', { BRANCH_LEVELS: 5 }, ['builtin']);
    stream = parseGlb(bytes);
    still = parseGlb(await build(server, '?stream=view', { BRANCH_LEVELS: 5 }, ['builtin']));
  });
  after(async () => { await server?.stop(); });

  it('are one leaf placed by instances onto every merged leaf of the .glb', () => {
    const merged = positions(full, 'Leaf').values;
    const m = stream.gltf.meshes.findIndex((mesh) => mesh.name === 'Leaf');
    const node = stream.gltf.nodes.find((n) => n.mesh === m);
    const instancing = node.extensions?.EXT_mesh_gpu_instancing?.attributes;
    assert.ok(instancing, 'the leaves carry an instance block');
    assert.deepEqual(Object.keys(instancing).sort(), ['ROTATION', 'SCALE', 'TRANSLATION', '_WIND_DIRECTION', '_WIND_LEVEL_ALONG_PHASE', '_WIND_PIVOT']);
    // A still view's leaves are placed alone.
    const stillLeaf = still.gltf.meshes.findIndex((mesh) => mesh.name === 'Leaf');
    const stillNode = still.gltf.nodes.find((n) => n.mesh === stillLeaf);
    assert.deepEqual(Object.keys(stillNode.extensions.EXT_mesh_gpu_instancing.attributes).sort(), ['ROTATION', 'SCALE', 'TRANSLATION']);
    assert.deepEqual(Object.keys(still.gltf.meshes[stillLeaf].primitives[0].attributes).filter((name) => name.startsWith('_WIND')), []);
    const prototype = floats(stream, stream.gltf.meshes[m].primitives[0].attributes.POSITION);
    const [t, r, s] = ['TRANSLATION', 'ROTATION', 'SCALE'].map((name) => floats(stream, instancing[name]));
    assert.equal(t.length * prototype.length * 3, merged.length);
    const reach = Math.max(...t.flat().map(Math.abs));
    let worst = 0;
    t.forEach((at, leaf) => prototype.forEach((p, v) => {
      const placed = turn(r[leaf], p).map((x, k) => at[k] + s[leaf][k] * x);
      for (let k = 0; k < 3; k++) worst = Math.max(worst, Math.abs(placed[k] - merged[3 * (leaf * prototype.length + v) + k]));
    }));
    // The placements' 16-bit fixed point: a step of reach / 2^15 and a little for the turn.
    assert.ok(worst <= 2 * reach / 32768 + 1e-3, `worst error ${worst} cm, placements within ${reach} cm`);
  });

  it('passes the glTF validator with its instance block', () => {
    const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'sylvek-stream-')), 'leaves.glb');
    fs.writeFileSync(file, bytes);
    const check = spawnSync(process.execPath, [validator, file], { encoding: 'utf8' });
    assert.equal(check.status, 0, `validator: ${check.stdout}${check.stderr}`);
  });

  it('keep their texture, while the bark, which the view draws its own, keeps only its colour', () => {
    const textures = (material) => [material.pbrMetallicRoughness?.baseColorTexture, material.pbrMetallicRoughness?.metallicRoughnessTexture,
      material.occlusionTexture, material.normalTexture].map((t) => (t ? stream.gltf.images[stream.gltf.textures[t.index].source].name : null));
    const byName = Object.fromEntries(stream.gltf.materials.map((m) => [m.name, textures(m)]));
    assert.deepEqual(byName, { bark: ['bark_color', null, null, null], leaf: ['leaf_color', null, null, null] });
    assert.deepEqual(stream.gltf.images.map((i) => i.name).sort(), ['bark_color', 'leaf_color']);
    assert.ok(full.gltf.images.some((i) => i.name === 'bark_orm'), 'the .glb has the bark\'s ORM');
  });
});

describe('Stop', () => {
  let server, browser, page;
  before(async () => {
    server = await startServer();
    browser = await launch();
    page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(server.url);
    await page.waitForFunction(() => window.sylvekEditor?.meshes > 0 && window.sylvekEditor.settled(), null, { timeout: 30000 });
  });
  after(async () => { await browser?.close(); await server?.stop(); });

  it('cancels a running update and keeps the last tree', async () => {
    const before = await page.evaluate(() => ({ shown: window.sylvekEditor.lastMeshSequence, meshes: window.sylvekEditor.meshes }));
    const polygons = await page.locator('[data-testid=stat-polygons]').textContent();
    await page.evaluate(() => {
      const slider = document.querySelector('.param[data-identifier="BRANCH_LEVELS"] input[type=range]');
      slider.value = '9';
      slider.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await page.locator('[data-testid=progress]').waitFor({ state: 'visible', timeout: 10000 });
    await page.locator('[data-testid=stop]').click();
    await page.waitForFunction(() => window.sylvekEditor.settled(), null, { timeout: 30000 });
    await page.waitForTimeout(500);
    const after = await page.evaluate(() => ({ shown: window.sylvekEditor.lastMeshSequence, meshes: window.sylvekEditor.meshes }));
    assert.deepEqual(after, before);
    assert.equal(await page.locator('[data-testid=stat-polygons]').textContent(), polygons);
    assert.equal(await page.locator('[data-testid=progress]').isHidden(), true);
  });
});
