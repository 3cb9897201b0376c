// The editor in headless chromium against `sylvek serve`: panel, live rebuilds, presets,
// downloads, refusals and leaf uploads, as a user would meet them.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { launch } from './browser.mjs';
import { startServer, repo, sylvekBinary } from './server.mjs';
import { decodePng, distinctColours, changedShare } from './png.mjs';

const validator = path.join(repo, 'tools/gltf-validator/validate.mjs');

let server, browser, page, tmp, schema;

// The server's own account of a parameter: its range, initial value and default.
function param(identifier) { return schema.parameters.find((p) => p.identifier === identifier); }
function degrees(radians) { return String(Number(((radians * 180) / Math.PI).toFixed(2))); }

async function open() {
  await page.goto(server.url);
  await waitMesh(0);
  await settled();
}

async function meshSequence() {
  return page.evaluate(() => window.sylvekEditor.lastMeshSequence);
}

async function waitMesh(after) {
  await page.waitForFunction((n) => window.sylvekEditor && window.sylvekEditor.lastMeshSequence > n, after, { timeout: 30000 });
  // One more frame, so the screenshot holds what was drawn.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

// Every change sent has its answer on screen, the download sizes in the status bar too.
async function settled() {
  await page.waitForFunction(() => window.sylvekEditor.settled(), null, { timeout: 30000 });
  // A new tree's shadows follow its first frame once the view is still.
  await page.waitForFunction(() => document.getElementById('canvas-host').dataset.look !== 'first', null, { timeout: 30000 });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.waitForFunction(() => window.sylvekEditor.settled() && window.sylvekEditor.sizesShown(), null, { timeout: 30000 });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

async function counts() {
  const text = async (id) => (await page.getByTestId(id).textContent()).replace(/,/g, '');
  return { points: Number(await text('stat-points')), polygons: Number(await text('stat-polygons')), instances: Number(await text('stat-instances')) };
}

async function canvas() {
  return decodePng(await page.locator('#canvas-host canvas').screenshot());
}

// A screenshot of the view without its foot, where the status bar over it shows times that
// change from one drawing to the next.
function view(shot) {
  const height = shot.height - 80;
  return { ...shot, height, pixels: shot.pixels.subarray(0, height * shot.width * 4) };
}

function row(identifier) { return page.locator(`.param[data-identifier="${identifier}"]`); }

// What the server itself says about the page's current setting.
async function serverReason() {
  const preset = await page.evaluate(() => window.sylvekEditor.preset());
  const response = await fetch(new URL('/api/build', server.url), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ client: 'e2e-check', sequence: Date.now(), preset }),
  });
  assert.ok(response.status === 400 || response.status === 422, `the server built it (${response.status})`);
  return { status: response.status, reason: (await response.json()).error };
}

// The server's counts for the page's current setting.
async function serverCounts() {
  const preset = await page.evaluate(() => window.sylvekEditor.preset());
  const response = await fetch(new URL('/api/build', server.url), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ client: 'e2e-check', sequence: Date.now(), preset }),
  });
  assert.equal(response.status, 200);
  const stats = JSON.parse(response.headers.get('X-Sylvek-Stats'));
  return { points: stats.points, polygons: stats.polygons, instances: stats.instances };
}

// The server's dump of the tree of the page's current setting.
async function serverDump() {
  const preset = await page.evaluate(() => window.sylvekEditor.preset());
  const response = await fetch(new URL('/api/export?format=json', server.url), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ client: 'e2e-check', sequence: Date.now(), preset }),
  });
  assert.equal(response.status, 200);
  return response.json();
}

async function waitRefusal(reason) {
  await page.waitForFunction((r) => {
    const box = document.querySelector('[data-testid="refusal"]');
    return box && !box.hidden && box.textContent.includes(r);
  }, reason, { timeout: 30000 });
}

