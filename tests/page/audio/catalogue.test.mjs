// The sound catalogue as the page loads it from resources/catalogue.json:
// identifiers, display entries, and no second copy of the data in ui/.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import { ROOT, pageHarness } from '../harness.mjs';
import { ORIGINAL_IDS, SWITCH_IDS } from '../sound-ids.mjs';

const FILE = JSON.parse(readFileSync(path.join(ROOT, 'resources', 'catalogue.json'), 'utf8'));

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
      kinds: audio.KINDS,
      variants: audio.VARIANTS,
      rate: audio.RENDER_RATE,
      types: audio.SWITCH_TYPES,
      allFrozen: [audio.SOUNDS, audio.SWITCHES, audio.ORIGINALS, audio.SWITCH_TYPES, audio.KINDS, audio.VARIANTS].every(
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
  });

  test("rows are the file's display fields, without the synthesis numbers", () => {
    assert.deepEqual(
      catalogue.originals,
      FILE.originals.map(({ id, name, tag, description, color }) => ({ id, name, tag, description, color })),
    );
    assert.deepEqual(
      catalogue.switches,
      FILE.switches.map(({ id, name, type, feel, stem }) => ({ id, name, type, feel, stem })),
    );
    for (const entry of Object.values(catalogue.sounds)) {
      assert.equal('profile' in entry || 'formula' in entry, false, entry.name);
    }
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

describe('one catalogue', () => {
  // Every text a row of the file holds, and the profile numbers as the page's old table spelled them.
  const rowTexts = [...FILE.originals, ...FILE.switches].flatMap((row) =>
    [row.name, row.tag, row.description, row.feel].filter((text) => typeof text === 'string' && text.length > 12),
  );
  const uiFiles = (folder) =>
    readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
      const full = path.join(folder, entry.name);
      if (entry.isDirectory()) return uiFiles(full);
      return /\.(js|html|json)$/.test(entry.name) ? [full] : [];
    });

  test('no file under ui/ holds the catalogue or a profile', () => {
    for (const file of uiFiles(path.join(ROOT, 'ui'))) {
      const text = readFileSync(file, 'utf8');
      const name = path.relative(ROOT, file);
      for (const row of rowTexts) assert.equal(text.includes(row), false, `${name} holds "${row}"`);
      assert.doesNotMatch(text, /tick: \[|noiseFreq|loudness/, `${name} holds synthesis numbers`);
    }
  });

  test('no synthesis remains in ui/: no audio graph renders offline, no formula computes samples', () => {
    for (const file of uiFiles(path.join(ROOT, 'ui'))) {
      const text = readFileSync(file, 'utf8');
      const name = path.relative(ROOT, file);
      assert.doesNotMatch(
        text,
        /OfflineAudioContext|createOscillator|createBiquadFilter|Math\.sin|Math\.exp/,
        `${name} synthesizes`,
      );
    }
  });
});
