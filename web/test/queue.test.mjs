// The build queue on its own: stale answers never replace newer ones, superseded ones are
// silent, and a moving slider is throttled.
import { it } from 'node:test';
import assert from 'node:assert/strict';
import { BuildQueue } from '../src/api.js';

const tick = (ms) => new Promise((r) => setTimeout(r, ms));

function fakeServer(delays) {
  const sent = [];
  globalThis.fetch = async (url, init) => {
    const body = JSON.parse(init.body);
    sent.push(body);
    await tick(delays(body.sequence));
    if (body.preset.parameters.refuse) {
      return new Response(JSON.stringify({ error: 'too many segments' }), { status: 422, headers: { 'X-Sylvek-Sequence': String(body.sequence) } });
    }
    if (body.preset.parameters.superseded) return new Response('{"error":"superseded"}', { status: 409 });
    return new Response(new Uint8Array([body.sequence]), {
      status: 200,
      headers: { 'X-Sylvek-Sequence': String(body.sequence), 'X-Sylvek-Stats': JSON.stringify({ points: body.sequence }), 'X-Sylvek-Enabled': '{"1001":false}' },
    });
  };
  return sent;
}

function recorder() {
  const seen = [];
  const queue = new BuildQueue({ interval: 10, onResult: (r) => { seen.push(r); queue.shown(r.sequence); } });
  return { queue, seen };
}

it('drops an answer older than the newest one shown', async () => {
  fakeServer((seq) => (seq === 1 ? 80 : 5));
  const { queue, seen } = recorder();
  queue.request(() => ({ parameters: { v: 1 } }));
  await tick(20);
  queue.request(() => ({ parameters: { v: 2 } }));
  await tick(150);
  assert.deepEqual(seen.map((r) => r.sequence), [2]);
  assert.equal(seen[0].kind, 'tree');
  assert.equal(seen[0].stats.points, 2);
  assert.deepEqual(seen[0].enabled, { 1001: false });
});

it('passes refusals with their reason and ignores superseded answers', async () => {
  fakeServer(() => 1);
  const { queue, seen } = recorder();
  queue.request(() => ({ parameters: { superseded: true } }));
  await tick(30);
  queue.request(() => ({ parameters: { refuse: true } }));
  await tick(30);
  assert.equal(seen.length, 1);
  assert.equal(seen[0].kind, 'refused');
  assert.equal(seen[0].reason, 'too many segments');
});

it('throttles a moving slider and always sends the newest setting last', async () => {
  const sent = fakeServer(() => 1);
  const { queue, seen } = recorder();
  for (let v = 0; v < 30; v++) {
    queue.request(() => ({ parameters: { v } }));
    await tick(1);
  }
  await tick(60);
  assert.ok(sent.length < 30, `${sent.length} builds for 30 moves`);
  assert.equal(sent.at(-1).preset.parameters.v, 29);
  assert.equal(seen.at(-1).sequence, sent.at(-1).sequence);
  const sequences = sent.map((b) => b.sequence);
  assert.deepEqual(sequences, [...sequences].sort((a, b) => a - b), 'sequences increase');
});