describe('editor', () => {
  before(async () => {
    tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'sylvek-e2e-'));
    server = await startServer();
    console.log(`server at ${server.url}`);
    schema = await (await fetch(new URL('/api/parameters', server.url))).json();
    browser = await launch();
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, acceptDownloads: true });
    page = await context.newPage();
    page.on('pageerror', (e) => console.log(`page error: ${e.message}`));
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
  });

  it('loads and lists every parameter group and parameter', async () => {
    await open();
    const summaries = await page.locator('#groups details.group > summary').allTextContents();
    assert.deepEqual(summaries.map((s) => s.trim()), schema.groups.map((g) => g.label));
    for (const p of schema.parameters) {
      const r = row(p.identifier);
      assert.equal(await r.count(), 1, `${p.identifier} has a row`);
      assert.equal(await r.getAttribute('data-id'), String(p.id));
      assert.equal((await r.locator('.label').textContent()).trim(), p.label);
      const group = await r.evaluate((e) => e.closest('details').dataset.group);
      assert.equal(group, p.group, `${p.identifier} sits in its group`);
      if (p.readOnly) assert.equal(await r.locator('input').count(), 0, `${p.identifier} is shown, not edited`);
    }
    // Angles are radians in the module and degrees on screen.
    assert.equal(await row('BRANCH_TILT').locator('.num').inputValue(), degrees(param('BRANCH_TILT').initial));
    assert.equal((await row('BRANCH_TILT').locator('.unit').textContent()).trim(), '°');
    assert.equal((await row('LEAF_RATIO').locator('.unit').textContent()).trim(), '%');
    // Never written: shown as the default, not as a number.
    assert.equal(await row('LEAF_SCALE_GRADIENT').locator('.num').inputValue(), '');
    const preset = await page.evaluate(() => window.sylvekEditor.preset());
    assert.ok(!('LEAF_SCALE_GRADIENT' in preset.parameters));
    assert.equal(preset.parameters.BRANCH_TILT, param('BRANCH_TILT').initial);
    assert.ok((await page.getByTestId('stat-build').textContent()).includes('ms'));
  });

  it('sways the tree with the wind slider, and shows it exactly as exported at strength 0', async () => {
    await open();
    const slider = page.getByTestId('wind-strength');
    assert.equal(await slider.inputValue(), '0');
    const frames = (n) => page.evaluate((k) => new Promise((r) => {
      const step = (i) => (i ? requestAnimationFrame(() => step(i - 1)) : r());
      step(k);
    }), n);
    const same = (a, b) => a.width === b.width && Buffer.from(a.pixels).equals(Buffer.from(b.pixels));
    const still = await canvas();
    // A still view's tree has no wind data: the first breeze asks for the tree with it.
    const seq = await meshSequence();
    await slider.fill('1');
    await waitMesh(seq);
    await settled();
    await page.waitForTimeout(800);
    const swaying = await canvas();
    const moved = changedShare(still, swaying);
    assert.ok(moved > 0.001, `the tree moves in the wind (${moved} of the pixels changed)`);
    await slider.fill('0');
    await frames(2);
    const back = await canvas();
    // The same tree without the wind shader: what the view draws without wind data.
    await page.evaluate(() => window.sylvekEditor.setWindShader(false));
    await frames(2);
    assert.ok(same(back, await canvas()), 'strength 0 draws the tree as without wind');
    await page.evaluate(() => window.sylvekEditor.setWindShader(true));
    // The same vertices as the still tree's, drawn as a new tree.
    const off = changedShare(view(still), view(back));
    assert.equal(off, 0, `back at 0 the tree stands as the still one (${off} of the pixels changed)`);
  });

  it('names the default a cleared field reads, which may differ from its initial value', async () => {
    await open();
    const wobble = param('BRANCH_WOBBLE');
    assert.notEqual(wobble.default, wobble.initial);
    assert.match(await row('BRANCH_WOBBLE').getAttribute('title'), new RegExp(`default when cleared: ${wobble.default}$`));
    const tilt = param('BRANCH_TILT');
    assert.ok((await row('BRANCH_TILT').getAttribute('title')).endsWith(`default when cleared: ${degrees(tilt.default)}°`));
    // The levels keep those of the previous build: said in words.
    assert.ok((await row('BRANCH_LEVELS').getAttribute('title')).endsWith(`default when cleared: ${param('BRANCH_LEVELS').default}`));
    assert.equal(await row('BRANCH_LEVELS').locator('.num').getAttribute('placeholder'), 'previous');
    // A cleared field shows its default in place of a value, and the preset sends it as removed.
    const seq = await meshSequence();
    await row('BRANCH_WOBBLE').locator('.num').fill('');
    await row('BRANCH_WOBBLE').locator('.num').blur();
    assert.equal(await row('BRANCH_WOBBLE').locator('.num').inputValue(), '');
    assert.equal(await row('BRANCH_WOBBLE').locator('.num').getAttribute('placeholder'), String(wobble.default));
    assert.ok(await row('BRANCH_WOBBLE').evaluate((e) => e.classList.contains('unset')));
    await page.waitForFunction((n) => window.sylvekEditor.lastMeshSequence > n && window.sylvekEditor.preset().parameters.BRANCH_WOBBLE === null, seq);
    await settled();
    // The tree is the one the listed default grows.
    const cleared = await serverDump();
    await row('BRANCH_WOBBLE').locator('.num').fill(String(wobble.default));
    await page.waitForFunction((v) => window.sylvekEditor.preset().parameters.BRANCH_WOBBLE === v, wobble.default);
    assert.deepEqual((await serverDump()).output, cleared.output);
  });

  it('rebuilds as the levels slider moves: new counts and a new picture', async () => {
    await open();
    const before = await counts();
    const shotBefore = await canvas();
    assert.ok(distinctColours(shotBefore) > 200, 'the first tree is drawn');
    assert.ok(before.polygons > 0);
    const seq = await meshSequence();
    const programs = await page.evaluate(() => window.sylvekEditor.shaderPrograms());
    const levels = param('BRANCH_LEVELS').initial;
    const slider = row('BRANCH_LEVELS').locator('input[type=range]');
    await slider.focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    assert.equal(await row('BRANCH_LEVELS').locator('.num').inputValue(), String(levels + 2));
    await page.waitForFunction(([n, want]) => window.sylvekEditor.lastMeshSequence > n && window.sylvekEditor.preset().parameters.BRANCH_LEVELS === want, [seq, levels + 2]);
    await settled();
    const afterCounts = await counts();
    assert.ok(afterCounts.polygons > before.polygons, `${afterCounts.polygons} > ${before.polygons}`);
    assert.ok(afterCounts.points > before.points);
    const shotAfter = await canvas();
    const colours = distinctColours(shotAfter);
    assert.ok(colours > 200, `the view is not blank (${colours} colours)`);
    const share = changedShare(shotBefore, shotAfter);
    assert.ok(share > 0.005, `the picture changed (${(share * 100).toFixed(2)}% of pixels)`);
    assert.deepEqual(afterCounts, await serverCounts());
    // Compiling shaders again takes longer than drawing a large tree in software WebGL.
    assert.deepEqual(await page.evaluate(() => window.sylvekEditor.shaderPrograms()), programs, 'the new tree reuses the shader programs');

    // A quick drag back and forth: whatever order the answers come in, the page ends on the
    // tree of the slider's last position.
    for (const key of ['ArrowRight', 'ArrowRight', 'ArrowLeft', 'ArrowLeft', 'ArrowLeft', 'ArrowRight', 'ArrowLeft']) {
      await page.keyboard.press(key);
    }
    assert.equal(await row('BRANCH_LEVELS').locator('.num').inputValue(), String(levels + 1));
    await settled();
    assert.deepEqual(await counts(), await serverCounts());
  });

  it('draws leaves in clusters exactly as it draws each leaf as an instance of its own', async () => {
    await open();
    const seq = await meshSequence();
    // 125 leaves: three whole clusters and a part of one, with their shadows.
    await row('BRANCH_CHILDREN').locator('.num').fill('4');
    await row('BRANCH_CHILDREN').locator('.num').blur();
    await page.waitForFunction((n) => window.sylvekEditor.lastMeshSequence > n && window.sylvekEditor.preset().parameters.BRANCH_CHILDREN === 4, seq);
    await settled();
    assert.equal((await counts()).instances, 125);
    const shots = [];
    for (const clusters of [true, false, true]) {
      const shown = await page.evaluate(() => window.sylvekEditor.meshes);
      await page.evaluate((c) => window.sylvekEditor.redrawLeaves(c), clusters);
      await page.waitForFunction((n) => window.sylvekEditor.meshes > n, shown);
      await settled();
      shots.push(await canvas());
    }
    assert.ok(distinctColours(shots[0]) > 200, 'the tree is drawn');
    assert.equal(changedShare(view(shots[0]), view(shots[2])), 0, 'the same tree draws the same twice');
    assert.equal(changedShare(view(shots[0]), view(shots[1])), 0);
  });

  it('grows a new tree from a new seed, the one the command grows from that seed', async () => {
    await open();
    const seedRow = row('VARIATION_SEED');
    assert.equal(await seedRow.locator('input[type=range]').count(), 0, 'a seed has no slider');
    const first = await serverDump();
    const seeds = [];
    for (let i = 0; i < 2; i++) {
      const seq = await meshSequence();
      await page.getByTestId('new-seed').click();
      await page.waitForFunction((n) => window.sylvekEditor.lastMeshSequence > n, seq);
      await settled();
      const seed = (await page.evaluate(() => window.sylvekEditor.preset())).parameters.VARIATION_SEED;
      assert.ok(Number.isInteger(seed) && seed !== 0 && seed >= -(2 ** 31) && seed < 2 ** 31, `${seed} is a non-zero int32`);
      assert.equal(await seedRow.locator('.num').inputValue(), String(seed));
      seeds.push(seed);
    }
    assert.notEqual(seeds[0], seeds[1]);
    const seeded = await serverDump();
    assert.notDeepEqual(seeded.output, first.output, 'the seed grows another tree');
    const file = path.join(tmp, 'seeded.json');
    fs.writeFileSync(file, JSON.stringify(await page.evaluate(() => window.sylvekEditor.preset())));
    const dump = path.join(tmp, 'seeded-dump.json');
    const build = spawnSync(sylvekBinary(), ['build', '--quiet', '--preset', file, '-o', dump], { encoding: 'utf8' });
    assert.equal(build.status, 0, build.stderr);
    assert.deepEqual(JSON.parse(fs.readFileSync(dump, 'utf8')).output, seeded.output);
  });

  it('greys out fields by the module\'s enabling query once a build answers', async () => {
    await open();
    assert.equal(await row('BRANCH_MAX_DEPTH').locator('input[type=range]').isDisabled(), false);
    assert.equal(await row('LEAF_ROLL').locator('input[type=range]').isDisabled(), true, 'no leaf segments: roll is off');
    const seq = await meshSequence();
    await row('BRANCH_LIMIT_DEPTH').locator('input[type=checkbox]').uncheck();
    await waitMesh(seq);
    await page.waitForFunction(() => document.querySelector('.param[data-identifier="BRANCH_MAX_DEPTH"]').classList.contains('disabled'));
    assert.equal(await row('BRANCH_BARE_LEVELS').locator('.num').isDisabled(), true);
    assert.equal(await row('BRANCH_LEVELS').locator('.num').isDisabled(), false);
  });

  it('picks a preset and shows its tree', async () => {
    await open();
    const before = await counts();
    const shotBefore = await canvas();
    const seq = await meshSequence();
    await page.getByTestId('preset-select').selectOption('oak');
    await settled();
    const oak = JSON.parse(fs.readFileSync(path.join(repo, 'presets/oak.json'), 'utf8'));
    assert.equal(await row('BRANCH_LEVELS').locator('.num').inputValue(), String(oak.parameters.BRANCH_LEVELS));
    assert.equal(await row('BRANCH_TILT').locator('.num').inputValue(), oak.parameters.BRANCH_TILT.replace('deg', ''));
    const after = await counts();
    assert.notDeepEqual(after, before);
    assert.ok(changedShare(shotBefore, await canvas()) > 0.005, 'the picture changed');
  });

  it('downloads a .glb the glTF validator accepts, and a .png', async () => {
    await open();
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByTestId('download-glb').click()]);
    assert.match(download.suggestedFilename(), /\.glb$/);
    const file = path.join(tmp, 'tree.glb');
    await download.saveAs(file);
    const bytes = fs.readFileSync(file);
    assert.equal(bytes.toString('latin1', 0, 4), 'glTF');
    const check = spawnSync(process.execPath, [validator, file], { encoding: 'utf8' });
    assert.equal(check.status, 0, `validator: ${check.stdout}${check.stderr}`);

    // In metres unless another unit is picked; the file names its unit.
    const unitOf = (glb) => JSON.parse(glb.toString('utf8', 20, 20 + glb.readUInt32LE(12))).asset.extras.sylvekUnit;
    assert.equal(unitOf(bytes), 'm');
    await page.getByTestId('download-unit').selectOption('ft');
    const [feet] = await Promise.all([page.waitForEvent('download'), page.getByTestId('download-glb').click()]);
    const feetFile = path.join(tmp, 'tree-ft.glb');
    await feet.saveAs(feetFile);
    assert.equal(unitOf(fs.readFileSync(feetFile)), 'ft');

    const [png] = await Promise.all([page.waitForEvent('download'), page.locator('#downloads button[data-format=png]').click()]);
    const pngFile = path.join(tmp, 'tree.png');
    await png.saveAs(pngFile);
    assert.ok(distinctColours(decodePng(fs.readFileSync(pngFile))) > 100, 'the rendered preview has a picture');
  });

  it('shows the reason of a refused setting over the last tree', async () => {
    await open();
    // Out of the described range: the server refuses the input (400).
    const seq = await meshSequence();
    await row('BRANCH_LEVELS').locator('.num').fill('99');
    const bad = await serverReason();
    assert.equal(bad.status, 400);
    await waitRefusal(bad.reason);
    assert.ok(await page.locator('#view').evaluate((v) => v.classList.contains('refused')), 'the last tree is dimmed');
    assert.equal(await meshSequence(), seq, 'the last good tree stays');
    assert.ok(distinctColours(await canvas()) > 100, 'the dimmed tree is still there, not a blank view');

    // In range, but more than the module will grow (422).
    await row('BRANCH_LEVELS').locator('.num').fill('20');
    await row('BRANCH_CHILDREN').locator('.num').fill('12');
    await row('BRANCH_MAX_DEPTH').locator('.num').fill('40');
    const refused = await serverReason();
    assert.equal(refused.status, 422);
    await waitRefusal(refused.reason);
    assert.equal((await page.locator('#refusal-title').textContent()).includes('refused'), true);

    // Back to a good setting: the reason goes, a tree comes.
    await row('BRANCH_LEVELS').locator('.reset').click();
    await row('BRANCH_CHILDREN').locator('.reset').click();
    await waitMesh(seq);
    await page.waitForFunction(() => document.querySelector('[data-testid="refusal"]').hidden);
  });

  it('uploads an OBJ leaf from this computer and grows it', async () => {
    await open();
    const obj = [
      '# a small diamond leaf',
      'v 0 0 0', 'v 0.6 1.2 0', 'v 0 3 0', 'v -0.6 1.2 0',
      'vt 0.5 0', 'vt 1 0.4', 'vt 0.5 1', 'vt 0 0.4',
      'vn 0 0 1',
      'f 1/1/1 2/2/1 3/3/1 4/4/1',
      '',
    ].join('\n');
    const seq = await meshSequence();
    await page.getByTestId('upload-leaf-file').setInputFiles({ name: 'diamond.obj', mimeType: 'text/plain', buffer: Buffer.from(obj) });
    await page.waitForFunction(() => /^upload-/.test(document.getElementById('leaf-0').value));
    assert.match(await page.locator('#leaf-note').textContent(), /diamond\.obj: 1 polygons/);
    await page.waitForFunction((n) => window.sylvekEditor.lastMeshSequence > n && window.sylvekEditor.preset().leaves[0].startsWith('upload-'), seq);
    await settled();
    assert.ok((await counts()).instances > 0);
    assert.equal(await page.getByTestId('refusal').isHidden(), true);
  });

  it('saves the whole setting as a preset file and loads it back', async () => {
    await open();
    await row('BRANCH_SIDES').locator('.num').fill('9');
    await row('BRANCH_TWIST').locator('.num').fill('30');
    const [download] = await Promise.all([page.waitForEvent('download'), page.locator('#save-preset').click()]);
    const file = path.join(tmp, 'saved.json');
    await download.saveAs(file);
    const saved = JSON.parse(fs.readFileSync(file, 'utf8'));
    assert.equal(saved.parameters.BRANCH_SIDES, 9);
    assert.equal(saved.parameters.BRANCH_TWIST, (30 * Math.PI) / 180);
    assert.deepEqual(saved.leaves, ['builtin']);

    await open();
    assert.equal(await row('BRANCH_SIDES').locator('.num').inputValue(), String(param('BRANCH_SIDES').initial));
    const seq = await meshSequence();
    await page.locator('#load-preset-file').setInputFiles(file);
    await waitMesh(seq);
    assert.equal(await row('BRANCH_SIDES').locator('.num').inputValue(), '9');
    assert.equal(await row('BRANCH_TWIST').locator('.num').inputValue(), '30');
  });
});
