// KeyboardAudio: shared bank builds, export layout, and the fallback player.
// Each test reloads the page, so live contexts and caches start empty.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { pageHarness } from '../harness.mjs';

const harness = pageHarness();
let page;
before(async () => {
  page = await harness.open();
});

// Runs fn in a freshly loaded page; fn receives the audio module, the fixtures module and arg.
async function inPage(fn, arg) {
  await page.reload();
  return page.evaluate(
    async ([source, value]) => {
      const audio = await import('/audio.js');
      const fixtures = await import('/tests/audio-fixtures.js');
      return new Function('audio', 'fixtures', 'arg', `return (${source})(audio, fixtures, arg);`)(
        audio,
        fixtures,
        value,
      );
    },
    [fn.toString(), arg],
  );
}

describe('bank building', () => {
  test('renders all ten variants at once, seeds 1 to 10 in bank order', async () => {
    const result = await inPage(async ({ KeyboardAudio, PROFILES }, { recordingRender }) => {
      const stub = recordingRender();
      const audio = new KeyboardAudio({ render: stub.render });
      stub.hold();
      const build = audio.prepare('mx-red');
      const started = stub.calls.map(({ kind, phase, seed }) => [phase, kind, seed]);
      const sameProfile = stub.calls.every((call) => call.profile === PROFILES['mx-red']);
      stub.release();
      const bank = await build;
      const seeds = (list) => list.map((buffer) => buffer.getChannelData(0)[0]);
      return {
        started,
        sameProfile,
        bank: Object.fromEntries(
          ['down', 'up'].map((phase) => [
            phase,
            Object.fromEntries(['key', 'space', 'large'].map((kind) => [kind, seeds(bank[phase][kind])])),
          ]),
        ),
        ready: audio.readyBanks.get('mx-red') === bank,
      };
    });
    assert.deepEqual(result.started, [
      ['down', 'key', 1],
      ['down', 'key', 2],
      ['down', 'key', 3],
      ['down', 'key', 4],
      ['down', 'space', 5],
      ['down', 'large', 6],
      ['up', 'key', 7],
      ['up', 'key', 8],
      ['up', 'space', 9],
      ['up', 'large', 10],
    ]);
    assert.equal(result.sameProfile, true);
    assert.deepEqual(result.bank, {
      down: { key: [1, 2, 3, 4], space: [5], large: [6] },
      up: { key: [7, 8], space: [9], large: [10] },
    });
    assert.equal(result.ready, true);
  });

  test('concurrent and repeated prepares share one build; a finished bank is never rebuilt', async () => {
    const result = await inPage(async ({ KeyboardAudio }, { recordingRender }) => {
      const stub = recordingRender();
      const audio = new KeyboardAudio({ render: stub.render });
      stub.hold();
      const first = audio.prepare('thock');
      const second = audio.prepare('thock');
      let exportWhilePending;
      try {
        audio.exportBank('thock');
        exportWhilePending = 'exported';
      } catch (error) {
        exportWhilePending = error.message;
      }
      const readyWhilePending = audio.readyBanks.has('thock');
      stub.release();
      await Promise.all([first, second]);
      const third = audio.prepare('thock');
      await third;
      return {
        shared: first === second && second === third,
        renders: stub.calls.length,
        exportWhilePending,
        readyWhilePending,
        readyAfter: audio.readyBanks.has('thock'),
      };
    });
    assert.deepEqual(result, {
      shared: true,
      renders: 10,
      exportWhilePending: 'thock is not prepared',
      readyWhilePending: false,
      readyAfter: true,
    });
  });

  test('a failed build leaves nothing behind and the next prepare builds afresh', async () => {
    const result = await inPage(async ({ KeyboardAudio }, { recordingRender }) => {
      let round = 1;
      const stub = recordingRender({ fails: (seed) => round === 1 && seed === 5 });
      const audio = new KeyboardAudio({ render: stub.render });
      const first = audio.prepare('ink');
      const failure = await first.then(
        () => 'built',
        (error) => error.message,
      );
      const left = { banks: audio.banks.has('ink'), ready: audio.readyBanks.has('ink') };
      let exportAfterFailure;
      try {
        audio.exportBank('ink');
      } catch (error) {
        exportAfterFailure = error.message;
      }
      round = 2;
      const second = audio.prepare('ink');
      await second;
      return {
        failure,
        left,
        exportAfterFailure,
        fresh: first !== second,
        renders: stub.calls.length,
        parts: audio.exportBank('ink').parts.length,
      };
    });
    assert.deepEqual(result, {
      failure: 'render 5 failed',
      left: { banks: false, ready: false },
      exportAfterFailure: 'ink is not prepared',
      fresh: true,
      renders: 20,
      parts: 10,
    });
  });

  test('an original is prepared only once a live context exists, all six buffers at its rate', async () => {
    const result = await inPage(async ({ KeyboardAudio }) => {
      const audio = new KeyboardAudio();
      await audio.prepare('bubble');
      const before = audio.buffers.size;
      await audio.init();
      await audio.prepare('bubble');
      const rates = [...audio.buffers.values()].map((buffer) => buffer.sampleRate);
      return {
        before,
        keys: [...audio.buffers.keys()],
        rates,
        rate: audio.context.sampleRate,
        cached: audio.original('bubble', 'space', true) === audio.buffers.get('bubble-space-true'),
      };
    });
    assert.equal(result.before, 0);
    assert.deepEqual(result.keys, [
      'bubble-key-false',
      'bubble-key-true',
      'bubble-space-false',
      'bubble-space-true',
      'bubble-large-false',
      'bubble-large-true',
    ]);
    assert.deepEqual(result.rates, Array(6).fill(result.rate));
    assert.equal(result.cached, true);
  });
});

