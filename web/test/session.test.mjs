// The editor's session in headless chromium: undo and redo, Reset all, the setting in the
// address, leaf meshes dropped on the page, and every parameter's tooltip.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from './browser.mjs';
import { startServer } from './server.mjs';
import { decodePng, changedShare, distinctColours } from './png.mjs';
import { PARAMETER_HELP } from '../src/tooltips.js';

let server, browser, schema;

const DIAMOND = ['v 0 0 0', 'v 1 0 0.5', 'v 0 0 1', 'v -1 0 0.5', 'f 1 2 3 4', ''].join('\n');

async function newPage(hash = '') {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  await page.goto(server.url + hash);
  await page.waitForFunction(() => window.sylvekEditor?.meshes > 0, null, { timeout: 30000 });
  await settled(page);
  return page;
}

// Every change sent has its answer on screen, and the pause that records it has passed.
async function settled(page) {
  await page.waitForFunction(() => window.sylvekEditor.settled(), null, { timeout: 30000 });
  await page.waitForTimeout(500);
  await page.waitForFunction(() => window.sylvekEditor.settled() && window.sylvekEditor.sizesShown(), null, { timeout: 30000 });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

const preset = (page) => page.evaluate(() => window.sylvekEditor.preset());

async function shownCounts(page) {
  const text = async (id) => Number((await page.getByTestId(id).textContent()).replace(/,/g, ''));
  return { points: await text('stat-points'), polygons: await text('stat-polygons'), instances: await text('stat-instances') };
}

// What the server builds for `p`: the counts of its answer.
async function builtCounts(p) {
  const response = await fetch(new URL('/api/build', server.url), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ client: 'session-check', sequence: Date.now(), preset: p }),
  });
  assert.equal(response.status, 200);
  const stats = JSON.parse(response.headers.get('X-Sylvek-Stats'));
  return { points: stats.points, polygons: stats.polygons, instances: stats.instances };
}

// The view's picture without the bar over it, whose timings differ from page to page.
async function picture(page) {
  await page.addStyleTag({ content: '#stats { visibility: hidden; }' });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  return decodePng(await page.locator('#canvas-host canvas').screenshot());
}

async function setNumber(page, identifier, value) {
  await page.locator(`.param[data-identifier="${identifier}"] .num`).fill(String(value));
  await settled(page);
}

