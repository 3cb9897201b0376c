// What the status bar's download sizes cost the server: /api/sizes beside a view build and
// beside downloading every format, for the default tree and the presets, measured in one run.
import { startServer } from './server.mjs';

const runs = Number(process.env.RUNS || 5);
const FORMATS = ['glb', 'gltf', 'obj', 'mtl', 'json'];
const server = await startServer();

async function timed(path, preset) {
  const started = performance.now();
  const response = await fetch(new URL(path, server.url), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ client: 'bench', sequence: Date.now(), preset }),
  });
  if (!response.ok) throw new Error(`${path}: ${response.status} ${await response.text()}`);
  await response.arrayBuffer();
  return performance.now() - started;
}

const median = (v) => { const s = [...v].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

async function exportsAll(preset) {
  let total = 0;
  for (const f of FORMATS) total += await timed(`/api/export?format=${f}`, preset);
  return total;
}

try {
  const { presets } = await (await fetch(new URL('/api/presets', server.url))).json();
  const trees = [{ name: 'default', preset: { parameters: {}, leaves: ['builtin'] } }, ...presets];
  for (const { name, preset } of trees) {
    const build = [], sizes = [], exports = [];
    for (let i = 0; i < runs; i++) {
      build.push(await timed('/api/build', preset));
      sizes.push(await timed('/api/sizes', preset));
      exports.push(await exportsAll(preset));
    }
    const b = median(build), s = median(sizes), e = median(exports);
    console.log(`${name}: build ${b.toFixed(1)} ms, sizes ${s.toFixed(1)} ms (${(s / b).toFixed(2)}x a build), ` +
      `every download ${e.toFixed(1)} ms (sizes ${(s / e).toFixed(2)}x of it)`);
  }
} finally {
  await server.stop();
}
