// The switch renderer: seeded generator, recipes, levelling and trim, and
// real offline renders in Chromium's Web Audio.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { pageHarness } from '../harness.mjs';
import { SWITCH_IDS } from '../sound-ids.mjs';

const harness = pageHarness();
let page;
before(async () => {
  page = await harness.open();
});

// Mulberry32 written from its definition with exact integers, to check the
// page's 32-bit arithmetic against.
function referenceDraws(seed, count) {
  const mask = 0xffffffffn;
  const mul = (a, b) => (a * b) & mask;
  let t = BigInt(seed) & mask;
  const draws = [];
  for (let i = 0; i < count; i++) {
    t = (t + 0x6d2b79f5n) & mask;
    let r = mul(t ^ (t >> 15n), t | 1n);
    r = ((r + mul(r ^ (r >> 7n), r | 61n)) & mask) ^ r;
    draws.push(Number(r ^ (r >> 14n)) / 4294967296);
  }
  return draws;
}

describe('seeded generator', () => {
  test('seed 1 starts 0.627, 0.003, 0.527', async () => {
    const draws = await page.evaluate(async () => {
      const { seeded } = await import('/audio.js');
      const rand = seeded(1);
      return [rand(), rand(), rand()];
    });
    assert.deepEqual(
      draws.map((d) => Number(d.toFixed(3))),
      [0.627, 0.003, 0.527],
    );
  });

  test('matches the exact-integer definition for 2000 draws of several seeds', async () => {
    const seeds = [1, 2, 10, 12345, 0x7fffffff, 0xffffffff];
    const drawn = await page.evaluate(async (list) => {
      const { seeded } = await import('/audio.js');
      return list.map((seed) => {
        const rand = seeded(seed);
        return Array.from({ length: 2000 }, () => rand());
      });
    }, seeds);
    seeds.forEach((seed, i) => assert.deepEqual(drawn[i], referenceDraws(seed, 2000), `seed ${seed}`));
  });

  test('a generator can start after a number of draws, past the 32-bit wrap', async () => {
    const result = await page.evaluate(async () => {
      const { seeded, seededAfter } = await import('/audio.js');
      return [
        [1, 44100],
        [7, 3],
        [0xfffffff0, 100000],
        [5, 0],
      ].map(([seed, skipped]) => {
        const rand = seeded(seed);
        for (let i = 0; i < skipped; i++) rand();
        const resumed = seededAfter(seed, skipped);
        return [rand(), rand()].every((draw) => draw === resumed());
      });
    });
    assert.deepEqual(result, [true, true, true, true]);
  });

  test('the noise table is the first 44100 draws, each as draw * 2 - 1', async () => {
    const table = await page.evaluate(async () => {
      const { noiseTable } = await import('/audio.js');
      return Array.from(noiseTable(3));
    });
    assert.equal(table.length, 44100);
    assert.deepEqual(
      table,
      referenceDraws(3, 44100).map((d) => Math.fround(d * 2 - 1)),
    );
  });
});

// Runs switchVoices in the page with a counting generator.
function voicesOf(sound, kind, phase, seed = 1) {
  return page.evaluate(
    async ([id, keyKind, keyPhase, seedValue]) => {
      const { PROFILES, seeded, switchVoices } = await import('/audio.js');
      const rand = seeded(seedValue);
      let draws = 0;
      const voices = switchVoices(PROFILES[id], keyKind, keyPhase, () => {
        draws++;
        return rand();
      });
      return { voices, draws };
    },
    [sound, kind, phase, seed],
  );
}

