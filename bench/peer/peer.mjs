// The peer the export benchmark measures against: a branching tree of tubes grown by a plain
// recursive generator with three.js and written as .glb by three's GLTFExporter, as a web
// developer would. Usage: node bench/peer/peer.mjs PRESET.json OUT.glb
// Prints {"vertices":N,"seconds":{"grow":..,"export":..,"write":..}} on stdout.
import { readFileSync, writeFileSync } from 'node:fs';
import * as THREE from 'three';
import { GLTFExporter } from 'three/examples/jsm/exporters/GLTFExporter.js';
import { mergeGeometries } from 'three/examples/jsm/utils/BufferGeometryUtils.js';

// Node has Blob but no FileReader, which the exporter reads its blobs with.
globalThis.FileReader = class {
  readAsArrayBuffer(blob) {
    blob.arrayBuffer().then((buffer) => {
      this.result = buffer;
      this.onloadend?.();
    });
  }
  readAsDataURL(blob) {
    blob.arrayBuffer().then((buffer) => {
      this.result = `data:${blob.type};base64,${Buffer.from(buffer).toString('base64')}`;
      this.onloadend?.();
    });
  }
};

// A small deterministic random sequence, so that every run grows the same tree.
function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 4294967296;
  };
}

// Grows one branch from `start` along `direction` and its children, down to `level` 0, and
// pushes the tube of each into `tubes`.
function grow(preset, rand, start, direction, length, radius, level, tubes) {
  const points = [start.clone()];
  const heading = direction.clone();
  const step = length / preset.segments;
  for (let i = 0; i < preset.segments; ++i) {
    heading.x += (rand() - 0.5) * preset.wobble;
    heading.z += (rand() - 0.5) * preset.wobble;
    heading.y -= preset.gravity;
    heading.normalize();
    points.push(points[i].clone().addScaledVector(heading, step));
  }
  const curve = new THREE.CatmullRomCurve3(points);
  tubes.push(new THREE.TubeGeometry(curve, preset.segments * preset.ringsPerSegment, radius,
                                    preset.sides, false));
  if (level === 0) return;
  for (let c = 0; c < preset.children; ++c) {
    const t = 0.3 + (0.7 * (c + 1)) / preset.children;
    const at = curve.getPointAt(t);
    const along = curve.getTangentAt(t);
    const side = new THREE.Vector3(rand() - 0.5, 0, rand() - 0.5).normalize();
    const turn = (preset.tilt * Math.PI) / 180;
    const child = along.clone().multiplyScalar(Math.cos(turn)).addScaledVector(side, Math.sin(turn));
    grow(preset, rand, at, child.normalize(), length * preset.lengthRatio,
         radius * preset.childScale * (1 - 0.5 * t), level - 1, tubes);
  }
}

const [presetPath, outputPath] = process.argv.slice(2);
const preset = JSON.parse(readFileSync(presetPath, 'utf8'));
const seconds = {};
let start = performance.now();
const tubes = [];
grow(preset, random(preset.seed), new THREE.Vector3(0, 0, 0), new THREE.Vector3(0, 1, 0),
     preset.length, preset.radius, preset.levels - 1, tubes);
const geometry = mergeGeometries(tubes);
for (const tube of tubes) tube.dispose();
const scene = new THREE.Scene();
scene.add(new THREE.Mesh(geometry, new THREE.MeshStandardMaterial({ color: 0x6b4a2f })));
seconds.grow = (performance.now() - start) / 1000;
start = performance.now();
const glb = await new GLTFExporter().parseAsync(scene, { binary: true });
seconds.export = (performance.now() - start) / 1000;
start = performance.now();
writeFileSync(outputPath, new Uint8Array(glb));
seconds.write = (performance.now() - start) / 1000;
console.log(JSON.stringify({ vertices: geometry.getAttribute('position').count, seconds }));
