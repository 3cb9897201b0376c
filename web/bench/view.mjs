// The view with a large tree, measured in one run against `sylvek serve` in headless Chromium at
// 1280×800: the bytes of an update, slider to picture against the server's answer, orbit frames
// against the default tree's, and the next level's time to screen. Each figure is taken twice,
// with the full-precision .glb (`?transfer=glb`, the transfer before the view stream) and with the
// view stream, and printed beside its target.
import { launch } from '../test/browser.mjs';
import { startServer } from '../test/server.mjs';

const LEVELS = Number(process.env.LEVELS || 8);
const RUNS = Number(process.env.RUNS || 3);
const FRAMES = Number(process.env.FRAMES || 60);
// The size of the levels-8 update before the view stream, as first measured.
const FIRST_GLB_BYTES = 42.7e6;

const step = (text) => process.stderr.write(`${text}\n`);
const mb = (n) => `${(n / 1e6).toFixed(1)} MB`;
const ms = (n) => `${Math.round(n)} ms`;
const median = (values) => {
  const v = [...values].sort((a, b) => a - b);
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
};

// Moves the levels slider to `value` and resolves once that tree is on screen in full, with the
// times from the input event to its first picture (a heavy tree's thick branches) and to the
// whole tree, and the bytes of the answer.
function moveLevels(page, value) {
  return page.evaluate((v) => new Promise((resolve, reject) => {
    const slider = document.querySelector('.param[data-identifier="BRANCH_LEVELS"] input[type=range]');
    const timer = setTimeout(() => reject(new Error(`no tree with ${v} levels in 120 s`)), 120000);
    performance.clearResourceTimings();
    const started = performance.now();
    const onMesh = () => {
      if (!window.sylvekEditor.settled()) return;
      window.removeEventListener('sylvek:mesh', onMesh);
      clearTimeout(timer);
      const builds = performance.getEntriesByType('resource').filter((e) => e.name.includes('/api/build'));
      const editor = window.sylvekEditor;
      resolve({ total: editor.lastMeshAt - started, first: editor.firstPictureAt - started, bytes: builds.at(-1)?.encodedBodySize || 0 });
    };
    window.addEventListener('sylvek:mesh', onMesh);
    slider.value = String(v);
    slider.dispatchEvent(new Event('input', { bubbles: true }));
  }), value);
}

// Drags the view sideways by `FRAMES` steps, each waiting for the frame it causes; gives the
// mean and 95th percentile of the step times.
async function orbit(page) {
  const x = 640, y = 400;
  await page.mouse.move(x, y);
  await page.mouse.down();
  const steps = [];
  for (let i = 0; i < FRAMES; i++) {
    const t0 = Date.now();
    await page.mouse.move(x + ((i % 20) - 10) * 12, y + (i % 7));
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    steps.push((Date.now() - t0) / 2);
  }
  await page.mouse.up();
  // Let the full frame after the drag finish before the next measurement.
  await page.evaluate(() => new Promise((r) => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(r)), 300)));
  const sorted = [...steps].sort((a, b) => a - b);
  return { mean: steps.reduce((a, b) => a + b, 0) / steps.length, p95: sorted[Math.floor(0.95 * (sorted.length - 1))] };
}

// The server's answer for the page's preset at `levels`: request until the last byte, as the
// page would ask for it.
async function serverAnswer(server, preset, levels, transfer) {
  const body = JSON.stringify({ client: `bench-${transfer}`, sequence: 1, preset: { ...preset, parameters: { ...preset.parameters, BRANCH_LEVELS: levels } } });
  const query = transfer === 'glb' ? '' : '?stream=view';
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const t0 = performance.now();
    const response = await fetch(`${server.url}api/build${query}`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body });
    await response.arrayBuffer();
    times.push(performance.now() - t0);
  }
  return median(times);
}

