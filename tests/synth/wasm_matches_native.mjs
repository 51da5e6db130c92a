#!/usr/bin/env node
// The page's WebAssembly module renders the same banks as the native build:
// every sound in catalogue order, each part's phase, kind, seed and length,
// and every sample equal or, where the two maths libraries round differently,
// within 1e-6.
//   node wasm_matches_native.mjs <synth.wasm> <bank_dump>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import test from 'node:test';

const [wasmPath, dumpPath] = process.argv.slice(2);
const ORIGINAL_RATE = 48000;
const TOLERANCE = 1e-6;
const HEADER_BYTES = 24;
const PART_BYTES = 16;

/** One bank from its layout: { rate, upPitch, parts: [{ phase, kind, seed, samples }] }. */
function decode(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const count = view.getUint32(16, true);
  const parts = [];
  let at = HEADER_BYTES + count * PART_BYTES;
  for (let i = 0; i < count; i++) {
    const record = HEADER_BYTES + i * PART_BYTES;
    const length = view.getUint32(record + 8, true);
    const samples = new Float32Array(bytes.slice(at, at + length * 4).buffer);
    parts.push({
      phase: view.getUint32(record, true),
      kind: view.getUint32(record + 4, true),
      seed: view.getUint32(record + 12, true),
      samples,
    });
    at += length * 4;
  }
  assert.equal(at, HEADER_BYTES + count * PART_BYTES + view.getUint32(20, true) * 4, 'sample count');
  assert.equal(at, bytes.byteLength, 'block length');
  return { rate: view.getFloat64(0, true), upPitch: view.getFloat64(8, true), parts };
}

function nativeBanks() {
  const out = execFileSync(dumpPath, [String(ORIGINAL_RATE)], { maxBuffer: 256 * 1024 * 1024 });
  const banks = [];
  for (let at = 0; at < out.length;) {
    const size = out.readUInt32LE(at);
    banks.push(decode(new Uint8Array(out.buffer, out.byteOffset + at + 4, size)));
    at += 4 + size;
  }
  return banks;
}

async function wasmBanks() {
  const { instance } = await WebAssembly.instantiate(readFileSync(wasmPath));
  const { memory, plinkmoor_render: render, plinkmoor_sound_count: count, _initialize: initialize } = instance.exports;
  initialize();
  const banks = [];
  for (let position = 0; position < count(); position++) {
    const address = render(position, ORIGINAL_RATE);
    assert.notEqual(address, 0, `sound ${position}`);
    const view = new DataView(memory.buffer);
    const size =
      HEADER_BYTES + view.getUint32(address + 16, true) * PART_BYTES + view.getUint32(address + 20, true) * 4;
    banks.push(decode(new Uint8Array(memory.buffer, address, size).slice()));
  }
  // Out of range answers nothing rather than reading past the catalogue.
  for (const [position, rate] of [
    [count(), ORIGINAL_RATE],
    [0xffffffff, ORIGINAL_RATE],
    [0, 0],
    [0, -48000],
    [0, NaN],
    [0, 1e9],
  ]) {
    assert.equal(render(position, rate), 0, `render(${position}, ${rate})`);
  }
  return banks;
}

test('the WebAssembly module renders every bank as the native build does', async () => {
  const [native, wasm] = [nativeBanks(), await wasmBanks()];
  assert.equal(wasm.length, 24);
  assert.equal(native.length, wasm.length);
  let buffers = 0;
  let largest = 0;
  native.forEach((expected, sound) => {
    const actual = wasm[sound];
    assert.equal(actual.rate, expected.rate, `sound ${sound} rate`);
    assert.equal(actual.upPitch, expected.upPitch, `sound ${sound} upPitch`);
    assert.equal(actual.parts.length, expected.parts.length, `sound ${sound} parts`);
    expected.parts.forEach((part, i) => {
      const other = actual.parts[i];
      const where = `sound ${sound} part ${i}`;
      assert.deepEqual([other.phase, other.kind, other.seed], [part.phase, part.kind, part.seed], where);
      assert.equal(other.samples.length, part.samples.length, `${where} length`);
      assert.ok(
        part.samples.some((value) => value !== 0),
        `${where} is not silent`,
      );
      for (let n = 0; n < part.samples.length; n++) {
        const difference = Math.abs(other.samples[n] - part.samples[n]);
        if (!(difference <= TOLERANCE))
          assert.fail(`${where} sample ${n}: ${other.samples[n]} against ${part.samples[n]}`);
        largest = Math.max(largest, difference);
      }
      buffers++;
    });
  });
  assert.equal(buffers, 224);
  console.log(`224 buffers compared; largest difference ${largest}`);
});
