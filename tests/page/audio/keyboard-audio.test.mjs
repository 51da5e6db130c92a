// KeyboardAudio, the browser preview's player: shared bank builds from the
// synthesis module, the module's banks as the page reads them, and playing.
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

// A bank's buffers as their markers (sample 0), by phase and kind.
const MARKERS = `(bank) => Object.fromEntries(['down', 'up'].map((phase) => [phase,
  Object.fromEntries(['key', 'space', 'large'].map((kind) => [kind, bank[phase][kind].map((b) => b.getChannelData(0)[0])]))]))`;

describe('bank building', () => {
  test('a switch renders once, needs no live context, and its parts become buffers by phase and kind in order', async () => {
    const result = await inPage(async ({ KeyboardAudio }, { recordingRender }, markers) => {
      const stub = recordingRender();
      const audio = new KeyboardAudio({ render: stub.render });
      const bank = await audio.prepare('mx-red');
      return {
        calls: stub.calls.map(({ id }) => id),
        context: audio.context,
        bank: new Function(`return ${markers}`)()(bank),
        rates: Object.values(bank.down)
          .flat()
          .map((buffer) => buffer.sampleRate),
        upPitch: bank.upPitch,
        ready: audio.readyBanks.get('mx-red') === bank,
      };
    }, MARKERS);
    assert.deepEqual(result.calls, ['mx-red']);
    assert.equal(result.context, null);
    assert.deepEqual(result.bank, {
      down: { key: [1, 2, 3, 4], space: [5], large: [6] },
      up: { key: [7, 8], space: [9], large: [10] },
    });
    assert.deepEqual(result.rates, Array(6).fill(44100));
    assert.equal(result.upPitch, 1);
    assert.equal(result.ready, true);
  });

  test('concurrent and repeated prepares share one build; a finished bank is never rebuilt', async () => {
    const result = await inPage(async ({ KeyboardAudio }, { recordingRender }) => {
      const stub = recordingRender();
      const audio = new KeyboardAudio({ render: stub.render });
      stub.hold();
      const first = audio.prepare('thock');
      const second = audio.prepare('thock');
      await new Promise((resolve) => setTimeout(resolve, 0));
      const readyWhilePending = audio.readyBanks.has('thock');
      stub.release();
      await Promise.all([first, second]);
      const third = audio.prepare('thock');
      await third;
      return {
        shared: first === second && second === third,
        renders: stub.calls.length,
        readyWhilePending,
        readyAfter: audio.readyBanks.has('thock'),
      };
    });
    assert.deepEqual(result, { shared: true, renders: 1, readyWhilePending: false, readyAfter: true });
  });

  test('a failed build leaves nothing behind and the next prepare builds afresh', async () => {
    const result = await inPage(async ({ KeyboardAudio }, { recordingRender }) => {
      let round = 1;
      const stub = recordingRender({ fails: () => round === 1 });
      const audio = new KeyboardAudio({ render: stub.render });
      const first = audio.prepare('ink');
      const failure = await first.then(
        () => 'built',
        (error) => error.message,
      );
      const left = { banks: audio.banks.has('ink'), ready: audio.readyBanks.has('ink') };
      round = 2;
      const second = audio.prepare('ink');
      const bank = await second;
      return { failure, left, fresh: first !== second, renders: stub.calls.length, parts: bank.down.key.length };
    });
    assert.deepEqual(result, {
      failure: 'render ink failed',
      left: { banks: false, ready: false },
      fresh: true,
      renders: 2,
      parts: 4,
    });
  });

  test('an original is refused until a live context exists, then rendered at its rate with release pitch 1.2', async () => {
    const result = await inPage(async ({ KeyboardAudio }, { recordingRender }, markers) => {
      const stub = recordingRender();
      const audio = new KeyboardAudio({ render: stub.render });
      const before = await audio.prepare('bubble').then(
        () => 'prepared',
        (error) => error.message,
      );
      const left = audio.banks.has('bubble');
      audio.open();
      const bank = await audio.prepare('bubble');
      return {
        before,
        left,
        calls: stub.calls,
        rate: audio.context.sampleRate,
        rates: [...Object.values(bank.down), ...Object.values(bank.up)].flat().map((buffer) => buffer.sampleRate),
        bank: new Function(`return ${markers}`)()(bank),
        upPitch: bank.upPitch,
      };
    }, MARKERS);
    assert.equal(result.before, 'Audio is not initialized');
    assert.equal(result.left, false);
    assert.deepEqual(result.calls, [{ id: 'bubble', rate: result.rate }]);
    assert.deepEqual(result.rates, Array(6).fill(result.rate));
    assert.deepEqual(result.bank, {
      down: { key: [101], space: [102], large: [103] },
      up: { key: [104], space: [105], large: [106] },
    });
    assert.equal(result.upPitch, 1.2);
  });
});