describe('export', () => {
  test('a switch: ten parts, presses then releases, silent tails cut, samples concatenated exactly', async () => {
    const result = await inPage(async ({ KeyboardAudio }, { bufferOf, recordingRender }) => {
      // Seed s: 40 + s loud samples, one quiet but kept (2e-4), then a tail below 1e-4.
      const body = (seed) => Array.from({ length: 40 + seed }, (_, i) => ((i % 2 ? -1 : 1) * (seed * 100 + i)) / 10000);
      const make = (seed) => bufferOf([...body(seed), 0.0002, 0.00009, -0.00009, 0, 0]);
      const audio = new KeyboardAudio({ render: recordingRender({ make }).render });
      const bank = await audio.prepare('mx-blue');
      const exported = audio.exportBank('mx-blue');
      const expected = [];
      for (let seed = 1; seed <= 10; seed++) expected.push(...body(seed), 0.0002);
      const exact =
        exported.samples.length === expected.length && exported.samples.every((v, i) => v === Math.fround(expected[i]));
      exported.samples[0] = 99;
      return {
        rate: exported.rate,
        upPitch: exported.upPitch,
        parts: exported.parts,
        exact,
        floats: exported.samples instanceof Float32Array,
        copied: bank.down.key[0].getChannelData(0)[0] !== 99,
      };
    });
    assert.equal(result.rate, 44100);
    assert.equal(result.upPitch, 1);
    assert.deepEqual(result.parts, [
      [false, 'key', 42],
      [false, 'key', 43],
      [false, 'key', 44],
      [false, 'key', 45],
      [false, 'space', 46],
      [false, 'large', 47],
      [true, 'key', 48],
      [true, 'key', 49],
      [true, 'space', 50],
      [true, 'large', 51],
    ]);
    assert.equal(result.exact, true, 'samples are the kept samples in part order');
    assert.equal(result.floats, true);
    assert.equal(result.copied, true, 'export copies rather than aliasing the bank');
  });

  test('an all-quiet bank exports one sample per part', async () => {
    const result = await inPage(async ({ KeyboardAudio }, { bufferOf, recordingRender }) => {
      const make = () => bufferOf(Array.from({ length: 300 }, (_, i) => (i % 3 ? 0.00005 : 0)));
      const audio = new KeyboardAudio({ render: recordingRender({ make }).render });
      await audio.prepare('soft');
      const { parts, samples } = audio.exportBank('soft');
      return { lengths: parts.map((part) => part[2]), samples: Array.from(samples) };
    });
    assert.deepEqual(result.lengths, Array(10).fill(1));
    assert.deepEqual(result.samples, Array(10).fill(0));
  });

  test('refusals are thrown at once with their own texts', async () => {
    const result = await inPage(async ({ KeyboardAudio }) => {
      const audio = new KeyboardAudio();
      const attempt = (sound) => {
        try {
          return { returned: String(audio.exportBank(sound)) };
        } catch (error) {
          return { error: error instanceof Error, message: error.message };
        }
      };
      return { unprepared: attempt('mx-red'), noContext: attempt('cream') };
    });
    assert.deepEqual(result, {
      unprepared: { error: true, message: 'mx-red is not prepared' },
      noContext: { error: true, message: 'Audio is not initialized' },
    });
  });

  test('an original: six parts, each kind press then release, at the live rate with release pitch 1.2', async () => {
    const result = await inPage(async ({ KeyboardAudio }) => {
      const audio = new KeyboardAudio();
      await audio.init();
      const exported = audio.exportBank('typewriter');
      let at = 0;
      const matches = exported.parts.every(([up, kind, length]) => {
        const source = audio.original('typewriter', kind, up).getChannelData(0);
        const same =
          length <= source.length && exported.samples.subarray(at, at + length).every((v, i) => v === source[i]);
        at += length;
        return same;
      });
      return {
        rate: exported.rate,
        live: audio.context.sampleRate,
        upPitch: exported.upPitch,
        order: exported.parts.map(([up, kind]) => [up, kind]),
        lengths: exported.parts.map((part) => part[2]),
        total: exported.samples.length,
        at,
        matches,
      };
    });
    assert.equal(result.rate, result.live);
    assert.equal(result.upPitch, 1.2);
    assert.deepEqual(result.order, [
      [false, 'key'],
      [true, 'key'],
      [false, 'space'],
      [true, 'space'],
      [false, 'large'],
      [true, 'large'],
    ]);
    const full = Math.ceil(result.rate * 0.13);
    for (const length of result.lengths) assert.ok(length > full * 0.9 && length <= full, `${length} of ${full}`);
    assert.equal(result.at, result.total);
    assert.equal(result.matches, true);
  });

  test('a rendered switch exports ten non-empty parts that add up to its samples', async () => {
    const result = await inPage(async ({ KeyboardAudio }) => {
      const audio = new KeyboardAudio();
      await audio.prepare('spring');
      const { rate, parts, samples } = audio.exportBank('spring');
      return { rate, lengths: parts.map((part) => part[2]), total: samples.length };
    });
    assert.equal(result.rate, 44100);
    assert.equal(result.lengths.length, 10);
    for (const length of result.lengths) assert.ok(length > 0 && length <= 15435, String(length));
    assert.equal(
      result.lengths.reduce((a, b) => a + b),
      result.total,
    );
  });
});