describe('editor session', () => {
  before(async () => {
    server = await startServer();
    schema = await (await fetch(new URL('/api/parameters', server.url))).json();
    browser = await launch();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  it('undoes and redoes every change, with keys in a field and with the buttons', async () => {
    const page = await newPage();
    const steps = [await preset(page)];
    await setNumber(page, 'BRANCH_LEVELS', 3);
    steps.push(await preset(page));
    await page.getByTestId('preset-select').selectOption('oak');
    await settled(page);
    steps.push(await preset(page));
    await setNumber(page, 'BRANCH_CHILDREN', 2);
    steps.push(await preset(page));
    assert.equal(new Set(steps.map((s) => JSON.stringify(s))).size, 4, 'each step changed the setting');

    // Ctrl-Z with the focus in a number field is the page's undo, not the field's.
    await page.locator('.param[data-identifier="BRANCH_CHILDREN"] .num').focus();
    for (let i = steps.length - 2; i >= 0; i--) {
      await page.keyboard.press('Control+z');
      await settled(page);
      const p = await preset(page);
      assert.deepEqual(p, steps[i], `undo to step ${i}`);
      assert.deepEqual(await shownCounts(page), await builtCounts(p), `the view shows step ${i}'s tree`);
    }
    assert.equal(await page.getByTestId('undo').isDisabled(), true);
    await page.keyboard.press('Control+Shift+Z');
    await settled(page);
    assert.deepEqual(await preset(page), steps[1]);
    await page.keyboard.press('Control+y');
    await settled(page);
    assert.deepEqual(await preset(page), steps[2]);
    assert.equal(await page.getByTestId('preset-select').inputValue(), 'oak', 'the preset menu comes back too');
    await page.getByTestId('undo').click();
    await settled(page);
    assert.deepEqual(await preset(page), steps[1]);
    await page.getByTestId('redo').click();
    await settled(page);
    assert.deepEqual(await preset(page), steps[2]);

    // A change after an undo drops the steps undone.
    await page.getByTestId('undo').click();
    await settled(page);
    await setNumber(page, 'BRANCH_LEVELS', 2);
    assert.equal(await page.getByTestId('redo').isDisabled(), true);

    // The strip holds the last settings with their pictures; a click goes back to one.
    const thumbs = page.locator('#history-strip .thumb');
    assert.ok(await thumbs.count() >= 3);
    assert.ok(await page.locator('#history-strip .thumb img').count() >= 3, 'each shown setting has its thumbnail');
    // A picture of the tree, not of a canvas already cleared after compositing.
    for (const src of await page.locator('#history-strip .thumb img').evaluateAll((images) => images.map((i) => i.src))) {
      const colours = distinctColours(decodePng(Buffer.from(src.split(',')[1], 'base64')));
      assert.ok(colours > 20, `a thumbnail shows the tree (${colours} colours)`);
    }
    await page.locator('#history-strip .thumb[data-index="0"]').click();
    await settled(page);
    assert.deepEqual(await preset(page), steps[0]);
    await page.close();
  });

  it('resets every field, the leaf slots and the unit, and the reset is undone like any change', async () => {
    const page = await newPage();
    const initial = await preset(page);
    await page.getByTestId('preset-select').selectOption('oak');
    await settled(page);
    await page.getByTestId('leaf-1').selectOption('builtin');
    await page.getByTestId('download-unit').selectOption('cm');
    await settled(page);
    const changed = await preset(page);
    await page.getByTestId('reset-all').click();
    await settled(page);
    assert.deepEqual(await preset(page), initial);
    assert.equal(await page.locator('.param.modified').count(), 0, 'no field is marked as changed');
    await page.keyboard.press('Control+z');
    await settled(page);
    assert.deepEqual(await preset(page), changed);
    await page.close();
  });

  it('keeps the setting in the address: a fresh page opens the same tree, uploads named as missing', async () => {
    const page = await newPage();
    await page.getByTestId('preset-select').selectOption('oak');
    await settled(page);
    await setNumber(page, 'BRANCH_CHILDREN', 2);
    const lengthBefore = await page.evaluate(() => history.length);
    await setNumber(page, 'BRANCH_LEVELS', 3);
    assert.equal(await page.evaluate(() => history.length), lengthBefore, 'the address is replaced, never pushed');
    const address = page.url();
    assert.match(address, /#preset=[A-Za-z0-9_-]+$/);
    const p = await preset(page);
    const counts = await shownCounts(page);
    // A fresh page frames the tree it opens; frame this one the same way.
    await page.locator('#frame').click();
    await settled(page);
    const before = await picture(page);

    const copy = await newPage(new URL(address).hash);
    assert.deepEqual(await preset(copy), p);
    assert.deepEqual(await shownCounts(copy), counts);
    const share = changedShare(before, await picture(copy));
    assert.ok(share < 0.001, `the same picture (${share} of the pixels differ)`);
    await copy.close();

    // A link naming an uploaded mesh this server does not have.
    const missing = { ...p, leaves: ['builtin', 'twig.obj'] };
    const hash = `#preset=${Buffer.from(JSON.stringify(missing)).toString('base64url')}`;
    const other = await newPage(hash);
    assert.match(await other.locator('#leaf-note').textContent(), /leaf slot 2: uploaded file 'twig\.obj' is not on this server — using none/);
    assert.deepEqual((await preset(other)).leaves, ['builtin']);
    await other.close();

    const broken = await newPage('#preset=not-json');
    assert.match(await broken.locator('#leaf-note').textContent(), /the setting in the address cannot be read/);
    await broken.close();
    await page.close();
  });

  it('puts a leaf mesh dropped on the view into the first free slot, one dropped on a slot there', async () => {
    const page = await newPage();
    const drop = async (selector, name) => {
      const transfer = await page.evaluateHandle(([text, file]) => {
        const t = new DataTransfer();
        t.items.add(new File([text], file, { type: 'text/plain' }));
        return t;
      }, [DIAMOND, name]);
      await page.dispatchEvent(selector, 'drop', { dataTransfer: transfer });
    };
    await drop('#canvas-host', 'diamond.obj');
    await page.waitForFunction(() => /^upload-/.test(document.getElementById('leaf-0').value));
    await settled(page);
    const afterFirst = await preset(page);
    assert.equal(afterFirst.leaves.length, 1);
    assert.match(afterFirst.leaves[0], /^upload-/);
    await drop('[data-leaf-slot="1"]', 'second.obj');
    await page.waitForFunction(() => /^upload-/.test(document.getElementById('leaf-1').value));
    await settled(page);
    const both = await preset(page);
    assert.equal(both.leaves.length, 2);
    assert.notEqual(both.leaves[0], both.leaves[1]);
    // An upload is a change of the slot: undo gives the slot its previous value back.
    await page.keyboard.press('Control+z');
    await settled(page);
    assert.deepEqual(await preset(page), afterFirst);
    await drop('#canvas-host', 'notes.txt');
    await page.waitForFunction(() => /notes\.txt: a leaf mesh is/.test(document.getElementById('leaf-note').textContent));
    await page.close();
  });

  it('shows the triangles and the size of each download in the status bar', async () => {
    const page = await newPage();
    await page.getByTestId('download-unit').selectOption('cm');
    await settled(page);
    await page.waitForFunction(() => !document.getElementById('stat-sizes').classList.contains('stale') && document.getElementById('stat-sizes').textContent.includes('.glb'), null, { timeout: 30000 });
    assert.ok(Number((await page.getByTestId('stat-triangles').textContent()).replace(/,/g, '')) > (await shownCounts(page)).polygons, 'quads are two triangles, leaves add theirs');
    const p = await preset(page);
    for (const format of ['glb', 'obj', 'json']) {
      const response = await fetch(new URL(`/api/export?format=${format}&unit=cm`, server.url), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ client: 'session-check', sequence: 0, preset: p }),
      });
      assert.equal(response.status, 200);
      const length = (await response.arrayBuffer()).byteLength;
      const title = await page.locator(`#downloads button[data-format="${format}"]`).getAttribute('title');
      assert.ok(title.includes(`(${length} bytes) in cm`), `${format}: ${title} names ${length} bytes`);
    }
    assert.match(await page.getByTestId('stat-sizes').textContent(), /^\.glb [\d.]+ (KB|MB) · \.gltf .* · \.obj .* · \.mtl .* · \.json /);
    await page.close();
  });

  it('gives every parameter a tooltip: what it does and its range', async () => {
    const page = await newPage();
    for (const p of schema.parameters) {
      const help = PARAMETER_HELP[p.identifier];
      assert.ok(help && /^[A-Z].*\.$/.test(help), `${p.identifier} has a sentence`);
      const title = await page.locator(`.param[data-identifier="${p.identifier}"]`).getAttribute('title');
      assert.ok(title.startsWith(help), `${p.identifier}'s tooltip says what it does`);
      if (!p.readOnly && typeof p.min === 'number') assert.match(title, /\nRange: .+ to .+\./, `${p.identifier}'s tooltip gives its range`);
    }
    const tilt = await page.locator('.param[data-identifier="BRANCH_TILT"]').getAttribute('title');
    assert.match(tilt, /Range: -?[\d.]+° to [\d.]+°/, 'an angle\'s range in degrees');
    await page.close();
  });
});