describe('recipes', () => {
  // Voice draws after the noise table's 44100: a press takes 6, +1 for the
  // spacebar rattle, +2 with a click, +1 per ring partial; a release takes 2, +1 with a click.
  const drawCases = [
    ['mx-red', 'key', 'down', 6, 4],
    ['mx-red', 'space', 'down', 7, 5],
    ['mx-red', 'large', 'down', 6, 4],
    ['mx-blue', 'key', 'down', 8, 6],
    ['bronze', 'key', 'down', 7, 5],
    ['ink', 'key', 'down', 8, 6],
    ['spring', 'space', 'down', 11, 9],
    ['mx-red', 'key', 'up', 2, 2],
    ['mx-red', 'space', 'up', 2, 2],
    ['mx-blue', 'key', 'up', 3, 3],
    ['spring', 'large', 'up', 3, 3],
  ];
  for (const [sound, kind, phase, draws, voices] of drawCases) {
    test(`${sound} ${kind} ${phase}: ${draws} draws, ${voices} voices`, async () => {
      const result = await voicesOf(sound, kind, phase);
      assert.equal(result.draws, draws);
      assert.equal(result.voices.length, voices);
    });
  }

  test('landing: rain, glass and slate at 1 ms, every other switch at 2 ms; releases at 2 ms', async () => {
    const all = await page.evaluate(async () => {
      const { PROFILES, seeded, switchVoices } = await import('/audio.js');
      return Object.fromEntries(
        Object.entries(PROFILES).map(([id, profile]) => [
          id,
          {
            down: switchVoices(profile, 'space', 'down', seeded(1)),
            up: switchVoices(profile, 'key', 'up', seeded(1)),
          },
        ]),
      );
    });
    for (const [id, { down, up }] of Object.entries(all)) {
      const land = ['rain', 'glass', 'slate'].includes(id) ? 0.001 : 0.002;
      const [tick, body, bodyNoise, bottom, ...rest] = down;
      assert.equal(tick.at, 0, id);
      assert.equal(body.at, land, `${id} body`);
      assert.equal(bodyNoise.at, land, `${id} body noise`);
      assert.equal(bottom.at, land, `${id} bottom`);
      const rattle = rest.at(-1);
      assert.deepEqual(
        [rattle.at, rattle.freq, rattle.q, rattle.decay, rattle.gain],
        [land + 0.018, 1400, 2, 0.01, 0.25],
        id,
      );
      assert.equal(up[1].at, 0.002, `${id} release body`);
    }
  });

  test('space press: body at 0.72 times the frequency and 1.6 times as long', async () => {
    const [{ voices: key }, { voices: space }] = await Promise.all([
      voicesOf('thock', 'key', 'down', 4),
      voicesOf('thock', 'space', 'down', 4),
    ]);
    // Same seed, so the same jitter: the kind factor is all that differs.
    assert.ok(Math.abs(space[1].freq - key[1].freq * 0.72) < 1e-9);
    assert.ok(Math.abs(space[1].decay - key[1].decay * 1.6) < 1e-12);
    assert.equal(space[2].freq, 700 * 0.72);
    assert.ok(Math.abs(space[2].decay - 0.065 * 1.6 * 0.6) < 1e-12);
    assert.equal(space[2].filter, 'lowpass');
    assert.equal(space[2].q, 0.7);
  });

  test('press voices follow the profile within their jitter', async () => {
    const { voices } = await voicesOf('sage', 'key', 'down', 2);
    const [tick, body, bodyNoise, bottom, clickBurst, clickTone, ring0, ring1] = voices;
    const within = (value, centre, spread) => value >= centre * (1 - spread) && value < centre * (1 + spread);
    assert.ok(within(tick.freq, 2800, 0.08) && tick.filter === 'bandpass' && tick.q === 3 && tick.gain === 0.7);
    assert.ok(within(body.freq, 300, 0.06) && body.wave === 'sine' && body.drop === 0.7 && body.gain === 0.4);
    assert.equal(bodyNoise.gain, 0.5);
    assert.ok(within(bottom.freq, 2200, 0.1) && bottom.q === 1.5 && bottom.decay === 0.006);
    assert.ok(within(clickBurst.freq, 2900, 0.05) && clickBurst.at === 0.001 && clickBurst.q === 6);
    assert.deepEqual([clickTone.freq, clickTone.drop, clickTone.decay, clickTone.at], [2900, 0.97, 0.012, 0.001]);
    assert.ok(Math.abs(clickTone.gain - 0.24) < 1e-12);
    assert.ok(within(ring0.freq, 3300, 0.01) && ring0.gain === 0.12 && ring0.drop === 0.995);
    assert.ok(within(ring1.freq, 6600, 0.01) && ring1.gain === 0.06, 'second partial at half the gain');
    for (const burst of [tick, bodyNoise, bottom, clickBurst]) assert.ok(burst.offset >= 0 && burst.offset < 0.5);
  });

  test('release voices: raised tick, short quiet body, scaled click', async () => {
    const { voices } = await voicesOf('clicky', 'large', 'up', 7);
    const [tick, body, click] = voices;
    assert.ok(tick.freq >= 3200 * 1.3 * 0.92 && tick.freq < 3200 * 1.3 * 1.08);
    assert.ok(Math.abs(tick.decay - 0.004) < 1e-12);
    assert.ok(Math.abs(body.freq - 260 * 0.85 * 1.25) < 1e-9);
    assert.ok(Math.abs(body.decay - 0.035 * 1.3 * 0.5) < 1e-12);
    assert.ok(Math.abs(body.gain - 0.3) < 1e-12);
    assert.ok(Math.abs(click.freq - 4620) < 1e-9 && Math.abs(click.gain - 0.7) < 1e-12 && click.at === 0);
  });

  test('an unknown kind or phase is refused with a clear error', async () => {
    const messages = await page.evaluate(async () => {
      const { PROFILES, seeded, switchVoices } = await import('/audio.js');
      return [
        ['huge', 'down'],
        ['key', 'sideways'],
      ].map(([kind, phase]) => {
        try {
          switchVoices(PROFILES['mx-red'], kind, phase, seeded(1));
          return 'no error';
        } catch (error) {
          return error.message;
        }
      });
    });
    assert.deepEqual(messages, ['Unknown key kind: huge.', 'Unknown phase: sideways.']);
  });
});

