// The studio inside the desktop program, with a scripted stand-in for the
// bridge: settings from the native half, which renders every sound itself.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { callsOf, openStudio, settle, studioHarness, text, waitAllPrepared } from './support.mjs';

const harness = studioHarness();

describe('selection', () => {
  test('a settings event changing the volume or the sound redraws, and the new sound is ready at once', async () => {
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
    // Drawing rewrites the note with the same text; preparing would change it.
    assert.deepEqual(
      (await page.evaluate(() => window.notes)).filter((note) => note !== 'Ready to play'),
      [],
    );

    await page.evaluate((settings) => window.bridgeStub.emit('settings', settings), {
      ...record,
      sound: 'ink',
      enabled: false,
    });
    await settle(page);
    assert.equal(await text(page, 'current-name'), 'Ink');
    assert.equal(await text(page, 'enabled-label'), 'Paused');
    assert.equal(await page.getAttribute('#enabled', 'aria-checked'), 'false');
    assert.equal(await text(page, 'preview-note'), 'Ready to play');
    assert.deepEqual(
      (await page.evaluate(() => window.notes)).filter((note) => note !== 'Ready to play'),
      [],
    );
    assert.deepEqual(await callsOf(page, 'setBank'), []);
  });
});
