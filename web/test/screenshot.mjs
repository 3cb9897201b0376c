// Takes the editor's picture for the docs: docs/editor.png (or the path given).
import path from 'node:path';
import { launch } from './browser.mjs';
import { startServer, repo } from './server.mjs';

const out = path.resolve(process.argv[2] || path.join(repo, 'docs/editor.png'));
const presetName = process.env.PRESET || 'oak';
const server = await startServer();
const browser = await launch();
try {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await page.goto(server.url);
  await page.waitForFunction(() => window.sylvekEditor?.meshes > 0, null, { timeout: 30000 });
  if (presetName !== 'default') {
    const seq = await page.evaluate(() => window.sylvekEditor.lastMeshSequence);
    await page.getByTestId('preset-select').selectOption(presetName);
    await page.waitForFunction((n) => window.sylvekEditor.lastMeshSequence > n && window.sylvekEditor.settled(), seq, { timeout: 30000 });
  }
  if (process.env.REFUSE) {
    await page.locator('.param[data-identifier="BRANCH_CHILDREN"] .num').fill('12');
    await page.locator('.param[data-identifier="BRANCH_LEVELS"] .num').fill('20');
    await page.waitForFunction(() => !document.getElementById('refusal').hidden);
  }
  if (!process.env.REFUSE) {
    await page.waitForFunction(() => { const s = document.getElementById('stat-sizes'); return s.textContent && !s.classList.contains('stale'); }, null, { timeout: 30000 });
  }
  await page.waitForFunction(() => document.getElementById('canvas-host').dataset.look !== 'first', null, { timeout: 30000 });
  await page.evaluate(() => new Promise((r) => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(r)), 300)));
  await page.screenshot({ path: out });
  console.log(`wrote ${out}`);
  if (!process.env.REFUSE) {
    // The edit buttons and the strip after a few more steps, for the session's section.
    for (const levels of [5, 4, 3]) {
      const seq = await page.evaluate(() => window.sylvekEditor.lastMeshSequence);
      await page.locator('.param[data-identifier="BRANCH_LEVELS"] .num').fill(String(levels));
      await page.waitForFunction((n) => window.sylvekEditor.lastMeshSequence > n && window.sylvekEditor.settled(), seq, { timeout: 30000 });
      await page.waitForTimeout(600);
    }
    await page.getByTestId('undo').click();
    await page.waitForFunction(() => window.sylvekEditor.settled() && document.querySelectorAll('#history-strip img').length >= 5, null, { timeout: 30000 });
    const strip = path.join(path.dirname(out), 'editor-session.png');
    await page.locator('#setting').screenshot({ path: strip });
    console.log(`wrote ${strip}`);
  }
} finally {
  await browser.close();
  await server.stop();
}