describe('levelling and trim', () => {
  // [name, loud sample index or null for silence, expected first kept index]
  const cases = [
    ['loud at frame 0', 0, 0],
    ['loud at frame 5', 5, 0],
    ['loud at frame 13', 13, 0],
    ['loud at frame 14', 14, 1],
    ['loud at frame 100', 100, 87],
    ['all silent', null, 0],
  ];
  for (const [name, loud, first] of cases) {
    test(name, async () => {
      const result = await page.evaluate(async (index) => {
        const { levelAndTrim } = await import('/audio.js');
        const samples = new Float32Array(15435);
        // A quiet bed below 2 % of the peak, one loud sample, a tail.
        if (index !== null) {
          samples.fill(0.001);
          samples[index] = -0.5;
          samples[index + 50] = 0.25;
        }
        const out = levelAndTrim(samples, 0.7);
        return {
          length: out.length,
          head: Array.from(out.slice(0, 3)),
          peak: Math.max(...out.map(Math.abs)),
          loudAt: out.findIndex((v) => Math.abs(v) >= 0.014),
        };
      }, loud);
      assert.equal(result.length, 15435 - first);
      if (loud === null) {
        assert.equal(result.peak, 0);
        return;
      }
      assert.equal(result.peak, Math.fround(0.7));
      assert.equal(result.loudAt, loud - first);
      const bed = Math.fround(Math.fround(0.001) * (0.7 / 0.5));
      assert.equal(result.head[0], loud - first === 0 ? Math.fround(-0.7) : bed);
    });
  }

  test('a sample exactly at 2 % of the target counts as audible, one just below does not', async () => {
    const lengths = await page.evaluate(async () => {
      const { levelAndTrim } = await import('/audio.js');
      // Target 50 doubles every sample, so 0.5 lands exactly on the threshold 1.
      const trimmedAt = (quiet) => {
        const samples = new Float32Array(1000);
        samples[40] = quiet;
        samples[500] = 25;
        return levelAndTrim(samples, 50).length;
      };
      return [trimmedAt(0.5), trimmedAt(Math.fround(0.49999997))];
    });
    assert.deepEqual(lengths, [1000 - 27, 1000 - 487]);
  });
});

// Real renders: summary figures computed in the page. Cases of one switch
// render together, as a bank does.
function renders(list) {
  return page.evaluate(async (cases) => {
    const { PROFILES, levelTarget, renderVariants } = await import('/audio.js');
    const bySwitch = Map.groupBy(cases, ([id]) => id);
    const groups = await Promise.all(
      [...bySwitch].map(async ([id, group]) => {
        const buffers = await renderVariants(
          PROFILES[id],
          group.map(([, kind, phase, seed]) => ({ kind, phase, seed })),
        );
        return group.map(([, kind, phase, seed], i) => {
          const buffer = buffers[i];
          const data = buffer.getChannelData(0);
          const target = levelTarget(PROFILES[id], kind, phase);
          let peak = 0;
          for (const v of data) peak = Math.max(peak, Math.abs(v));
          const firstLoud = data.findIndex((v) => Math.abs(v) >= target * 0.02);
          return {
            id,
            kind,
            phase,
            seed,
            length: buffer.length,
            rate: buffer.sampleRate,
            channels: buffer.numberOfChannels,
            peak,
            target,
            firstLoud,
          };
        });
      }),
    );
    return groups.flat();
  }, list);
}

