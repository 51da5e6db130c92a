// The four originals: formula values, lengths at common device rates, and
// the press/release relation.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { pageHarness } from '../harness.mjs';

const harness = pageHarness();
let page;
before(async () => {
  page = await harness.open();
});

// The formulas written out once more from their definition, in plain doubles
// with exact integer noise, to hold the page's samples against.
const CONSTANTS = {
  cream: { f: 185, duration: 0.085, d: 65, n: 600 },
  crisp: { f: 780, duration: 0.085, d: 100, n: 350 },
  typewriter: { f: 1350, duration: 0.13, d: 100, n: 600 },
  bubble: { f: 430, duration: 0.085 },
};
const PITCH = { key: 1, space: 0.72, large: 0.85 };

function reference(sound, kind, up, rate) {
  const { f, duration, d, n } = CONSTANTS[sound];
  const p = PITCH[kind];
  const out = new Float32Array(Math.ceil(rate * duration));
  let seed = 78123n;
  let low = 0;
  for (let i = 0; i < out.length; i++) {
    const t = i / rate;
    seed = (seed * 16807n) % 2147483647n;
    const noise = Number(seed) / 1073741823.5 - 1;
    low = low * 0.72 + noise * 0.28;
    let value;
    if (sound === 'bubble') {
      value = Math.sin(2 * Math.PI * f * p * (t - 2.2 * t * t)) * Math.exp(-65 * t) * 0.65;
    } else {
      value =
        (Math.sin(2 * Math.PI * f * p * t) * 0.35 + low * 0.8) * Math.exp(-d * t) + noise * Math.exp(-n * t) * 0.6;
      if (sound === 'typewriter') value += Math.sin(2 * Math.PI * 2200 * t) * Math.exp(-45 * t) * 0.12;
    }
    out[i] = value * Math.min(1, t / 0.001) * (up ? 0.28 : 0.8);
  }
  return out;
}

function pageSamples(cases) {
  return page.evaluate(async (list) => {
    const { originalSamples } = await import('/audio.js');
    return list.map(([sound, kind, up, rate]) => Array.from(originalSamples(sound, kind, up, rate)));
  }, cases);
}

const SOUNDS = Object.keys(CONSTANTS);

describe('originals', () => {
  test('the reference noise starts at about 0.223 (seed 78123), as every buffer does', () => {
    assert.ok(Math.abs(Number((78123n * 16807n) % 2147483647n) / 1073741823.5 - 1 - 0.2228) < 1e-4);
  });

  test('every sound, kind and phase matches the formulas at 48000 and 44100 Hz', async () => {
    const cases = [];
    for (const sound of SOUNDS) {
      for (const kind of Object.keys(PITCH)) {
        for (const up of [false, true]) cases.push([sound, kind, up, kind === 'large' ? 44100 : 48000]);
      }
    }
    const results = await pageSamples(cases);
    cases.forEach(([sound, kind, up, rate], i) => {
      const expected = reference(sound, kind, up, rate);
      const actual = results[i];
      const name = `${sound} ${kind} ${up ? 'up' : 'down'} at ${rate}`;
      assert.equal(actual.length, expected.length, name);
      // Math libraries may differ in the last bits of sin and exp.
      const worst = actual.reduce((max, v, j) => Math.max(max, Math.abs(v - expected[j])), 0);
      assert.ok(worst < 1e-6, `${name}: differs by ${worst}`);
    });
  });

  const lengths = [
    ['crisp', 48000, 4081],
    ['cream', 48000, 4081],
    ['bubble', 48000, 4081],
    ['typewriter', 48000, 6240],
    ['crisp', 44100, 3749],
    ['typewriter', 44100, 5733],
  ];
  for (const [sound, rate, length] of lengths) {
    test(`${sound} at ${rate} Hz has ${length} frames`, async () => {
      const result = await page.evaluate(
        async ([id, r]) => {
          const { originalLength, originalSamples } = await import('/audio.js');
          return [originalLength(id, r), originalSamples(id, 'space', true, r).length];
        },
        [sound, rate],
      );
      assert.deepEqual(result, [length, length]);
    });
  }

  test('frame 0 is silent and frame 1 already sounds', async () => {
    const cases = SOUNDS.map((sound) => [sound, 'key', false, 48000]);
    const results = await pageSamples(cases);
    results.forEach((samples, i) => {
      assert.equal(samples[0], 0, SOUNDS[i]);
      assert.notEqual(samples[1], 0, SOUNDS[i]);
    });
  });

  test('a release is its press at 0.35 times the level', async () => {
    const cases = [];
    for (const sound of SOUNDS) cases.push([sound, 'space', false, 48000], [sound, 'space', true, 48000]);
    const results = await pageSamples(cases);
    for (let i = 0; i < results.length; i += 2) {
      const [press, release] = [results[i], results[i + 1]];
      assert.equal(release.length, press.length);
      const worst = press.reduce((max, v, j) => Math.max(max, Math.abs(release[j] - v * 0.35)), 0);
      assert.ok(worst < 1e-7, `${cases[i][0]}: ${worst}`);
    }
  });

  test('the presses peak where the formulas put them: about 0.45 for bubble, up to 0.8 for the others', async () => {
    const results = await pageSamples(SOUNDS.map((sound) => [sound, 'key', false, 48000]));
    const peaks = Object.fromEntries(results.map((s, i) => [SOUNDS[i], Math.max(...s.map(Math.abs))]));
    assert.ok(Math.abs(peaks.bubble - 0.45) < 0.06, `bubble ${peaks.bubble}`);
    for (const sound of ['cream', 'crisp', 'typewriter']) assert.ok(peaks[sound] > 0.3 && peaks[sound] <= 0.85, sound);
  });

  test('a switch or unknown identifier, or an unknown kind, is refused', async () => {
    const messages = await page.evaluate(async () => {
      const { originalSamples } = await import('/audio.js');
      return [
        ['mx-red', 'key'],
        ['toString', 'key'],
        ['cream', 'huge'],
      ].map(([sound, kind]) => {
        try {
          originalSamples(sound, kind, false, 48000);
          return 'no error';
        } catch (error) {
          return error.message;
        }
      });
    });
    assert.deepEqual(messages, ['Unknown sound: mx-red.', 'Unknown sound: toString.', 'Unknown key kind: huge.']);
  });
});
