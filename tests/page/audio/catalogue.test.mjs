// The sound catalogue as the page loads it: identifiers, display entries and
// the profile table's shape.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { pageHarness } from '../harness.mjs';
import { ORIGINAL_IDS, SWITCH_IDS } from '../sound-ids.mjs';

const harness = pageHarness();
let catalogue;

before(async () => {
  const page = await harness.open();
  catalogue = await page.evaluate(async () => {
    const audio = await import('/audio.js');
    const frozen = (value) =>
      Object.isFrozen(value) && Object.values(value).every((member) => typeof member !== 'object' || frozen(member));
    return {
      ids: audio.SOUND_IDS,
      sounds: audio.SOUNDS,
      switches: audio.SWITCHES,
      originals: audio.ORIGINALS,
      profiles: audio.PROFILES,
      isSwitch: Object.fromEntries(
        [...audio.SOUND_IDS, 'toString', 'constructor', ''].map((id) => [id, audio.profileOf(id) !== undefined]),
      ),
      kinds: audio.KINDS,
      variants: audio.VARIANTS,
      rate: audio.RENDER_RATE,
      types: audio.SWITCH_TYPES,
      allFrozen: [audio.SOUNDS, audio.SWITCHES, audio.ORIGINALS, audio.PROFILES, audio.KINDS, audio.VARIANTS].every(
        frozen,
      ),
    };
  });
});

describe('catalogue', () => {
  test('lists the twenty-four sounds, originals first, in catalogue order', () => {
    assert.deepEqual(catalogue.ids, [...ORIGINAL_IDS, ...SWITCH_IDS]);
    assert.deepEqual(Object.keys(catalogue.sounds), catalogue.ids);
    assert.deepEqual(
      catalogue.switches.map((row) => row.id),
      SWITCH_IDS,
    );
    assert.deepEqual(Object.keys(catalogue.profiles), SWITCH_IDS);
  });

  test('a sound is a switch exactly when it has a profile; prototype names are not sounds', () => {
    for (const id of ORIGINAL_IDS) assert.equal(catalogue.isSwitch[id], false, id);
    for (const id of SWITCH_IDS) assert.equal(catalogue.isSwitch[id], true, id);
    for (const id of ['toString', 'constructor', '']) assert.equal(catalogue.isSwitch[id], false, id);
  });

  test('crossed names stay apart: creamy is Butter, cream is Creamy keys, bamboo is Blush, wood is Bamboo', () => {
    const names = Object.fromEntries(Object.entries(catalogue.sounds).map(([id, entry]) => [id, entry.name]));
    assert.equal(names.creamy, 'Butter');
    assert.equal(names.cream, 'Creamy keys');
    assert.equal(names.bamboo, 'Blush');
    assert.equal(names.wood, 'Bamboo');
  });

  test('switch entries: type as tag, stem as colour, first "bottom-out" shown as "finish"', () => {
    for (const row of catalogue.switches) {
      const entry = catalogue.sounds[row.id];
      assert.equal(entry.name, row.name);
      assert.equal(entry.tag, row.type);
      assert.equal(entry.stem, row.stem);
      assert.equal(entry.color, row.stem);
      const expected =
        {
          'mx-brown': 'A restrained tap with a rounded finish.',
          bronze: 'A sharp bump up top and a deep, hollow finish.',
        }[row.id] ?? row.feel;
      assert.equal(entry.description, expected, row.id);
    }
    assert.equal(
      catalogue.switches.find((row) => row.id === 'bronze').feel,
      'A sharp bump up top and a deep, hollow bottom-out.',
    );
  });

  test('original entries are their rows unchanged and carry no stem', () => {
    for (const { id, ...row } of catalogue.originals) {
      assert.deepEqual(catalogue.sounds[id], row);
      assert.equal('stem' in catalogue.sounds[id], false);
    }
    assert.deepEqual(catalogue.sounds.typewriter, {
      name: 'The typewriter',
      tag: 'Classic mechanical',
      description: 'A snappy mechanical sound with a metallic finish.',
      color: '#b2a2be',
    });
  });

  test('every switch type is one of the five filter types, each used', () => {
    assert.deepEqual(catalogue.types, ['Linear', 'Tactile', 'Clicky', 'Touch', 'Low profile']);
    assert.deepEqual(new Set(catalogue.switches.map((row) => row.type)), new Set(catalogue.types));
  });

  test('kinds, variants and render rate', () => {
    assert.deepEqual(catalogue.kinds, {
      key: { freq: 1, decay: 1, gain: 1 },
      space: { freq: 0.72, decay: 1.6, gain: 1.1 },
      large: { freq: 0.85, decay: 1.3, gain: 1.1 },
    });
    assert.deepEqual(Object.keys(catalogue.kinds), ['key', 'space', 'large']);
    assert.deepEqual(catalogue.variants, { down: { key: 4, space: 1, large: 1 }, up: { key: 2, space: 1, large: 1 } });
    assert.equal(catalogue.rate, 44100);
  });

  test('the tables cannot be changed by a consumer', () => {
    assert.equal(catalogue.allFrozen, true);
  });
});

