// Leaves drawn instanced in clusters: each instance is CLUSTER copies of the leaf, and each
// copy reads its own placement, tint and wind from a texture. Software WebGL pays about 20 µs
// for every instance whatever its size, three times what the leaf's triangles cost; a cluster
// pays it once for CLUSTER leaves, and every leaf is drawn as its own instance would be.
import {
  InstancedMesh, InstancedBufferGeometry, BufferAttribute, DataTexture, RGBAFormat, FloatType,
  NearestFilter, Box3, Sphere, Vector3, Color, MeshDepthMaterial, RGBADepthPacking,
} from 'three';

export const CLUSTER = 32;
// Texels a leaf takes: three rows of its placement, its tint, then its branch's wind.
const TEXELS = 8;
const WIDTH = 4096;
const WIND = ['_wind_level_along_phase', '_wind_pivot', '_wind_direction'];

// The most leaves one texture can hold on this renderer; more are drawn one instance each.
export function maxClusteredLeaves(renderer) {
  return Math.floor((WIDTH * renderer.capabilities.maxTextureSize) / TEXELS);
}

// `CLUSTER` copies of `geometry` (its index and every vertex attribute), each vertex knowing its
// copy in `_leaf_slot`.
function clusterGeometry(geometry) {
  const result = new InstancedBufferGeometry();
  const vertices = geometry.getAttribute('position').count;
  for (const [name, attribute] of Object.entries(geometry.attributes)) {
    if (attribute.isInstancedBufferAttribute) continue;
    const size = attribute.itemSize;
    const values = new Float32Array(CLUSTER * vertices * size);
    for (let v = 0; v < vertices; v++) {
      for (let c = 0; c < size; c++) values[v * size + c] = attribute.getComponent(v, c);
    }
    for (let k = 1; k < CLUSTER; k++) values.copyWithin(k * vertices * size, 0, vertices * size);
    result.setAttribute(name, new BufferAttribute(values, size, false));
  }
  const slots = new Float32Array(CLUSTER * vertices);
  for (let k = 0; k < CLUSTER; k++) slots.fill(k, k * vertices, (k + 1) * vertices);
  result.setAttribute('_leaf_slot', new BufferAttribute(slots, 1));
  const corners = geometry.index ? Array.from({ length: geometry.index.count }, (_, i) => geometry.index.getX(i))
    : Array.from({ length: vertices }, (_, i) => i);
  const Index = CLUSTER * vertices > 65535 ? Uint32Array : Uint16Array;
  const index = new Index(CLUSTER * corners.length);
  for (let k = 0; k < CLUSTER; k++) {
    for (let i = 0; i < corners.length; i++) index[k * corners.length + i] = corners[i] + k * vertices;
  }
  result.setIndex(new BufferAttribute(index, 1));
  return result;
}

// Each leaf's texels: its placement's rows, its tint (`tints` holds r, g, b for each leaf), and,
// when the leaves carry it, the wind of its branch from the instance attributes of `geometry`.
// Written value by value: a large tree has tens of thousands of leaves.
function leafTexture(placements, tints, geometry) {
  const height = Math.max(1, Math.ceil((placements.length * TEXELS) / WIDTH));
  const data = new Float32Array(WIDTH * height * 4);
  const wind = WIND.map((name) => geometry.getAttribute(name));
  for (let i = 0; i < placements.length; i++) {
    const at = i * TEXELS * 4;
    const e = placements[i].elements;
    for (let r = 0; r < 3; r++) {
      data[at + 4 * r] = e[r];
      data[at + 4 * r + 1] = e[4 + r];
      data[at + 4 * r + 2] = e[8 + r];
      data[at + 4 * r + 3] = e[12 + r];
    }
    data[at + 12] = tints[3 * i];
    data[at + 13] = tints[3 * i + 1];
    data[at + 14] = tints[3 * i + 2];
    data[at + 15] = 1;
    for (let w = 0; w < wind.length; w++) {
      const attribute = wind[w];
      if (!attribute) continue;
      data[at + 16 + 4 * w] = attribute.getX(i);
      data[at + 17 + 4 * w] = attribute.getY(i);
      data[at + 18 + 4 * w] = attribute.getZ(i);
    }
  }
  const texture = new DataTexture(data, WIDTH, height, RGBAFormat, FloatType);
  texture.minFilter = texture.magFilter = NearestFilter;
  texture.needsUpdate = true;
  return texture;
}

// The leaf's own box moved to every placement: each placed box spans its moved centre plus the
// half size through the placement's absolute values, the box of its eight moved corners.
function boundsOf(geometry, placements) {
  geometry.computeBoundingBox();
  const centre = geometry.boundingBox.getCenter(new Vector3());
  const half = geometry.boundingBox.getSize(new Vector3()).multiplyScalar(0.5);
  const box = new Box3(), moved = new Vector3(), reach = new Vector3(), low = new Vector3();
  for (const m of placements) {
    const e = m.elements;
    moved.copy(centre).applyMatrix4(m);
    reach.set(
      Math.abs(e[0]) * half.x + Math.abs(e[4]) * half.y + Math.abs(e[8]) * half.z,
      Math.abs(e[1]) * half.x + Math.abs(e[5]) * half.y + Math.abs(e[9]) * half.z,
      Math.abs(e[2]) * half.x + Math.abs(e[6]) * half.y + Math.abs(e[10]) * half.z,
    );
    box.min.min(low.copy(moved).sub(reach));
    box.max.max(moved.add(reach));
  }
  return box;
}

