// The preview button and the volume slider in a browser preview.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { openStudio, studioHarness, text, waitReady } from './support.mjs';

const harness = studioHarness();
let shared;

before(async () => {
  shared = await openStudio(harness);
  await waitReady(shared);
});

describe('preview and volume', () => {
  test('the preview lights P, L, I, N, K, Space and Enter in order, then the button returns', async () => {
    const page = shared;
    await page.evaluate(() => {
      window.lit = [];
      new MutationObserver((changes) => {
        for (const change of changes) {
          if (change.target.classList.contains('pressed')) window.lit.push(change.target.dataset.code);
        }
      }).observe(document.getElementById('keyboard'), { attributes: true, attributeFilter: ['class'], subtree: true });
    });
    await page.click('#preview');
    assert.equal(await page.getAttribute('#preview', 'aria-busy'), 'true');
    assert.equal(await page.locator('#preview').isDisabled(), true);
    await page.waitForFunction(() => !document.getElementById('preview').hasAttribute('aria-busy'), null, {
      timeout: 5000,
    });
    assert.deepEqual(await page.evaluate(() => window.lit), ['KeyP', 'KeyL', 'KeyI', 'KeyN', 'KeyK', 'Space', 'Enter']);
    assert.equal(await page.locator('#preview').isEnabled(), true);
    assert.equal(await page.locator('.key.pressed').count(), 0);
    assert.equal(await text(page, 'last-key'), 'Ready');
  });

  test('the slider updates the readout while moving and saves once, on release', async () => {
    const page = await openStudio(harness, {
      initScripts: [
        {
          content: `window.previewWrites = [];
          const write = Storage.prototype.setItem;
          Storage.prototype.setItem = function (key, value) {
            if (key === 'plinkmoor-preview') window.previewWrites.push(JSON.parse(value).volume);
            return write.call(this, key, value);
          };`,
        },
      ],
    });
    await waitReady(page);
    const box = await page.locator('#volume').boundingBox();
    const at = (fraction) => box.x + 12 + (box.width - 24) * fraction;
    const y = box.y + box.height / 2;
    await page.mouse.move(at(0.45), y);
    await page.mouse.down();
    const readouts = [];
    for (const fraction of [0.55, 0.65, 0.8]) {
      await page.mouse.move(at(fraction), y, { steps: 3 });
      readouts.push(await text(page, 'volume-value'));
    }
    assert.deepEqual(await page.evaluate(() => window.previewWrites), []);
    await page.mouse.up();
    const final = Number(await page.inputValue('#volume'));
    assert.ok(final >= 75, `slider at ${final}`);
    assert.equal(new Set(readouts).size, 3, readouts.join(' '));
    assert.equal(readouts.at(-1), `${final}%`);
    assert.deepEqual(await page.evaluate(() => window.previewWrites), [final]);
  });
});
