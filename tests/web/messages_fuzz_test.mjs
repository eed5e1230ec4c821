// The online page's checks of what other pages send, fuzzed in node: the
// seeds in messages-corpus/ (input messages as bytes, control messages as
// JSON) mutated a bounded number of times by a seeded generator, so that a
// failure comes back the same on every run.
//   node messages_fuzz_test.mjs CASE   (tests/web/CMakeLists.txt names the cases)
// decodeInput must never throw and, for what it accepts, give the message
// its encoder writes back byte for byte (the fingerprint and digests aside
// when no frame is checked). checkControl must never throw and, for what it
// accepts, give a copy of its own kind that the message's later changes do
// not reach.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { checkControl, decodeInput, encodeInput, inputMessageBytes } from '../../web/site/online/messages.js';
import { random, runCase } from './harness.mjs';

const corpus = join(import.meta.dirname, 'messages-corpus');
const seeds = (ending) => readdirSync(corpus).filter((name) => name.endsWith(ending)).sort()
  .map((name) => ({ name, bytes: new Uint8Array(readFileSync(join(corpus, name))) }));
const inputsTried = 20000;
const controlsTried = 20000;

const interesting = [0, 1, 4, 7, 31, 32, 33, 0x7f, 0x80, 0xfe, 0xff];

// One mutation of `bytes`: bits flipped, bytes set to edge values, cut, grown or spliced with `other`.
function mutateBytes(bytes, other, next) {
  const pick = (n) => Math.floor(next() * n);
  let out = Uint8Array.from(bytes);
  for (let round = 1 + pick(4); round > 0; round--) {
    const at = out.length ? pick(out.length) : 0;
    switch (pick(5)) {
      case 0: if (out.length) out[at] ^= 1 << pick(8); break;
      case 1: if (out.length) out[at] = interesting[pick(interesting.length)]; break;
      case 2: out = out.subarray(0, pick(out.length + 1)); break;
      case 3: out = Uint8Array.from([...out, ...Array.from({ length: 1 + pick(8) }, () => pick(256))]); break;
      default: out = Uint8Array.from([...out.subarray(0, at), ...other.subarray(pick(other.length + 1))]);
    }
  }
  return out;
}

const edgeValues = [null, true, false, 0, -1, 1.5, 2 ** 31, 2 ** 31 - 1, -(2 ** 31), 1e308, '', 'x', 'a'.repeat(70),
  '\u202e', 'A'.repeat(200), [], [null, null, null, null], [-1, -1, -1, -1], {}, { frame: 0 }, 'AAAA', '!!!!'];

// One mutation of a JSON value: a value replaced, a key or element dropped,
// added or swapped for one from `other`.
function mutateValue(value, other, next) {
  const pick = (n) => Math.floor(next() * n);
  const places = [];
  const walk = (node, set) => {
    places.push({ node, set });
    if (node && typeof node === 'object') {
      for (const key of Object.keys(node)) walk(node[key], (v) => { node[key] = v; });
    }
  };
  const root = { value: structuredClone(value) };
  walk(root.value, (v) => { root.value = v; });
  for (let round = 1 + pick(3); round > 0; round--) {
    const { node, set } = places[pick(places.length)];
    const choice = pick(6);
    if (choice === 0 && node && typeof node === 'object') {
      const keys = Object.keys(node);
      if (keys.length) delete node[keys[pick(keys.length)]];
      if (Array.isArray(node)) node.length = Math.min(node.length, keys.length - 1);
    } else if (choice === 1 && node && typeof node === 'object') {
      const key = Array.isArray(node) ? node.length : ['kind', 'frame', 'extra', 'seats', 'state'][pick(5)];
      node[key] = edgeValues[pick(edgeValues.length)];
    } else if (choice === 2) {
      set(structuredClone(other));
    } else if (choice === 3 && typeof node === 'number') {
      set(node + [-1, 1, 2 ** 31, -(2 ** 31)][pick(4)]);
    } else {
      set(structuredClone(edgeValues[pick(edgeValues.length)]));
    }
  }
  return JSON.parse(JSON.stringify(root.value) ?? 'null');
}

// Every value in `value`'s tree changed in place (strings and numbers to others, arrays emptied).
function trample(value) {
  if (!value || typeof value !== 'object') return;
  for (const key of Object.keys(value)) {
    trample(value[key]);
    if (typeof value[key] !== 'object' || value[key] === null) value[key] = typeof value[key] === 'number' ? -7 : 'z';
  }
  if (Array.isArray(value)) value.length = 0;
}

const cases = {
  async input_messages_decode_or_are_refused() {
    const found = seeds('.bin');
    assert.ok(found.length >= 3, 'too few input seeds');
    const next = random(20240601);
    let accepted = 0;
    for (let i = 0; i < inputsTried; i++) {
      const seed = found[i % found.length];
      const bytes = i < found.length ? seed.bytes : mutateBytes(seed.bytes, found[(i * 7) % found.length].bytes, next);
      let message;
      try {
        message = decodeInput(bytes);
      } catch (error) {
        assert.fail(`decodeInput threw on ${Buffer.from(bytes).toString('hex')}: ${error.message}`);
      }
      if (message === null) continue;
      accepted++;
      assert.equal(bytes.length, inputMessageBytes(message.pads.length));
      const again = encodeInput(message);
      const trailer = 7 + 2 * message.pads.length;
      const ignored = (at) => message.check === null && at >= trailer + 12 && at < trailer + 36;
      const differs = Array.from(again).findIndex((byte, at) => byte !== bytes[at] && !ignored(at));
      assert.equal(differs, -1, `byte ${differs} of ${Buffer.from(bytes).toString('hex')} is written back otherwise`);
      assert.deepEqual(decodeInput(again), message);
    }
    // Both ways taken often enough for the properties to have been tried.
    assert.ok(accepted > inputsTried / 50 && accepted < inputsTried - inputsTried / 50, `${accepted} accepted`);
    console.log(`${inputsTried} input messages, ${accepted} accepted`);
  },

  async control_messages_are_checked_copies() {
    const found = seeds('.json').map(({ name, bytes }) => ({ name, value: JSON.parse(Buffer.from(bytes).toString()) }));
    assert.ok(found.length >= 8, 'too few control seeds');
    const next = random(20240602);
    const kinds = new Map();
    for (let i = 0; i < controlsTried; i++) {
      const seed = found[i % found.length];
      const data = i < found.length ? structuredClone(seed.value)
        : mutateValue(seed.value, found[(i * 5) % found.length].value, next);
      const text = JSON.stringify(data);
      let checked;
      try {
        checked = checkControl(data);
      } catch (error) {
        assert.fail(`checkControl threw on ${text}: ${error.message}`);
      }
      if (checked === null) continue;
      kinds.set(checked.kind, (kinds.get(checked.kind) ?? 0) + 1);
      assert.equal(checked.kind, data.kind, text);
      const copy = structuredClone(checked);
      trample(data);
      assert.deepEqual(checked, copy, `the message's later changes reach what was checked: ${text}`);
    }
    for (const { value } of found) assert.ok(kinds.get(value.kind) > 1, `no ${value.kind} message accepted after mutation`);
    console.log(`${controlsTried} control messages, accepted by kind: ${JSON.stringify(Object.fromEntries(kinds))}`);
  },
};

await runCase(cases);
