import {
  WebGLRenderer, Scene, PerspectiveCamera, HemisphereLight, DirectionalLight, Mesh, Group,
  CircleGeometry, MeshStandardMaterial, CanvasTexture, RepeatWrapping, SRGBColorSpace,
  ACESFilmicToneMapping, PCFShadowMap, Box3, Vector3, Color, InstancedMesh,
  DoubleSide, BufferAttribute, BufferGeometry, Matrix4, WebGLRenderTarget, HalfFloatType,
  InterleavedBuffer, InterleavedBufferAttribute,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { EffectComposer } from 'three/examples/jsm/postprocessing/EffectComposer.js';
import { RenderPass } from 'three/examples/jsm/postprocessing/RenderPass.js';
import { OutputPass } from 'three/examples/jsm/postprocessing/OutputPass.js';
import { MeshoptDecoder } from 'meshoptimizer';
import { windUniforms, hasWind, addWind } from './wind.js';
import { triangleCount } from './triangles.js';
import { leafClusters, readLeafClusters, takeOverLeafClusters, freeLeafClusters, maxClusteredLeaves } from './leaf_clusters.js';

// A frame slower than this makes a drag draw coarse frames.
const HEAVY_FRAME_MS = 100;
// A new tree whose frame would take longer than this, judged from the last tree's, is first
// drawn as its thick branches even after a light frame: below it the extra frame costs more
// than it saves.
const PREDICTED_HEAVY_MS = 500;
// How long the view stays without a new tree before a new tree's shadows are drawn.
const STILL_MS = 300;
// The coarse frames' branches: the first levels, up to about this many triangles.
const COARSE_TRIANGLES = 60000;

// A fixed-seed generator, so the bark and the leaf tints look the same on every load.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Grey bark streaks, tinted by the file's bark colour; they run along the branch (v) and
// repeat around it (u goes 0..2 per ring).
function barkTexture() {
  const w = 128, h = 256;
  const canvas = document.createElement('canvas');
  canvas.width = w; canvas.height = h;
  const g = canvas.getContext('2d');
  const rnd = random(7);
  g.fillStyle = '#b8b8b8';
  g.fillRect(0, 0, w, h);
  for (let i = 0; i < 260; i++) {
    const x = rnd() * w, y = rnd() * h, len = 20 + rnd() * 90, width = 1 + rnd() * 3;
    const shade = 110 + rnd() * 130;
    g.fillStyle = `rgb(${shade},${shade},${shade})`;
    for (const dx of [-w, 0, w]) for (const dy of [-h, 0, h]) g.fillRect(x + dx, y + dy, width, len);
  }
  for (let i = 0; i < 40; i++) {
    const x = rnd() * w, y = rnd() * h;
    g.fillStyle = 'rgba(40,40,40,0.55)';
    for (const dx of [-w, 0, w]) for (const dy of [-h, 0, h]) g.fillRect(x + dx, y + dy, 2 + rnd() * 8, 1.5);
  }
  const texture = new CanvasTexture(canvas);
  texture.wrapS = texture.wrapT = RepeatWrapping;
  texture.colorSpace = SRGBColorSpace;
  texture.anisotropy = 4;
  return texture;
}

// The ground fades out into the background instead of ending in a hard edge.
function groundTexture() {
  const size = 256;
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = size;
  const g = canvas.getContext('2d');
  const gradient = g.createRadialGradient(size / 2, size / 2, 0, size / 2, size / 2, size / 2);
  gradient.addColorStop(0, 'rgba(255,255,255,1)');
  gradient.addColorStop(0.55, 'rgba(255,255,255,0.85)');
  gradient.addColorStop(1, 'rgba(255,255,255,0)');
  g.fillStyle = gradient;
  g.fillRect(0, 0, size, size);
  const texture = new CanvasTexture(canvas);
  texture.colorSpace = SRGBColorSpace;
  return texture;
}

// A slight per-leaf tint, so a crown does not read as one flat colour: the next one `tint` gives,
// in `color`.
function leafTint(tint, color = new Color()) {
  const k = 0.8 + tint() * 0.4;
  return color.setRGB(k, 0.9 + tint() * 0.2, k * (0.85 + tint() * 0.2));
}

// The tints of `count` leaves, r, g, b for each, in the order instances of their own get them.
function leafTintValues(tint, count) {
  const values = new Float32Array(3 * count);
  const color = new Color();
  for (let i = 0; i < count; i++) leafTint(tint, color).toArray(values, 3 * i);
  return values;
}

// Per-vertex colours for merged leaves: each copy of `leafVertices` vertices gets the tint an
// instance of its own would get, drawn from `tint` in the same order.
function leafTints(geometry, leafVertices, tint) {
  const count = geometry.getAttribute('position').count;
  const tints = leafTintValues(tint, Math.ceil(count / leafVertices));
  const colors = new Float32Array(3 * count);
  for (let v = 0; v < count; v++) {
    const leaf = 3 * Math.floor(v / leafVertices);
    for (let c = 0; c < 3; c++) colors[3 * v + c] = tints[leaf + c];
  }
  return new BufferAttribute(colors, 3);
}

// Software Vulkan has no three-wide 8- and 16-bit vertex formats: the view stream's quantized
// positions and normals would be converted on the first frame that draws them, about a tenth
// of a second for a large tree. Read with their padding as a fourth component, they are drawn
// as they are; a vec3 in the shader ignores it.
function readPaddingAsFourth(geometry) {
  const attributes = Object.entries(geometry.attributes);
  for (const [name, a] of attributes) {
    if (!a.isInterleavedBufferAttribute || a.itemSize !== 3 || a.data.array.BYTES_PER_ELEMENT > 2) continue;
    const padding = a.offset + 3;
    const taken = attributes.some(([, b]) => b !== a && b.data === a.data && b.offset <= padding && padding < b.offset + b.itemSize);
    if (padding >= a.data.stride || taken) continue;
    geometry.setAttribute(name, new InterleavedBufferAttribute(a.data, 4, a.offset, a.normalized));
  }
}

// How many of the first levels' triangles fit in COARSE_TRIANGLES, from [level, triangles] pairs in
// ascending level; 0 when none do.
function coarseCount(levelTriangles) {
  let kept = 0;
  for (const [, count] of levelTriangles) {
    if (kept + count > COARSE_TRIANGLES) break;
    kept += count;
  }
  return kept;
}

// The thick branches: the triangles of the first levels, as many levels as fit in
// COARSE_TRIANGLES, as an index and the triangles of it to draw; null when the mesh is small
// already or has no levels. The view stream sorts the triangles by level and counts them
// (`levelTriangles`); a .glb's come in any order, with the wind's level of each vertex.
function coarseIndex(geometry, levelTriangles) {
  const index = geometry.index;
  if (!index || index.count / 3 <= COARSE_TRIANGLES) return null;
  if (levelTriangles) {
    const kept = coarseCount(levelTriangles);
    return kept ? { index, triangles: kept } : null;
  }
  const levels = geometry.getAttribute('_wind_level_along_phase');
  if (!levels) return null;
  const levelOf = (t) => Math.max(levels.getX(index.getX(t)), levels.getX(index.getX(t + 1)), levels.getX(index.getX(t + 2)));
  const perLevel = new Map();
  for (let t = 0; t < index.count; t += 3) {
    const l = levelOf(t);
    perLevel.set(l, (perLevel.get(l) || 0) + 1);
  }
  const sorted = [...perLevel.entries()].sort((a, b) => a[0] - b[0]);
  const kept = coarseCount(sorted);
  if (kept === 0) return null;
  // The highest level whose triangles are all kept.
  let last = -Infinity;
  for (let i = 0, total = 0; i < sorted.length && total + sorted[i][1] <= kept; total += sorted[i++][1]) last = sorted[i][0];
  const coarse = new Uint32Array(3 * kept);
  let at = 0;
  for (let t = 0; t < index.count; t += 3) {
    if (levelOf(t) > last) continue;
    coarse[at++] = index.getX(t); coarse[at++] = index.getX(t + 1); coarse[at++] = index.getX(t + 2);
  }
  return { index: new BufferAttribute(coarse, 1), triangles: kept };
}

// The thick branches' triangles of each chunk of a mesh the view stream split (its primitives,
// which three loads as meshes in order): the level counts are the whole mesh's, so the first
// chunks hold them. Chunks with none map to 0.
function coarseChunks(root) {
  const chunks = new Map();
  root.traverse((group) => {
    const parts = group.children.filter((o) => o.isMesh && o.userData.sylvekLevelTriangles && o.geometry.index);
    if (parts.length < 2) return;
    const levels = parts[0].userData.sylvekLevelTriangles;
    const total = levels.reduce((sum, [, count]) => sum + count, 0);
    let left = total > COARSE_TRIANGLES ? coarseCount(levels) : 0;
    if (left === 0) return;
    for (const part of parts) {
      const taken = Math.min(left, part.geometry.index.count / 3);
      chunks.set(part, taken);
      left -= taken;
    }
  });
  return chunks;
}

// The first `count` vertices of `attribute`, on the same memory; interleaved attributes of one
// buffer keep sharing one (`buffers` maps the old to the new).
function firstVertices(attribute, count, buffers) {
  if (!attribute.isInterleavedBufferAttribute) {
    return new BufferAttribute(attribute.array.subarray(0, count * attribute.itemSize), attribute.itemSize, attribute.normalized);
  }
  const data = attribute.data;
  if (!buffers.has(data)) buffers.set(data, new InterleavedBuffer(data.array.subarray(0, count * data.stride), data.stride));
  return new InterleavedBufferAttribute(buffers.get(data), attribute.itemSize, attribute.offset, attribute.normalized);
}

// A copy of `mesh` drawing only the first `triangles` of `index`, shown instead of it while
// dragging and as a heavy tree's first picture. The view stream puts vertices in the order its
// level-sorted triangles first use them, so the thick branches' are the first few: the copy
// holds only those, and its first frame need not wait for the whole mesh's upload. Otherwise
// both share the vertex buffers.
function coarseMesh(mesh, { index, triangles }) {
  const geometry = new BufferGeometry();
  const corners = index.array.subarray(0, 3 * triangles);
  let used = 0;
  for (let i = 0; i < corners.length; i++) used = Math.max(used, corners[i] + 1);
  const all = mesh.geometry.getAttribute('position').count;
  const buffers = new Map();
  for (const [name, attribute] of Object.entries(mesh.geometry.attributes)) {
    geometry.setAttribute(name, used < all / 2 ? firstVertices(attribute, used, buffers) : attribute);
  }
  if (used < all / 2) geometry.setIndex(new BufferAttribute(corners.slice(), 1));
  else {
    geometry.setIndex(index);
    geometry.setDrawRange(0, 3 * triangles);
  }
  const coarse = new Mesh(geometry, mesh.material);
  coarse.position.copy(mesh.position);
  coarse.quaternion.copy(mesh.quaternion);
  coarse.scale.copy(mesh.scale);
  coarse.visible = false;
  coarse.castShadow = coarse.receiveShadow = true;
  coarse.userData.sylvekCoarse = true;
  mesh.userData.sylvekCoarse = false;
  return coarse;
}

// The loader keeps the instance attributes' own names; the wind shader reads them lowercased, as
// the loader names a mesh's.
function lowerInstanceNames(geometry) {
  for (const name of Object.keys(geometry.attributes)) {
    if (!name.startsWith('_') || name === name.toLowerCase()) continue;
    geometry.setAttribute(name.toLowerCase(), geometry.getAttribute(name));
    geometry.deleteAttribute(name);
  }
}

// Each instance's placement in the scene: the instanced mesh's own, then the instance's.
function instancePlacements(instanced) {
  const placement = new Matrix4();
  return Array.from({ length: instanced.count }, (_, i) => {
    instanced.getMatrixAt(i, placement);
    return new Matrix4().multiplyMatrices(instanced.matrixWorld, placement);
  });
}

// What a mesh's material compiles to, but for its colours and its texture's pixels.
function programKey(mesh) {
  const m = mesh.material;
  return [mesh.isInstancedMesh, Boolean(mesh.instanceColor), m.side, m.vertexColors, Boolean(m.map), m.customProgramCacheKey()].join('|');
}

export class Viewer {
  constructor(host, { onShown, newTreeComing, onPicture } = {}) {
    this.host = host;
    this.onShown = onShown || (() => {});
    // Called with the canvas right after a new tree, or its full look, is drawn: the one moment
    // the canvas can be read, before the frame is composited and its buffer cleared.
    this.onPicture = onPicture || (() => {});
    this.newTreeComing = newTreeComing || (() => false);
    // Antialiasing is a pass of its own, not the canvas's: in software WebGL it costs a large
    // tree's frame several times its triangles, so a new tree and a heavy drag go out without it.
    this.renderer = new WebGLRenderer({ antialias: false, alpha: true, preserveDrawingBuffer: false });
    this.renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
    this.renderer.shadowMap.enabled = true;
    this.renderer.shadowMap.type = PCFShadowMap;
    // The sun and a still tree do not move as the camera orbits: the shadow map is drawn again
    // only when the tree, the size or the wind changes.
    this.renderer.shadowMap.autoUpdate = false;
    this.pixelRatio = Math.min(window.devicePixelRatio || 1, 2);
    this.renderer.toneMapping = ACESFilmicToneMapping;
    this.renderer.toneMappingExposure = 1.05;
    this.renderer.outputColorSpace = SRGBColorSpace;
    this.renderer.domElement.tabIndex = 0;
    host.appendChild(this.renderer.domElement);

    this.scene = new Scene();
    this.camera = new PerspectiveCamera(38, 1, 1, 100000);
    this.camera.position.set(420, 260, 520);
    // The full look: drawn four times multisampled, then tone mapped onto the canvas.
    this.composer = new EffectComposer(this.renderer, new WebGLRenderTarget(1, 1, { samples: 4, type: HalfFloatType }));
    this.composer.addPass(new RenderPass(this.scene, this.camera));
    this.composer.addPass(new OutputPass());

    this.scene.add(new HemisphereLight(0xdde8f5, 0x5a4a36, 1.35));
    this.sun = new DirectionalLight(0xfff0d8, 2.6);
    this.sun.castShadow = true;
    this.sun.shadow.mapSize.set(2048, 2048);
    this.sun.shadow.bias = -0.0004;
    this.sun.shadow.normalBias = 0.6;
    this.sun.shadow.radius = 4;
    this.scene.add(this.sun, this.sun.target);

    this.ground = new Mesh(
      new CircleGeometry(1, 96),
      new MeshStandardMaterial({ color: 0x59664d, roughness: 1, metalness: 0, map: groundTexture(), transparent: true, depthWrite: false }),
    );
    this.ground.rotation.x = -Math.PI / 2;
    this.ground.receiveShadow = true;
    this.scene.add(this.ground);

    this.barkMap = barkTexture();
    this.tree = null;
    this.retired = [];
    this.framed = false;
    this.loader = new GLTFLoader();
    // A large tree's buffers decode side by side off the page's thread.
    MeshoptDecoder.useWorkers(Math.max(1, Math.min(4, (navigator.hardwareConcurrency || 2) - 1)));
    this.loader.setMeshoptDecoder(MeshoptDecoder);

    this.controls = new OrbitControls(this.camera, this.renderer.domElement);
    this.controls.enableDamping = true;
    this.controls.dampingFactor = 0.12;
    this.controls.screenSpacePanning = true;
    this.controls.addEventListener('change', () => this.requestRender());
    // A heavy tree is drawn coarse while dragged (fewer pixels, no leaves and only the thick
    // branches: enough to show the turn) and in full once let go; damping would keep a heavy view drawing long after the
    // hand left, so it is off then.
    this.dragging = false;
    this.coarse = false;
    this.controls.addEventListener('start', () => {
      this.dragging = true;
      this.controls.enableDamping = !this.heavy();
      if (this.heavy()) this.setCoarse(true);
    });
    this.controls.addEventListener('end', () => {
      this.dragging = false;
      if (this.coarse) {
        this.setCoarse(false);
        this.requestRender();
      }
    });

    // The wind's strength (0: still, exactly as exported) and whether trees get its shader.
    this.windStrength = 0;
    this.windShader = true;
    this.windStart = performance.now();

    // The tree whose thick branches go out first, then the one shown in full.
    this.pendingFirst = null;
    this.pendingShown = null;
    this.frameRequested = false;
    new ResizeObserver(() => this.resize()).observe(host);
    this.resize();
  }

  resize() {
    const w = Math.max(1, this.host.clientWidth), h = Math.max(1, this.host.clientHeight);
    this.renderer.setSize(w, h, false);
    this.composer.setPixelRatio(this.pixelRatio);
    this.composer.setSize(w, h);
    this.renderer.shadowMap.needsUpdate = true;
    this.camera.aspect = w / h;
    this.camera.updateProjectionMatrix();
    this.requestRender();
  }

  requestRender() {
    if (this.frameRequested) return;
    this.frameRequested = true;
    requestAnimationFrame(() => {
      this.frameRequested = false;
      // update() keeps the damped orbit moving and asks for more frames until it settles.
      this.controls.update();
      windUniforms.uWindStrength.value = this.windStrength;
      windUniforms.uWindTime.value = (performance.now() - this.windStart) / 1000;
      // A swaying tree keeps drawing, and its shadow moves with it.
      if (this.windStrength > 0) {
        this.renderer.shadowMap.needsUpdate = true;
        this.requestRender();
      }
      const t0 = performance.now();
      // Only the thick branches of a new tree: the old one's leaf program is still wanted.
      const partial = Boolean(this.pendingFirst);
      if (this.shadowsFollow || this.coarse) this.renderer.render(this.scene, this.camera);
      else this.composer.render();
      this.lastRenderMs = performance.now() - t0;
      if (this.pictureWanted && !partial && !this.coarse) {
        this.pictureWanted = false;
        this.onPicture(this.renderer.domElement);
      }
      if (!partial) this.freeRetired();
      if (this.pendingFullLook) {
        this.pendingFullLook = false;
        requestAnimationFrame(() => requestAnimationFrame(() => { this.host.dataset.look = 'full'; }));
      }
      if (this.pendingFirst) {
        const shown = this.pendingFirst, tree = this.tree;
        this.pendingFirst = null;
        // Once the thick branches are composited, the whole tree is drawn (unless a newer came).
        requestAnimationFrame(() => requestAnimationFrame(() => {
          if (this.tree !== tree) return;
          shown.firstPicture = performance.now();
          if (!this.coarse) this.showCoarse(false);
          this.pendingShown = shown;
          this.requestRender();
        }));
      } else if (this.pendingShown) {
        const shown = this.pendingShown;
        this.pendingShown = null;
        shown.rendered = performance.now();
        // The frame is on screen once the browser has composited it: two frames later.
        requestAnimationFrame(() => requestAnimationFrame(() => {
          // Two frames until composited: half of that is what a frame of this tree costs.
          this.shownFrameMs = (performance.now() - t0) / 2;
          this.shownTriangles = triangleCount(this.tree);
          this.onShown(shown);
          if (this.shadowsFollow) this.shadowsLater();
        }));
      }
    });
  }

  // The shadows and the full look once no newer tree came for STILL_MS. While a new tree is on
  // its way they wait: drawing them would take the machine from its build and its transfer.
  shadowsLater() {
    clearTimeout(this.shadowTimer);
    this.shadowTimer = setTimeout(() => {
      if (this.newTreeComing()) { this.shadowsLater(); return; }
      this.shadowsFollow = false;
      if (!this.coarse) this.cheapPixels(false);
      this.sun.shadow.intensity = 1;
      this.renderer.shadowMap.needsUpdate = true;
      this.pendingFullLook = true;
      this.pictureWanted = true;
      this.requestRender();
    }, STILL_MS);
  }

  // The coarse frames of a drag, or the full look again.
  setCoarse(on) {
    this.coarse = on;
    this.cheapPixels(on);
    this.showCoarse(on);
  }

  // Half the pixel ratio, for a heavy drag's frames and a slow tree's first, or the full one.
  cheapPixels(on) { this.renderer.setPixelRatio(on ? this.pixelRatio * 0.5 : this.pixelRatio); }

  // Only the thick branches of the tree, or all of it.
  showCoarse(on) {
    this.tree?.traverse((o) => {
      if (o.userData.sylvekLeaves || o.userData.sylvekCoarse === false) o.visible = !on;
      if (o.userData.sylvekCoarse) o.visible = on;
    });
  }

  // Whether the last frame took long enough that orbiting would stutter (under 10 frames a
  // second; the default tree draws at about 20 in software WebGL and keeps its full look).
  heavy() { return Boolean(this.cheapFirst) || this.slowFrame(); }

  // Whether the last frame drawn took over HEAVY_FRAME_MS.
  slowFrame() { return Math.max(this.lastRenderMs || 0, this.shownFrameMs || 0) > HEAVY_FRAME_MS; }

  // Whether `group` drawn in full would be a heavy frame: after a heavy frame, or when the last
  // tree's frame, scaled by their triangles, would take over `limit` ms.
  heavyTree(group, limit = PREDICTED_HEAVY_MS) {
    if (this.slowFrame()) return true;
    if (!this.shownTriangles || !this.shownFrameMs) return false;
    return (this.shownFrameMs * triangleCount(group)) / this.shownTriangles > limit;
  }

  async parse(glb) {
    return this.loader.parseAsync(glb, '');
  }

  // 0 stops the tree, exactly as exported; up to 1 a gale.
  setWindStrength(strength) {
    this.windStrength = Math.max(0, Number(strength) || 0);
    this.renderer.shadowMap.needsUpdate = true;
    this.requestRender();
  }

  // Patches the shown tree's materials with the wind shader, or takes it off (what the view
  // draws without wind data).
  setWindShader(on) {
    this.windShader = on;
    this.tree?.traverse((o) => {
      if (!o.material || o.material.userData.windLeaf === undefined) return;
      if (on) {
        addWind(o.material, o.material.userData.windLeaf);
      } else {
        // The prototype's own again: no patch.
        delete o.material.onBeforeCompile;
        delete o.material.customProgramCacheKey;
      }
      readLeafClusters(o.material);
      // Drops the material's compiled programs: one found again in its cache would come back
      // with the uniforms of the last one compiled, without the wind's.
      o.material.dispose();
      o.material.needsUpdate = true;
    });
    this.requestRender();
  }

  // Leaves arrive as many nodes sharing a mesh, or (the view stream) as one leaf with an
  // instance block; one instanced draw per leaf mesh keeps large trees interactive. With wind
  // data in a .glb each slot's leaves arrive merged into one mesh instead, which gets the same
  // per-leaf tints as vertex colours.
  // `clusters: false` draws each leaf as an instance of its own (tests compare the two).
  prepare(gltf, { clusters = true } = {}) {
    const root = gltf.scene;
    root.updateMatrixWorld(true);
    const byGeometry = new Map();
    root.traverse((o) => {
      if (!o.isMesh) return;
      if (o.isInstancedMesh) lowerInstanceNames(o.geometry);
      const list = byGeometry.get(o.geometry) || [];
      list.push(o);
      byGeometry.set(o.geometry, list);
    });
    const group = new Group();
    const chunks = coarseChunks(root);
    const tint = random(11);
    const toDispose = [];
    for (const [geometry, meshes] of byGeometry) {
      const source = meshes[0].material;
      const loaded = meshes[0].isInstancedMesh;
      const isLeaf = /leaf/i.test(source.name || '') || meshes.length > 1 || loaded;
      const material = new MeshStandardMaterial({
        name: source.name,
        color: source.color ? source.color.clone() : new Color(isLeaf ? 0x386b1f : 0x4d3826),
        roughness: source.roughness ?? 0.85,
        metalness: 0,
        side: isLeaf || source.side === DoubleSide ? DoubleSide : source.side,
        map: isLeaf ? (source.map || null) : this.barkMap,
      });
      toDispose.push(source);
      if (hasWind(geometry)) {
        material.userData.windLeaf = Boolean(geometry.getAttribute('_wind_leaf'));
        if (this.windShader) addWind(material, material.userData.windLeaf);
      }
      const leafVertices = meshes[0].userData?.sylvekLeafVertices;
      if (meshes.length === 1 && isLeaf && leafVertices > 0) {
        geometry.setAttribute('color', leafTints(geometry, leafVertices, tint));
        material.vertexColors = true;
      }
      if (meshes.length === 1 && !loaded && (!isLeaf || leafVertices > 0)) {
        readPaddingAsFourth(geometry);
        const mesh = new Mesh(geometry, material);
        mesh.userData.sylvekLeaves = isLeaf;
        mesh.applyMatrix4(meshes[0].matrixWorld);
        mesh.castShadow = mesh.receiveShadow = true;
        group.add(mesh);
        if (isLeaf) continue;
        const chunk = chunks.get(meshes[0]);
        // A chunk past the thick branches is hidden while they are shown alone.
        if (chunk === 0) mesh.userData.sylvekCoarse = false;
        const coarse = chunk ? { index: geometry.index, triangles: chunk }
          : chunk === undefined && coarseIndex(geometry, meshes[0].userData?.sylvekLevelTriangles);
        if (coarse) group.add(coarseMesh(mesh, coarse));
        continue;
      }
      const placements = loaded ? instancePlacements(meshes[0]) : meshes.map((m) => m.matrixWorld);
      if (isLeaf && clusters && placements.length <= maxClusteredLeaves(this.renderer)) {
        const leaves = leafClusters(geometry, material, placements, leafTintValues(tint, placements.length));
        leaves.userData.sylvekLeaves = true;
        leaves.castShadow = leaves.receiveShadow = true;
        group.add(leaves);
        toDispose.push(geometry);
        continue;
      }
      const instanced = new InstancedMesh(geometry, material, placements.length);
      instanced.userData.sylvekLeaves = isLeaf;
      const color = new Color();
      placements.forEach((placement, i) => {
        instanced.setMatrixAt(i, placement);
        instanced.setColorAt(i, leafTint(tint, color));
      });
      instanced.instanceMatrix.needsUpdate = true;
      if (instanced.instanceColor) instanced.instanceColor.needsUpdate = true;
      instanced.computeBoundingBox();
      instanced.computeBoundingSphere();
      instanced.castShadow = true;
      instanced.receiveShadow = true;
      group.add(instanced);
    }
    // The loaded materials, and the leaf geometries the clusters were made from.
    for (const m of toDispose) m.dispose();
    return group;
  }

  // Puts a new tree in the scene; `info` comes back through onShown once it is drawn.
  show(group, info) {
    if (this.tree) {
      this.takeOverMaterials(group);
      this.scene.remove(this.tree);
      this.retired.push(this.tree);
    }
    this.tree = group;
    this.pictureWanted = true;
    if (this.coarse) this.setCoarse(true);
    this.scene.add(group);
    this.fitLights();
    // A new tree's first frame goes out without shadows (their pass costs about what the
    // picture does); they follow once no newer tree came for STILL_MS.
    clearTimeout(this.shadowTimer);
    this.sun.shadow.intensity = 0;
    this.shadowsFollow = true;
    // Tests wait on it: "first" until the shadows are drawn, then "full".
    this.host.dataset.look = 'first';
    if (!this.framed || info.frame) { this.frame(); this.framed = true; }
    // A new tree that would be a heavy frame is first drawn as its thick branches, a tenth of the
    // work in software WebGL, and in full in the frame after that one is on screen.
    this.pendingFirst = this.pendingShown = null;
    let first = false;
    if (!this.coarse && this.heavyTree(group)) group.traverse((o) => { first ||= Boolean(o.userData.sylvekCoarse); });
    // A tree that would draw slowly goes out at the drag's pixel ratio first: in software WebGL a
    // fifth less work. The full look, once the view is still, has the full ratio again.
    // Its frame times are then of cheap frames: the tree counts as heavy all the same.
    this.cheapFirst = this.heavyTree(group, HEAVY_FRAME_MS);
    if (!this.coarse && this.cheapFirst) this.cheapPixels(true);
    if (first) {
      this.showCoarse(true);
      this.pendingFirst = info;
    } else {
      this.pendingShown = info;
    }
    this.requestRender();
  }

  // The trees taken out of the scene, freed once a frame without them is drawn: freed before
  // it, their shader programs would go with them and the new tree's be compiled again, which in
  // software WebGL takes longer than drawing it. The materials the shown tree took over stay.
  freeRetired() {
    const inUse = new Set();
    const inUseMaps = new Set();
    this.tree?.traverse((o) => {
      if (o.material) { inUse.add(o.material); inUseMaps.add(o.material.map); }
      if (o.customDepthMaterial) inUse.add(o.customDepthMaterial);
    });
    for (const tree of this.retired.splice(0)) {
      tree.traverse((o) => {
        if (o.geometry) o.geometry.dispose();
        if (o.material && !inUse.has(o.material)) {
          // A leaf's own texture came with its tree; the bark's is the view's.
          if (o.material.map && o.material.map !== this.barkMap && !inUseMaps.has(o.material.map)) o.material.map.dispose();
          o.material.dispose();
        }
        if (o.isInstancedMesh) o.dispose();
        if (o.customDepthMaterial) freeLeafClusters(o, inUse);
      });
    }
  }

  // The new tree draws with the old tree's materials where they compile to the same programs
  // (its own colours and textures copied in): a material keeps its programs for both looks,
  // while a fresh one would compile the full look's again once the view is still.
  takeOverMaterials(group) {
    const spare = new Map();
    const spareDepths = [];
    this.tree?.traverse((o) => {
      if (o.customDepthMaterial) spareDepths.push(o.customDepthMaterial);
      if (!o.material) return;
      const key = programKey(o);
      if (!spare.has(key)) spare.set(key, []);
      if (!spare.get(key).includes(o.material)) spare.get(key).push(o.material);
    });
    const taken = new Map();
    group.traverse((o) => {
      if (!o.material) return;
      if (!taken.has(o.material)) {
        const old = spare.get(programKey(o))?.shift();
        if (old) {
          if (old.map !== o.material.map && old.map !== this.barkMap) old.map?.dispose();
          old.name = o.material.name;
          old.color.copy(o.material.color);
          old.roughness = o.material.roughness;
          old.map = o.material.map;
          takeOverLeafClusters(o.material, old);
          o.material.dispose();
        }
        taken.set(o.material, old || o.material);
      }
      o.material = taken.get(o.material);
      // The shadow's material too.
      const oldDepth = o.customDepthMaterial && spareDepths.shift();
      if (oldDepth) {
        takeOverLeafClusters(o.customDepthMaterial, oldDepth);
        o.customDepthMaterial.dispose();
        o.customDepthMaterial = oldDepth;
      }
    });
  }

  bounds() {
    const box = new Box3();
    if (this.tree) box.setFromObject(this.tree);
    if (box.isEmpty()) box.set(new Vector3(-50, 0, -50), new Vector3(50, 100, 50));
    return box;
  }

  fitLights() {
    const box = this.bounds();
    const centre = box.getCenter(new Vector3());
    const size = box.getSize(new Vector3());
    const radius = Math.max(size.length() / 2, 1);
    const floor = Math.min(0, box.min.y);
    this.ground.position.set(centre.x, floor - 0.01, centre.z);
    this.ground.scale.setScalar(radius * 2.6);
    this.sun.position.set(centre.x + radius * 1.2, centre.y + radius * 2.2, centre.z + radius * 0.8);
    this.sun.target.position.copy(centre);
    const cam = this.sun.shadow.camera;
    cam.left = cam.bottom = -radius * 1.4;
    cam.right = cam.top = radius * 1.4;
    cam.near = radius * 0.1;
    cam.far = radius * 6;
    cam.updateProjectionMatrix();
  }

  frame() {
    const box = this.bounds();
    const centre = box.getCenter(new Vector3());
    const radius = Math.max(box.getSize(new Vector3()).length() / 2, 1);
    const fov = (this.camera.fov * Math.PI) / 180;
    const fit = Math.min(1, this.camera.aspect);
    const distance = (radius / Math.sin(fov / 2)) * 1.02 / Math.max(fit, 0.5);
    const direction = new Vector3(0.78, 0.32, 1).normalize();
    this.controls.target.copy(centre);
    this.camera.position.copy(centre).addScaledVector(direction, distance);
    this.camera.near = Math.max(distance / 1000, 0.01);
    this.camera.far = distance * 20;
    this.camera.updateProjectionMatrix();
    this.controls.update();
    this.requestRender();
  }
}