describe('profiles', () => {
  test('click and ring groups exist on exactly the listed switches', () => {
    const withGroup = (group) => SWITCH_IDS.filter((id) => group in catalogue.profiles[id]);
    assert.deepEqual(withGroup('click'), ['mx-blue', 'clicky', 'sage', 'spring']);
    assert.deepEqual(withGroup('ring'), ['bamboo', 'bronze', 'ink', 'sage', 'wood', 'spring']);
  });

  // Whole records for switches that use every group, so a misplaced column shows.
  const cases = [
    [
      'spring',
      {
        tick: { freq: 3800, q: 2.5, decay: 0.003, gain: 0.85 },
        body: { freq: 210, drop: 0.8, decay: 0.027, gain: 0.55, wave: 'triangle', noise: 0.6, noiseFreq: 2200 },
        bottom: { delay: 0.004, freq: 2700, gain: 0.7 },
        up: 0.6,
        loudness: 0.75,
        click: { freq: 5400, gain: 0.9, release: 0.8 },
        ring: { partials: [1850, 3700], decay: 0.045, gain: 0.22 },
      },
    ],
    [
      'sage',
      {
        tick: { freq: 2800, q: 3, decay: 0.004, gain: 0.7 },
        body: { freq: 300, drop: 0.7, decay: 0.025, gain: 0.4, wave: 'sine', noise: 0.5, noiseFreq: 2600 },
        bottom: { delay: 0.003, freq: 2200, gain: 0.5 },
        up: 0.45,
        loudness: 0.7,
        click: { freq: 2900, gain: 0.8, release: 0.4 },
        ring: { partials: [3300, 6600], decay: 0.02, gain: 0.12 },
      },
    ],
    [
      'glass',
      {
        tick: { freq: 2300, q: 1.3, decay: 0.0035, gain: 0.9 },
        body: { freq: 1050, drop: 0.88, decay: 0.009, gain: 0.5, wave: 'sine', noise: 0.18, noiseFreq: 3200 },
        bottom: { delay: 0.001, freq: 3400, gain: 0.3 },
        up: 0.06,
        loudness: 0.6,
      },
    ],
  ];
  for (const [id, expected] of cases) {
    test(`${id} profile`, () => assert.deepEqual(catalogue.profiles[id], expected));
  }

  test('every gain and frequency is positive and every wave is sine or triangle', () => {
    for (const [id, p] of Object.entries(catalogue.profiles)) {
      const numbers = [
        p.tick.freq,
        p.tick.q,
        p.tick.decay,
        p.tick.gain,
        p.body.freq,
        p.body.drop,
        p.body.decay,
        p.body.gain,
        p.body.noise,
        p.body.noiseFreq,
        p.bottom.delay,
        p.bottom.freq,
        p.bottom.gain,
        p.up,
        p.loudness,
      ];
      for (const value of numbers) assert.ok(Number.isFinite(value) && value > 0, `${id}: ${value}`);
      assert.ok(['sine', 'triangle'].includes(p.body.wave), id);
    }
  });
});