describe('synthesis module', () => {
  test('a switch: ten parts, presses then releases, seeds 1 to 10, at the render rate', async () => {
    const result = await inPage(async ({ renderBank }) => {
      const { rate, upPitch, parts } = await renderBank('spring', 48000);
      return {
        rate,
        upPitch,
        layout: parts.map(({ phase, kind, seed }) => [phase, kind, seed]),
        lengths: parts.map(({ samples }) => samples.length),
        audible: parts.every(({ samples }) => samples.some((value) => Math.abs(value) > 0.01)),
      };
    });
    assert.equal(result.rate, 44100);
    assert.equal(result.upPitch, 1);
    assert.deepEqual(result.layout, [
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
    for (const length of result.lengths) assert.ok(length > 100 && length <= 15435, String(length));
    assert.equal(result.audible, true);
  });

  test('an original: six parts at the rate asked for, releases at pitch 1.2', async () => {
    const result = await inPage(async ({ renderBank }) => {
      const { rate, upPitch, parts } = await renderBank('typewriter', 48000);
      return {
        rate,
        upPitch,
        layout: parts.map(({ phase, kind, seed, samples }) => [phase, kind, seed, samples.length]),
      };
    });
    assert.equal(result.rate, 48000);
    assert.equal(result.upPitch, 1.2);
    const full = Math.ceil(48000 * 0.13);
    assert.deepEqual(
      result.layout.map(([phase, kind, seed]) => [phase, kind, seed]),
      [
        ['down', 'key', 0],
        ['down', 'space', 0],
        ['down', 'large', 0],
        ['up', 'key', 0],
        ['up', 'space', 0],
        ['up', 'large', 0],
      ],
    );
    for (const [, , , length] of result.layout)
      assert.ok(length > full * 0.9 && length <= full, `${length} of ${full}`);
  });

  test("a bank is the page's own copy: a later render does not change it", async () => {
    const result = await inPage(async ({ renderBank }) => {
      const first = await renderBank('mx-red', 48000);
      const kept = first.parts.map(({ samples }) => Array.from(samples));
      await Promise.all(['ink', 'cream', 'thock'].map((id) => renderBank(id, 96000)));
      return first.parts.every(({ samples }, i) => samples.every((value, n) => value === kept[i][n]));
    });
    assert.equal(result, true);
  });

  test('an unknown sound or a rate the module refuses rejects with a clear text', async () => {
    const result = await inPage(async ({ renderBank }) => {
      const attempt = (id, rate) =>
        renderBank(id, rate).then(
          () => 'rendered',
          (error) => error.message,
        );
      return Promise.all([
        attempt('nope', 48000),
        attempt('toString', 48000),
        attempt('cream', 0),
        attempt('cream', NaN),
      ]);
    });
    assert.deepEqual(result, [
      'Unknown sound: nope',
      'Unknown sound: toString',
      'Could not render cream at 0 Hz',
      'Could not render cream at NaN Hz',
    ]);
  });

  test('KeyboardAudio renders with the module by default: a switch at 44100 Hz, an original at the live rate', async () => {
    const result = await inPage(async ({ KeyboardAudio }) => {
      const audio = new KeyboardAudio();
      const key = (await audio.prepare('mx-red')).down.key;
      audio.open();
      const original = (await audio.prepare('cream')).up.space[0];
      return {
        switchRates: key.map((buffer) => buffer.sampleRate),
        originalRate: original.sampleRate,
        live: audio.context.sampleRate,
      };
    });
    assert.deepEqual(result.switchRates, [44100, 44100, 44100, 44100]);
    assert.equal(result.originalRate, result.live);
  });
});

// Plays one sound from a marked stand-in bank (buffer sample 0 = its marker)
// and reports what the player started.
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
      await audio.prepare(args.sound);
      const started = audio.play(args.sound, args.volume, args.kind, args.up, args.variation);
      const [source] = live.made.sources;
      const [gain] = live.made.gains;
      return {
        started,
        players: live.made.sources.length,
        seed: source?.buffer.getChannelData(0)[0],
        rate: source?.playbackRate.value,
        gain: gain?.gain.value,
      };
    },
    { sound, kind, up, variation, volume, random },
  );
}

describe('play', () => {
  // With variation off nothing is drawn (the random source fails if asked).
  const fixed = [
    ['mx-red', 'key', false, 1, 1],
    ['mx-red', 'key', true, 7, 1],
    ['mx-red', 'space', false, 5, 1],
    ['mx-red', 'large', true, 10, 1],
    ['cream', 'key', false, 101, 1],
    ['cream', 'space', true, 105, 1.2],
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
    ['cream', 'large', true, [0.7, 0.25], 106, 1.2 * 0.98], // its one variant takes a draw too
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
      await audio.prepare('crisp');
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

  test('before init nothing plays but the context starts; an unready sound plays nothing', async () => {
    const result = await inPage(async ({ KeyboardAudio }, { recordingContext, untilState }) => {
      const live = recordingContext();
      const audio = new KeyboardAudio({ createContext: live.createContext });
      const beforeInit = audio.play('cream', 50);
      const created = audio.context !== null;
      await untilState(audio.context, 'running');
      const unready = [audio.play('mx-red', 50), audio.play('cream', 50)];
      return { beforeInit, created, unready, players: live.made.sources.length };
    });
    assert.deepEqual(result, { beforeInit: false, created: true, unready: [false, false], players: 0 });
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
      await audio.prepare('crisp');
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