// The vertex shader's lines that read a leaf's data: three's instance matrix and colour (and the
// wind's instance attributes) become values read for the vertex's leaf, so every chunk that uses
// them draws the leaf as its own instance would.
const READ_LEAF = /* glsl */ `
  int sylvekLeaf = gl_InstanceID * ${CLUSTER} + int(_leaf_slot);
  if (sylvekLeaf < uLeafCount) {
    int t = sylvekLeaf * ${TEXELS};
    vec4 r0 = sylvekLeafTexel(t), r1 = sylvekLeafTexel(t + 1), r2 = sylvekLeafTexel(t + 2);
    sylvekLeafMatrix = mat4(vec4(r0.x, r1.x, r2.x, 0.0), vec4(r0.y, r1.y, r2.y, 0.0),
                            vec4(r0.z, r1.z, r2.z, 0.0), vec4(r0.w, r1.w, r2.w, 1.0));
    sylvekLeafColor = sylvekLeafTexel(t + 3).rgb;
#ifdef SYLVEK_WIND
    _wind_level_along_phase = sylvekLeafTexel(t + 4).xyz;
    _wind_pivot = sylvekLeafTexel(t + 5).xyz;
    _wind_direction = sylvekLeafTexel(t + 6).xyz;
#endif
  } else {
    // Past the last leaf: the cluster's spare copies collapse to a point and draw nothing.
    sylvekLeafMatrix = mat4(0.0);
    sylvekLeafColor = vec3(0.0);
  }
`;

const DECLARE_LEAF = /* glsl */ `
attribute float _leaf_slot;
uniform highp sampler2D uLeafData;
uniform int uLeafCount;
mat4 sylvekLeafMatrix;
vec3 sylvekLeafColor;
vec4 sylvekLeafTexel(int t) { return texelFetch(uLeafData, ivec2(t % ${WIDTH}, t / ${WIDTH}), 0); }
#define instanceMatrix sylvekLeafMatrix
#define instanceColor sylvekLeafColor
`;

// Patches a material's vertex shader to read each leaf's data, over the patch it has (the
// wind's, or none); `uniforms` are the cluster's, shared with its depth material. Applied again
// after the wind patch changes, it replaces its own earlier application.
export function readLeafClusters(material, uniforms = material.userData.leafClusters) {
  if (!uniforms) return;
  const previous = material.onBeforeCompile, previousKey = material.customProgramCacheKey;
  const inner = previous.sylvekInner || previous;
  const innerKey = previousKey.sylvekInner || previousKey;
  const patch = (shader, renderer) => {
    inner.call(material, shader, renderer);
    shader.uniforms.uLeafData = uniforms.uLeafData;
    shader.uniforms.uLeafCount = uniforms.uLeafCount;
    const wind = shader.vertexShader.includes('attribute vec3 _wind_pivot;');
    shader.vertexShader = `${wind ? '#define SYLVEK_WIND\n' : ''}${shader.vertexShader}`
      // The branch's wind is the leaf's, no longer an instance attribute.
      .replace(/attribute vec3 (_wind_level_along_phase|_wind_pivot|_wind_direction);/g, 'vec3 $1;')
      .replace('#include <common>', `#include <common>\n${DECLARE_LEAF}`)
      .replace('void main() {', `void main() {\n${READ_LEAF}`);
  };
  patch.sylvekInner = inner;
  const key = () => `sylvek-leaf-clusters-${CLUSTER}|${innerKey.call(material)}`;
  key.sylvekInner = innerKey;
  material.onBeforeCompile = patch;
  material.customProgramCacheKey = key;
  material.userData.leafClusters = uniforms;
}

// The leaves `placements` of `geometry` with `material`, tinted by `tints` (r, g, b for each), as an instanced mesh
// of clusters. Its shadow is drawn by a depth material that reads the same placements.
export function leafClusters(geometry, material, placements, tints) {
  const clusters = Math.max(1, Math.ceil(placements.length / CLUSTER));
  const mesh = new InstancedMesh(clusterGeometry(geometry), material, clusters);
  // Three's instance colour switches the chunk that tints each leaf; its values are the texture's.
  mesh.setColorAt(0, new Color(1, 1, 1));
  const uniforms = {
    uLeafData: { value: leafTexture(placements, tints, geometry) },
    uLeafCount: { value: placements.length },
  };
  readLeafClusters(material, uniforms);
  const depth = new MeshDepthMaterial({ depthPacking: RGBADepthPacking });
  readLeafClusters(depth, { uLeafData: { value: uniforms.uLeafData.value }, uLeafCount: { value: placements.length } });
  // The mesh owns its texture: its materials may go on to a newer tree.
  mesh.userData.leafTexture = uniforms.uLeafData.value;
  mesh.customDepthMaterial = depth;
  mesh.boundingBox = boundsOf(geometry, placements);
  mesh.boundingSphere = mesh.boundingBox.getBoundingSphere(new Sphere());
  mesh.userData.sylvekTriangles = placements.length * ((geometry.index ? geometry.index.count : geometry.getAttribute('position').count) / 3);
  return mesh;
}

// Gives `to`, a material of an older tree, the leaves of `from`, a fresh one like it.
export function takeOverLeafClusters(from, to) {
  const source = from.userData.leafClusters, target = to.userData.leafClusters;
  if (!source || !target) return;
  target.uLeafData.value = source.uLeafData.value;
  target.uLeafCount.value = source.uLeafCount.value;
}

// Frees what a cluster mesh holds beyond its geometry and material: its texture, and its depth
// material unless a newer tree took it over (`inUse`).
export function freeLeafClusters(mesh, inUse) {
  mesh.userData.leafTexture?.dispose();
  if (!inUse.has(mesh.customDepthMaterial)) mesh.customDepthMaterial.dispose();
}
