// The undo history and the address on their own: steps, branches, the limit, pictures taken
// before a step is recorded, and presets through the address and back.
import { it } from 'node:test';
import assert from 'node:assert/strict';
import { History } from '../src/history.js';
import { encodePreset, presetOfAddress } from '../src/address.js';

const step = (levels) => ({ parameters: { BRANCH_LEVELS: levels }, slots: ['builtin', ''], unit: 'm' });

it('steps back and forth, drops the steps undone on a new change, and ignores no-change', () => {
  const h = new History();
  assert.equal(h.record(step(4)), true);
  assert.equal(h.record(step(4)), false, 'the same setting again is no step');
  h.record(step(5));
  h.record(step(6));
  assert.deepEqual(h.undo(), step(5));
  assert.deepEqual(h.undo(), step(4));
  assert.equal(h.undo(), null, 'nothing before the first');
  assert.deepEqual(h.redo(), step(5));
  h.record(step(9));
  assert.equal(h.canRedo, false, 'the undone 6 is gone');
  assert.deepEqual(h.entries.map((e) => e.setting.parameters.BRANCH_LEVELS), [4, 5, 9]);
  const given = h.undo();
  given.parameters.BRANCH_LEVELS = 99;
  assert.deepEqual(h.current.setting, step(5), 'a setting handed out is a copy');
});

it('keeps the newest entries within its limit, and a picture taken before the step', () => {
  const h = new History({ limit: 3 });
  h.setThumbnail(JSON.stringify(step(1)), 'data:one');
  for (let i = 1; i <= 5; i++) h.record(step(i));
  assert.deepEqual(h.entries.map((e) => e.setting.parameters.BRANCH_LEVELS), [3, 4, 5]);
  assert.equal(h.index, 2);
  assert.deepEqual(h.recent(2).map((e) => e.index), [1, 2]);
  const again = new History();
  again.setThumbnail(JSON.stringify(step(7)), 'data:seven');
  again.record(step(7));
  assert.equal(again.current.thumbnail, 'data:seven');
});

it('carries a preset through the address, and names an address it cannot read', () => {
  const preset = { parameters: { BRANCH_TILT: 0.7330382858376184, BRANCH_WOBBLE: null }, leaves: ['builtin', 'feuille été.obj'], unit: 'cm' };
  const hash = encodePreset(preset);
  assert.match(hash, /^#preset=[A-Za-z0-9_-]+$/, 'base64url: nothing to escape in a link');
  assert.deepEqual(presetOfAddress(hash).preset, preset, 'every bit of every number, and any file name');
  assert.deepEqual(presetOfAddress(''), {});
  assert.deepEqual(presetOfAddress('#other=1'), {});
  for (const bad of ['#preset=%%%', '#preset=bm90IGpzb24', `#preset=${Buffer.from('[1]').toString('base64url')}`, `#preset=${Buffer.from([0xff, 0xfe]).toString('base64url')}`]) {
    assert.match(presetOfAddress(bad).error, /^the setting in the address cannot be read \(.+\)$/, bad);
  }
});
