// The files `sylvek build` writes, read by three.js's GLTFLoader in headless chromium as a web
// page would read them: the tree's real height, its bark texture, alpha-masked leaves, a skin's
// bones and the colliders, and not one loader or console error on the way.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { launch } from './browser.mjs';
import { sylvekBinary, web } from './server.mjs';

// What the files are expected to hold, as in tests/readers/blender_import.py. A check set to
// false waits for its behaviour to reach the command and is switched on (true) when it does;
// SYLVEK_READER_EXPECT="name,name" (or "all") switches checks on for one run.
const EXPECT = {
  metres: true,         // the default tree is 2.909 m tall
  bark_texture: true,   // the bark material's map is an image
  leaf_alpha: true,     // the leaf material is alpha-masked (glTF MASK: alphaTest, not blending)
  skin: true,           // --skin: the tree is a skinned mesh with a bone per joint
  colliders: true,      // --colliders: capsules in the tree node's userData, a collision mesh
};
for (const name of (process.env.SYLVEK_READER_EXPECT || '').split(',').map((n) => n.trim()).filter(Boolean)) {
  if (name === 'all') for (const key of Object.keys(EXPECT)) EXPECT[key] = true;
  else if (name in EXPECT) EXPECT[name] = true;
  // The Blender script knows more checks; those are not this reader's.
}

const DEFAULT_TREE_HEIGHT_CM = 290.9;
const HEIGHT_TOLERANCE = 0.001;  // relative

// The page: three.js from web/node_modules by an import map, and one function that loads a
// file, draws it once and describes what was read.
const PAGE = `<!doctype html><html><body>
<script type="importmap">{"imports": {"three": "/three/build/three.module.js",
  "three/addons/": "/three/examples/jsm/"}}</script>
<script type="module">
import * as THREE from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
const renderer = new THREE.WebGLRenderer();
renderer.setSize(64, 64);
document.body.appendChild(renderer.domElement);
function describeMaterial(material) {
  const image = material.map?.image;
  return { name: material.name, alphaTest: material.alphaTest, transparent: material.transparent,
    side: material.side, map: image ? { width: image.width, height: image.height } : null };
}
window.readTree = async (url) => {
  const gltf = await new GLTFLoader().loadAsync(url);
  const meshes = [];
  gltf.scene.traverse((o) => { if (o.isMesh) meshes.push(o); });
  gltf.scene.updateMatrixWorld(true);
  // The tree is the mesh with the most vertices; every other mesh is a leaf (or a batch of them).
  const tree = meshes.reduce((a, b) => (b.geometry.attributes.position.count > a.geometry.attributes.position.count ? b : a));
  const collision = meshes.filter((m) => m.name.endsWith('-colonly'));
  const leaves = meshes.filter((m) => m !== tree && !collision.includes(m));
  let colliders = null;
  gltf.scene.traverse((o) => { if (o.userData.sylvekColliders) colliders = o.userData.sylvekColliders.length; });
  const treeBox = new THREE.Box3().setFromObject(tree, true);
  const scene = new THREE.Scene();
  scene.add(new THREE.HemisphereLight(), gltf.scene);
  const camera = new THREE.PerspectiveCamera(40, 1, 0.01, 10000);
  camera.position.set(0, treeBox.max.y / 2, treeBox.max.y * 2);
  renderer.render(scene, camera);  // compiles every material: a bad texture shows up here
  return {
    meshes: meshes.length,
    treeHeight: treeBox.max.y - treeBox.min.y,
    bark: describeMaterial(tree.material),
    leaves: [...new Set(leaves.map((m) => m.material))].map(describeMaterial),
    skinned: tree.isSkinnedMesh === true,
    bones: tree.skeleton?.bones.length ?? 0,
    joints: gltf.parser.json.skins?.[0]?.joints.length ?? 0,
    colliders,
    collisionMeshes: collision.length,
    // Each mesh's attribute names, the custom ones lowercased by the loader.
    attributes: meshes.map((m) => ({ leaf: m !== tree, names: Object.keys(m.geometry.attributes) })),
  };
};
// A stand: the scene's roots (one per placement, or per distinct tree when batched), the
// trees drawn (instances counted), and where they stand.
window.readStand = async (url) => {
  const gltf = await new GLTFLoader().loadAsync(url);
  let meshes = 0, instanced = 0, drawn = 0;
  gltf.scene.traverse((o) => {
    if (o.isInstancedMesh) { instanced += 1; drawn += o.count; } else if (o.isMesh) { meshes += 1; drawn += 1; }
  });
  gltf.scene.updateMatrixWorld(true);
  const box = new THREE.Box3().setFromObject(gltf.scene, true);
  const scene = new THREE.Scene();
  scene.add(new THREE.HemisphereLight(), gltf.scene);
  const camera = new THREE.PerspectiveCamera(40, 1, 0.1, 10000);
  camera.position.set(0, 60, 60);
  camera.lookAt(0, 0, 0);
  renderer.render(scene, camera);
  return { roots: gltf.scene.children.length, meshes, instanced, drawn,
    min: box.min.toArray(), max: box.max.toArray() };
};
window.readerReady = true;
</script></body></html>`;

