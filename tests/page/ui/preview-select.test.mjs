// The browser preview, choosing sounds while they still render: only the
// newest choice decides when the page is ready or reports a failure.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { banner, openStudio, settle, studioHarness, text, waitReady } from './support.mjs';

const harness = studioHarness();
const HELD = 'tests/page/fixtures/held-render.js';

describe('selection while sounds render', () => {
  test("C chosen while A and B render: B's failure is not told, C's outcome counts", async () => {
    const page = await openStudio(harness, { initScripts: [HELD] });
    const note = () => text(page, 'preview-note');
    await page.click('.sound-card[data-sound="mx-red"]');
    await page.click('.sound-card[data-sound="mx-blue"]');
    await page.click('.sound-card[data-sound="thock"]');
    assert.equal(await text(page, 'current-name'), 'Amber');
    assert.equal(await note(), 'Preparing sound\u2026');
    assert.equal(await page.locator('#preview').isDisabled(), true);

    await page.evaluate(() => {
      window.failingRenders.add('mx-blue');
      window.releaseRenders();
    });
    await waitReady(page);
    await settle(page);
    assert.equal(await banner(page), null);
    assert.equal(await page.locator('#preview').isEnabled(), true);
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('plinkmoor-preview'))).sound, 'thock');
    assert.equal(
      await page.locator('.sound-card[data-sound="mx-blue"]').evaluate((card) => card.classList.contains('loading')),
      true,
    );
  });

  test("the newest choice's failure is told, and choosing it again retries", async () => {
    const page = await openStudio(harness, { initScripts: [HELD] });
    await page.click('.sound-card[data-sound="mx-red"]');
    await page.click('.sound-card[data-sound="pop"]');
    await page.evaluate(() => {
      window.failingRenders.add('pop');
      window.releaseRenders();
    });
    await page.waitForFunction(() => document.getElementById('error').textContent !== '');
    assert.equal(await banner(page), 'Could not prepare this sound. Check your audio device and try again.');
    assert.equal(await text(page, 'preview-note'), 'Preparing sound\u2026');

    await page.evaluate(() => window.failingRenders.delete('pop'));
    await page.click('.sound-card[data-sound="ink"]');
    await waitReady(page);
    await page.click('.sound-card[data-sound="pop"]');
    await waitReady(page);
    assert.equal(await text(page, 'current-name'), 'Teal');
  });
});
