// From a slider change to the new mesh on screen, for the default tree: the page's own clock,
// from the input event to the first frame drawn with the answer (throttle, request, build,
// transfer, parse and draw).
import { launch } from './browser.mjs';
import { startServer } from './server.mjs';

const runs = Number(process.env.RUNS || 10);
const server = await startServer();
const browser = await launch();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(server.url);
  await page.waitForFunction(() => window.sylvekEditor?.meshes > 0 && window.sylvekEditor.settled(), null, { timeout: 30000 });

  // Moves the levels slider to `value` as a drag does and waits for that tree on screen.
  const move = (value) => page.evaluate((v) => new Promise((resolve, reject) => {
    const slider = document.querySelector('.param[data-identifier="BRANCH_LEVELS"] input[type=range]');
    const timer = setTimeout(() => reject(new Error('no mesh in 30 s')), 30000);
    const started = performance.now();
    const onMesh = () => {
      if (!window.sylvekEditor.settled()) return;
      window.removeEventListener('sylvek:mesh', onMesh);
      clearTimeout(timer);
      resolve({ total: window.sylvekEditor.lastMeshAt - started, ...window.sylvekEditor.lastTimings });
    };
    window.addEventListener('sylvek:mesh', onMesh);
    slider.value = String(v);
    slider.dispatchEvent(new Event('input', { bubbles: true }));
  }), value);

  const initial = await page.evaluate(() => window.sylvekEditor.preset().parameters.BRANCH_LEVELS);
  const times = [];
  await move(initial + 1);  // warm-up: shaders compiled, connections open
  await move(initial);
  for (let i = 0; i < runs; i++) {
    await move(initial + 1);
    times.push(await move(initial));  // back to the default tree: that is the one timed
  }
  const median = (key) => {
    const v = times.map((t) => t[key]).sort((a, b) => a - b);
    return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
  };
  const totals = times.map((t) => t.total).sort((a, b) => a - b);
  console.log(`${runs} runs, min ${totals[0].toFixed(1)} ms, max ${totals.at(-1).toFixed(1)} ms; ` +
    `median request and build ${median('server').toFixed(1)} ms, parse ${median('parse').toFixed(1)} ms, draw ${median('draw').toFixed(1)} ms (of which rendering ${median('render').toFixed(1)} ms)`);
  console.log(`slider to mesh: ${Math.round(median('total'))} ms`);
} finally {
  await browser.close();
  await server.stop();
}
