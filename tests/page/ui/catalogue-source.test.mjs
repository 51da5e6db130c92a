// The studio's lists come from the catalogue the program serves (its module
// made from resources/catalogue.json): served with a renamed switch, a new
// type and a feel text naming "bottom-out" twice, the page shows exactly that.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { ROOT, defaultPageFiles } from '../harness.mjs';
import { openStudio, studioHarness, text, waitReady } from './support.mjs';

const catalogue = JSON.parse(readFileSync(path.join(ROOT, 'resources', 'catalogue.json'), 'utf8'));
const red = catalogue.switches.find((row) => row.id === 'mx-red');
red.name = 'Scarlet';
red.feel = 'A bottom-out, then another bottom-out.';
catalogue.switchTypes.splice(1, 0, 'Silent');
catalogue.switches.find((row) => row.id === 'mist').type = 'Silent';
catalogue.originals.find((row) => row.id === 'bubble').name = 'Soap bubble';

const harness = studioHarness({
  files: {
    ...defaultPageFiles(),
    '/catalogue-data.js': {
      type: 'text/javascript; charset=utf-8',
      body: () => `export default ${JSON.stringify(catalogue)};\n`,
    },
  },
});

describe('lists from the served catalogue', () => {
  test('cards, descriptions and the type filter follow the file', async () => {
    const page = await openStudio(harness, { storage: { 'plinkmoor-preview': JSON.stringify({ sound: 'mx-red' }) } });
    await waitReady(page);
    assert.equal(await text(page, 'current-name'), 'Scarlet');
    // Only the first "bottom-out" reads "finish".
    assert.equal(await text(page, 'current-description'), 'A finish, then another bottom-out.');
    assert.equal(await page.textContent('.sound-card[data-sound="mx-red"] .card-name'), 'Scarlet');
    assert.equal(await page.textContent('.sound-card[data-sound="bubble"] .card-name'), 'Soap bubble');
    assert.deepEqual(
      await page.evaluate(() => [...document.querySelectorAll('#switch-type option')].map((option) => option.value)),
      ['all', 'Linear', 'Silent', 'Tactile', 'Clicky', 'Touch', 'Low profile'],
    );
    await page.selectOption('#switch-type', 'Silent');
    assert.deepEqual(
      await page.evaluate(() =>
        [...document.querySelectorAll('#switch-grid .sound-card')]
          .filter((card) => card.offsetParent !== null)
          .map((card) => card.dataset.sound),
      ),
      ['mist'],
    );
    assert.equal(await page.textContent('.sound-card[data-sound="mist"] .card-chip'), 'Silent');
  });
});
