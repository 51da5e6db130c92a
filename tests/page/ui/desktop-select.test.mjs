// The studio inside the desktop program, with a scripted stand-in for the
// bridge: choosing sounds while others prepare, and settings from the
// native half.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { banner, callsOf, openStudio, settle, studioHarness, text, waitAllPrepared, waitReady } from './support.mjs';

const harness = studioHarness();

describe('selection', () => {
  test("B chosen while A prepares: only B's outcome counts", async () => {
    const page = await openStudio(harness, { bridge: { holdBanks: ['mx-red', 'mx-blue', 'thock'] } });
    await page.waitForFunction(() => document.querySelectorAll('.sound-card.loading').length === 3, null, {
      timeout: 90000,
    });
    const note = () => text(page, 'preview-note');

    await page.click('.sound-card[data-sound="mx-red"]');
    await page.click('.sound-card[data-sound="mx-blue"]');
    await page.click('.sound-card[data-sound="thock"]');
    assert.equal(await text(page, 'current-name'), 'Amber');
    assert.equal(await note(), 'Preparing sound\u2026');

    // A finishes late and well: the page is still not ready.
    await page.evaluate(() => window.bridgeStub.release('mx-red'));
    await settle(page);
    assert.equal(await note(), 'Preparing sound\u2026');
    assert.equal(await page.locator('#preview').isDisabled(), true);

    // B fails late: nobody is told.
    await page.evaluate(() => window.bridgeStub.release('mx-blue', 'Invalid part.'));
    await settle(page);
    assert.equal(await banner(page), null);
    assert.equal(await note(), 'Preparing sound\u2026');

    // The newest selection decides.
    await page.evaluate(() => window.bridgeStub.release('thock'));
    await waitReady(page);
    assert.equal(await page.locator('#preview').isEnabled(), true);
    assert.equal(await banner(page), null);
    assert.deepEqual(
      (await callsOf(page, 'update')).map(([patch]) => patch),
      [{ sound: 'mx-red' }, { sound: 'mx-blue' }, { sound: 'thock' }],
    );
    assert.equal(
      await page.locator('.sound-card[data-sound="mx-blue"]').evaluate((card) => card.classList.contains('loading')),
      true,
    );
  });

  test('a settings event changing only the volume prepares nothing; one changing the sound does', async () => {
    const page = await openStudio(harness, { bridge: {} });
    await waitAllPrepared(page);
    await page.evaluate(() => {
      window.notes = [];
      const note = document.getElementById('preview-note');
      new MutationObserver(() => window.notes.push(note.textContent)).observe(note, {
        childList: true,
        characterData: true,
        subtree: true,
      });
    });
    const record = { enabled: true, volume: 80, sound: 'cream', variation: true, release: true, startup: false };
    await page.evaluate((settings) => window.bridgeStub.emit('settings', settings), record);
    await settle(page);
    assert.equal(await text(page, 'volume-value'), '80%');
    assert.equal(await page.inputValue('#volume'), '80');
    // Rendering rewrites the note with the same text; preparing would change it.
    assert.deepEqual(
      (await page.evaluate(() => window.notes)).filter((note) => note !== 'Ready to play'),
      [],
    );

    await page.evaluate((settings) => window.bridgeStub.emit('settings', settings), {
      ...record,
      sound: 'ink',
      enabled: false,
    });
    await waitReady(page);
    assert.equal(await text(page, 'current-name'), 'Ink');
    assert.equal(await text(page, 'enabled-label'), 'Paused');
    assert.equal(await page.getAttribute('#enabled', 'aria-checked'), 'false');
    assert.ok((await page.evaluate(() => window.notes)).includes('Preparing sound\u2026'));
  });
});