const MIME = { '.js': 'text/javascript', '.html': 'text/html', '.glb': 'model/gltf-binary',
  '.gltf': 'model/gltf+json', '.bin': 'application/octet-stream', '.png': 'image/png',
  '.jpg': 'image/jpeg', '.jpeg': 'image/jpeg' };

// Serves the page, /three/ from web/node_modules/three and /files/ from `files`; a name outside
// its folder is not found.
function startStatic(files) {
  const roots = { '/three/': path.join(web, 'node_modules/three'), '/files/': files };
  const server = http.createServer((request, response) => {
    const url = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    if (url === '/') {
      response.writeHead(200, { 'Content-Type': 'text/html' });
      response.end(PAGE);
      return;
    }
    const prefix = Object.keys(roots).find((p) => url.startsWith(p));
    const file = prefix && path.resolve(roots[prefix], url.slice(prefix.length));
    if (!file || !file.startsWith(roots[prefix] + path.sep) || !fs.existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': MIME[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    url: `http://127.0.0.1:${server.address().port}/`,
    stop: () => new Promise((r) => server.close(r)),
  })));
}

// A check that is not expected yet is skipped, with the reason.
const waits = (key) => (EXPECT[key] ? false : `waits for ${key} (EXPECT at the top of this file)`);

describe('three.js reads the files sylvek build writes', () => {
  let tmp, server, browser, page;
  const problems = [];

  before(async () => {
    tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'sylvek-readers-'));
    const build = spawnSync(sylvekBinary(),
      ['build', '--leaf', 'builtin', '-o', path.join(tmp, 'tree.glb'), '-o', path.join(tmp, 'tree.gltf')],
      { encoding: 'utf8' });
    assert.equal(build.status, 0, `sylvek build: ${build.stderr}`);
    const skinned = spawnSync(sylvekBinary(),
      ['build', '--leaf', 'builtin', '--skin', '--colliders', '-o', path.join(tmp, 'tree-skin.glb')],
      { encoding: 'utf8' });
    assert.equal(skinned.status, 0, `sylvek build --skin: ${skinned.stderr}`);
    const wind = spawnSync(sylvekBinary(), ['build', '--leaf', 'builtin', '--wind', '-o', path.join(tmp, 'wind.glb')],
      { encoding: 'utf8' });
    assert.equal(wind.status, 0, `sylvek build --wind: ${wind.stderr}`);
    const lod = spawnSync(sylvekBinary(),
      ['build', '--leaf', 'builtin', '--lod', '4', '-o', path.join(tmp, 'tree_lod.glb')], { encoding: 'utf8' });
    assert.equal(lod.status, 0, `sylvek build --lod 4: ${lod.stderr}`);
    const presets = path.join(web, '..', 'presets');
    const forest = (extra) => JSON.stringify({ seed: 3, area: [40, 30], count: 30, spacing: 2, ...extra,
      species: [{ preset: path.join(presets, 'bonsai.json'), seeds: [0, 2] }, { preset: path.join(presets, 'root-plate.json') }] });
    for (const [name, extra] of [['stand', {}], ['stand-batched', { gpuInstancing: true }]]) {
      fs.writeFileSync(path.join(tmp, `${name}.json`), forest(extra));
      const run = spawnSync(sylvekBinary(), ['forest', path.join(tmp, `${name}.json`), '-o', path.join(tmp, `${name}.glb`)],
        { encoding: 'utf8' });
      assert.equal(run.status, 0, `sylvek forest ${name}: ${run.stderr}`);
    }
    server = await startStatic(tmp);
    browser = await launch();
    page = await browser.newPage();
    page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
    page.on('pageerror', (e) => problems.push(`page: ${e.message}`));
    page.on('requestfailed', (r) => problems.push(`request: ${r.url()} ${r.failure()?.errorText}`));
    page.on('response', (r) => { if (r.status() >= 400) problems.push(`request: ${r.url()} ${r.status()}`); });
    await page.goto(server.url);
    await page.waitForFunction(() => window.readerReady, null, { timeout: 10000 });
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
  });

  for (const name of ['tree.glb', 'tree.gltf', 'tree-skin.glb', 'wind.glb']) {
    describe(name, () => {
      let read;
      before(async () => {
        problems.length = 0;
        read = await page.evaluate((url) => window.readTree(url), `/files/${name}`);
      });

      it('loads and draws without a loader, request or console error', () => {
        assert.deepEqual(problems, []);
        assert.ok(read.meshes >= 2, `${read.meshes} meshes: a tree and its leaves`);
        assert.ok(read.leaves.length >= 1, 'the leaves have no material');
      });

      it('is the default tree\'s height', () => {
        const wanted = EXPECT.metres ? DEFAULT_TREE_HEIGHT_CM / 100 : DEFAULT_TREE_HEIGHT_CM;
        assert.ok(Math.abs(read.treeHeight - wanted) <= HEIGHT_TOLERANCE * wanted,
          `the tree is ${read.treeHeight} tall, wanted ${wanted}`);
      });

      it('has an image on the bark\'s map', { skip: waits('bark_texture') }, () => {
        const map = read.bark.map;
        assert.ok(map && map.width > 0 && map.height > 0, `bark ${JSON.stringify(read.bark)}: no image on its map`);
      });

      it('has alpha-masked leaves', { skip: waits('leaf_alpha') }, () => {
        for (const leaf of read.leaves) {
          // MASK cuts at the cutoff and draws as opaque: no sorting, no blending.
          assert.ok(leaf.alphaTest > 0 && !leaf.transparent, `leaf ${JSON.stringify(leaf)}: not alpha-masked`);
          assert.ok(leaf.map && leaf.map.width > 0, `leaf ${JSON.stringify(leaf)}: no image on its map`);
        }
      });

      it('carries the wind attributes and their colour packing', { skip: name !== 'wind.glb' }, () => {
        for (const { leaf, names } of read.attributes) {
          const wanted = ['_wind_level_along_phase', '_wind_pivot', '_wind_direction', 'color', ...(leaf ? ['_wind_leaf'] : [])];
          for (const n of wanted) assert.ok(names.includes(n), `${leaf ? 'leaf' : 'tree'} mesh has no ${n}: ${names}`);
        }
      });

      if (name !== 'tree-skin.glb') return;  // written with --skin --colliders

      it('is a skinned mesh with a bone per joint', { skip: waits('skin') }, () => {
        assert.ok(read.skinned, 'the tree is not a skinned mesh');
        assert.ok(read.joints > 0 && read.bones === read.joints, `${read.bones} bones for ${read.joints} joints`);
      });

      it('carries its colliders', { skip: waits('colliders') }, () => {
        assert.ok(read.colliders > 0, `colliders in userData: ${read.colliders}`);
        assert.equal(read.collisionMeshes, 1);
      });
    });
  }

  // Levels of detail: a reader without MSFT_lod shows the scene, the first level alone.
  it('shows only the first level of a file with levels of detail', async () => {
    problems.length = 0;
    const plain = await page.evaluate((url) => window.readTree(url), '/files/tree.glb');
    const levels = await page.evaluate((url) => window.readTree(url), '/files/tree_lod.glb');
    assert.deepEqual(problems, []);
    assert.equal(levels.meshes, plain.meshes, 'the lower levels are drawn too');
    assert.equal(levels.treeHeight, plain.treeHeight);
  });

  // A forest: every placement drawn, its leaves as instances, inside its area.
  it('reads a stand of trees, each placement drawn', async () => {
    problems.length = 0;
    const nodes = await page.evaluate((url) => window.readStand(url), '/files/stand.glb');
    const batched = await page.evaluate((url) => window.readStand(url), '/files/stand-batched.glb');
    assert.deepEqual(problems, []);
    assert.equal(nodes.roots, 30, 'a root per placement');
    assert.ok(nodes.instanced >= 30, `leaf batches: ${nodes.instanced}`);
    assert.ok(batched.roots < 30, `a root per distinct tree: ${batched.roots}`);
    assert.equal(batched.meshes, 0, 'every mesh batched');
    for (const stand of [nodes, batched]) {
      assert.ok(stand.min[0] > -30 && stand.max[0] < 30, `x within the area: ${stand.min[0]} to ${stand.max[0]}`);
      assert.ok(stand.min[2] > -25 && stand.max[2] < 25, `z within the area: ${stand.min[2]} to ${stand.max[2]}`);
    }
  });
});