// Plays one sound with a marked stub bank for mx-red (buffer sample 0 = seed)
// and reports what the fallback player started.
function playOnce({ sound, kind, up, variation, volume = 45, random = [] }) {
  return inPage(
    async ({ KeyboardAudio }, { recordingContext, recordingRender, sequence }, args) => {
      const live = recordingContext();
      const audio = new KeyboardAudio({
        createContext: live.createContext,
        render: recordingRender().render,
        random: sequence(...args.random),
      });
      await audio.init();
      await audio.prepare('mx-red');
      const started = audio.play(args.sound, args.volume, args.kind, args.up, args.variation);
      const [source] = live.made.sources;
      const [gain] = live.made.gains;
      const original =
        source && !audio.readyBanks.has(args.sound)
          ? [...audio.buffers.entries()].find(([, buffer]) => buffer === source.buffer)?.[0]
          : undefined;
      return {
        started,
        players: live.made.sources.length,
        seed: original ?? source?.buffer.getChannelData(0)[0],
        rate: source?.playbackRate.value,
        gain: gain?.gain.value,
      };
    },
    { sound, kind, up, variation, volume, random },
  );
}

describe('fallback play', () => {
  // With variation off nothing is drawn (the random source fails if asked).
  const fixed = [
    ['mx-red', 'key', false, 1, 1],
    ['mx-red', 'key', true, 7, 1],
    ['mx-red', 'space', false, 5, 1],
    ['mx-red', 'large', true, 10, 1],
    ['cream', 'key', false, 'cream-key-false', 1],
    ['cream', 'space', true, 'cream-space-true', 1.2],
  ];
  for (const [sound, kind, up, seed, rate] of fixed) {
    test(`variation off: ${sound} ${kind} ${up ? 'release' : 'press'} plays ${seed} at rate ${rate}`, async () => {
      const played = await playOnce({ sound, kind, up, variation: false });
      assert.equal(played.started, true);
      assert.equal(played.players, 1);
      assert.equal(played.seed, seed);
      assert.ok(Math.abs(played.rate - rate) < 1e-6, `rate ${played.rate}`);
      assert.ok(Math.abs(played.gain - 0.45 ** 1.5) < 1e-6, `gain ${played.gain}`);
    });
  }

  // [sound, kind, up, random draws, variant played, playback rate]
  const varied = [
    ['mx-red', 'key', false, [0.9, 0.1], 4, 0.968], // a rate-first draw would give variant 1 at 1.032
    ['mx-red', 'key', false, [0, 0.999], 1, 0.96 + 0.999 * 0.08],
    ['mx-red', 'key', true, [0.6, 0.5], 8, 1],
    ['mx-red', 'space', true, [0.99, 0.25], 9, 0.98],
    ['cream', 'large', true, [0.25], 'cream-large-true', 1.2 * 0.98],
  ];
  for (const [sound, kind, up, random, seed, rate] of varied) {
    test(`variation on: ${sound} ${kind} ${up ? 'release' : 'press'} with draws ${random} plays ${seed}`, async () => {
      const played = await playOnce({ sound, kind, up, variation: true, random });
      assert.equal(played.started, true);
      assert.equal(played.seed, seed);
      assert.ok(Math.abs(played.rate - rate) < 1e-6, `rate ${played.rate}, expected ${rate}`);
    });
  }

  for (const [volume, gain] of [
    [0, 0],
    [45, 0.30187],
    [100, 1],
  ]) {
    test(`volume ${volume} plays at gain ${gain}`, async () => {
      const played = await playOnce({ sound: 'mx-red', kind: 'key', up: false, variation: false, volume });
      assert.equal(played.started, true);
      assert.ok(Math.abs(played.gain - gain) < 1e-5, `gain ${played.gain}`);
    });
  }

  test('a suspended context drops the sound and resumes; the next play after that sounds', async () => {
    const result = await inPage(async ({ KeyboardAudio }, { recordingContext, untilState }) => {
      const live = recordingContext();
      const audio = new KeyboardAudio({ createContext: live.createContext });
      await audio.init();
      await audio.context.suspend();
      const whileSuspended = audio.play('crisp', 50, 'key', false, false);
      const playersThen = live.made.sources.length;
      await untilState(audio.context, 'running');
      const afterResume = audio.play('crisp', 50, 'key', false, false);
      return {
        whileSuspended,
        playersThen,
        afterResume,
        players: live.made.sources.length,
        contexts: live.made.contexts.length,
      };
    });
    assert.deepEqual(result, { whileSuspended: false, playersThen: 0, afterResume: true, players: 1, contexts: 1 });
  });

  test('before init nothing plays but the context starts; an unready switch plays nothing', async () => {
    const result = await inPage(async ({ KeyboardAudio }, { recordingContext, untilState }) => {
      const live = recordingContext();
      const audio = new KeyboardAudio({ createContext: live.createContext });
      const beforeInit = audio.play('cream', 50);
      const created = audio.context !== null;
      await untilState(audio.context, 'running');
      const unready = audio.play('mx-red', 50);
      return { beforeInit, created, unready, players: live.made.sources.length };
    });
    assert.deepEqual(result, { beforeInit: false, created: true, unready: false, players: 0 });
  });

  test('a context that cannot be made fails init, is tried again next time, and play swallows it', async () => {
    const result = await inPage(async ({ KeyboardAudio }) => {
      let attempts = 0;
      const audio = new KeyboardAudio({
        createContext: () => {
          attempts++;
          throw new Error('no device');
        },
      });
      const first = await audio.init().then(
        () => 'ok',
        (error) => error.message,
      );
      const played = audio.play('cream', 50);
      await new Promise((resolve) => setTimeout(resolve, 50));
      return { first, played, attempts, context: audio.context };
    });
    assert.deepEqual(result, { first: 'no device', played: false, attempts: 2, context: null });
  });

  test('when a sound ends its player and gain stage are disconnected', async () => {
    const result = await inPage(async ({ KeyboardAudio }, { recordingContext }) => {
      const live = recordingContext();
      const audio = new KeyboardAudio({ createContext: live.createContext });
      await audio.init();
      audio.play('crisp', 50, 'key', false, false);
      const [source] = live.made.sources;
      const [gain] = live.made.gains;
      const disconnected = new Set();
      for (const [name, node] of [
        ['player', source],
        ['gain', gain],
      ]) {
        const disconnect = node.disconnect.bind(node);
        node.disconnect = (...args) => {
          disconnected.add(name);
          return disconnect(...args);
        };
      }
      const deadline = performance.now() + 3000;
      while (disconnected.size < 2 && performance.now() < deadline) {
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      return [...disconnected].sort();
    });
    assert.deepEqual(result, ['gain', 'player']);
  });
});