describe('switch renders', () => {
  test('are deterministic: the same inputs give the same samples; another seed differs', async () => {
    const result = await page.evaluate(async () => {
      const { PROFILES, renderSwitch } = await import('/audio.js');
      const same = async (a, b) => {
        const [x, y] = [a.getChannelData(0), b.getChannelData(0)];
        return x.length === y.length && x.every((v, i) => Object.is(v, y[i]));
      };
      const checks = {};
      for (const [id, kind, phase] of [
        ['spring', 'space', 'down'],
        ['ink', 'key', 'down'],
        ['mx-blue', 'large', 'up'],
      ]) {
        const [a, b, other] = await Promise.all([
          renderSwitch(PROFILES[id], kind, phase, 3),
          renderSwitch(PROFILES[id], kind, phase, 3),
          renderSwitch(PROFILES[id], kind, phase, 4),
        ]);
        checks[`${id} ${kind} ${phase}`] = { same: await same(a, b), differs: !(await same(a, other)) };
      }
      return checks;
    });
    for (const [name, check] of Object.entries(result)) {
      assert.deepEqual(check, { same: true, differs: true }, name);
    }
  });

  test('rendering variants together gives each the samples it has alone', async () => {
    const result = await page.evaluate(async () => {
      const { BANK_VARIANTS, PROFILES, buildBank, renderSwitch } = await import('/audio.js');
      const bank = await buildBank(PROFILES.wood);
      const lists = { down: { key: 0, space: 0, large: 0 }, up: { key: 0, space: 0, large: 0 } };
      const mismatches = [];
      for (const { phase, kind, seed } of BANK_VARIANTS) {
        const together = bank[phase][kind][lists[phase][kind]++].getChannelData(0);
        const alone = (await renderSwitch(PROFILES.wood, kind, phase, seed)).getChannelData(0);
        if (together.length !== alone.length || together.some((v, i) => v !== alone[i])) mismatches.push(seed);
      }
      return mismatches;
    });
    assert.deepEqual(result, []);
  });

  test('refuses to render no variants or more than a context has channels for', async () => {
    const messages = await page.evaluate(async () => {
      const { PROFILES, renderVariants } = await import('/audio.js');
      return Promise.all(
        [0, 33].map((count) =>
          renderVariants(
            PROFILES.pop,
            Array.from({ length: count }, (_, i) => ({ kind: 'key', phase: 'down', seed: i + 1 })),
          ).then(
            () => 'rendered',
            (error) => error.message,
          ),
        ),
      );
    });
    assert.deepEqual(messages, ['Cannot render 0 variants at once.', 'Cannot render 33 variants at once.']);
  });

  test('levelled peaks: mist key press 0.28, thock space press 0.935, glass key release 0.036', async () => {
    const results = await renders([
      ['mist', 'key', 'down', 1],
      ['thock', 'space', 'down', 5],
      ['glass', 'key', 'up', 7],
    ]);
    const expected = [0.28, 0.935, 0.036];
    results.forEach((r, i) => assert.ok(Math.abs(r.peak - expected[i]) < 1e-6, `${r.id}: ${r.peak}`));
  });

  test('every switch, press and release: mono 44100 Hz, at most 15435 frames, audible from frame 13 at the latest', async () => {
    const cases = [];
    for (const id of SWITCH_IDS) {
      cases.push([id, 'key', 'down', 1], [id, 'space', 'down', 5], [id, 'large', 'up', 10]);
    }
    let trimmed = 0;
    for (const r of await renders(cases)) {
      const name = `${r.id} ${r.kind} ${r.phase}`;
      assert.equal(r.rate, 44100, name);
      assert.equal(r.channels, 1, name);
      assert.ok(Math.abs(r.peak - r.target) < 1e-6 * r.target, `${name}: peak ${r.peak} for ${r.target}`);
      assert.ok(r.length <= 15435, name);
      if (r.length === 15435) {
        assert.ok(r.firstLoud <= 13, `${name}: untrimmed but first audible at ${r.firstLoud}`);
      } else {
        assert.equal(r.firstLoud, 13, `${name}: trimmed to ${r.length}`);
        trimmed++;
      }
    }
    assert.ok(trimmed > 0, 'some render had a lead-in to trim');
  });
});