async function measure(browser, server, transfer) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  try {
    await page.goto(`${server.url}${transfer === 'glb' ? '?transfer=glb' : ''}`);
    await page.waitForFunction(() => window.sylvekEditor?.meshes > 0 && window.sylvekEditor.settled(), null, { timeout: 60000 });
    const preset = await page.evaluate(() => window.sylvekEditor.preset());
    const initial = preset.parameters.BRANCH_LEVELS;
    await orbit(page);  // warm-up: shaders compiled
    const defaultOrbit = await orbit(page);
    step(`${transfer}: default tree orbited`);
    const updates = [];
    for (let i = 0; i < RUNS; i++) {
      await moveLevels(page, LEVELS - 1);
      updates.push(await moveLevels(page, LEVELS));
    }
    step(`${transfer}: levels ${LEVELS} shown`);
    const largeOrbit = await orbit(page);
    // The next level twice: the first time the server makes memory of that size afresh, the
    // second it reuses what it kept, as it does while a user edits a tree of that size.
    const next = await moveLevels(page, LEVELS + 1);
    await moveLevels(page, LEVELS);
    const again = await moveLevels(page, LEVELS + 1);
    await moveLevels(page, initial);
    return {
      transfer,
      bytes: updates.at(-1).bytes,
      toPicture: median(updates.map((u) => u.total)),
      toFirst: median(updates.map((u) => u.first)),
      answer: await serverAnswer(server, preset, LEVELS, transfer),
      defaultOrbit,
      largeOrbit,
      next: next.total,
      nextFirst: next.first,
      nextBytes: next.bytes,
      again: again.total,
      againFirst: again.first,
    };
  } finally {
    await page.close();
  }
}

function report(r) {
  const verdict = (ok) => (ok ? 'met' : 'NOT met');
  const bytesRatio = r.bytes / FIRST_GLB_BYTES;
  const pictureRatio = r.toPicture / r.answer;
  const orbitRatio = r.largeOrbit.mean / r.defaultOrbit.mean;
  console.log(`\n${r.transfer === 'glb' ? 'full-precision .glb' : 'view stream'}:`);
  console.log(`  levels ${LEVELS} update: ${mb(r.bytes)} = ${bytesRatio.toFixed(2)} × 42.7 MB (target ≤ 0.20 × = 8.5 MB: ${verdict(bytesRatio <= 0.2)})`);
  const firstRatio = r.toFirst / r.answer;
  console.log(`  slider to first picture (thick branches): ${ms(r.toFirst)}, server answer ${ms(r.answer)}: ${firstRatio.toFixed(2)} × (target ≤ 3 ×: ${verdict(firstRatio <= 3)})`);
  console.log(`  slider to whole tree on screen: ${ms(r.toPicture)}: ${pictureRatio.toFixed(2)} × (target ≤ 3 ×: ${verdict(pictureRatio <= 3)})`);
  console.log(`  orbit frame: default tree mean ${r.defaultOrbit.mean.toFixed(1)} ms (p95 ${r.defaultOrbit.p95.toFixed(1)}), levels ${LEVELS} mean ${r.largeOrbit.mean.toFixed(1)} ms (p95 ${r.largeOrbit.p95.toFixed(1)}): ${orbitRatio.toFixed(2)} × (target ≤ 4 ×: ${verdict(orbitRatio <= 4)})`);
  console.log(`  levels ${LEVELS + 1} first picture: ${ms(r.nextFirst)}, whole tree: ${ms(r.next)} (${mb(r.nextBytes)}; target < 2000 ms: ${verdict(r.nextFirst < 2000)} / ${verdict(r.next < 2000)})`);
  console.log(`  levels ${LEVELS + 1} again, memory kept: first picture ${ms(r.againFirst)}, whole tree ${ms(r.again)} (target < 2000 ms: ${verdict(r.againFirst < 2000)} / ${verdict(r.again < 2000)})`);
}

const server = await startServer();
const browser = await launch();
try {
  const transfers = (process.env.TRANSFERS || 'glb,view').split(',');
  const results = [];
  for (const transfer of transfers) results.push(await measure(browser, server, transfer));
  results.forEach(report);
  if (results.length === 2) {
    const [before, after] = results;
    console.log(`\nview stream against the .glb, same run: bytes ${(after.bytes / before.bytes).toFixed(3)} ×, slider to picture ${(after.toPicture / before.toPicture).toFixed(2)} ×, levels ${LEVELS} orbit ${(after.largeOrbit.mean / before.largeOrbit.mean).toFixed(2)} ×, levels ${LEVELS + 1} to screen ${(after.next / before.next).toFixed(2)} ×`);
  }
} finally {
  await browser.close();
  await server.stop();
}
