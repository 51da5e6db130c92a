// The studio inside the desktop program, with a scripted stand-in for the
// bridge: start-up, where the native half renders every sound and the page
// prepares, uploads and plays nothing itself.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { callsOf, openStudio, plays, settle, studioHarness, text, waitAllPrepared, waitReady } from './support.mjs';

const harness = studioHarness();
const WATCH = 'tests/page/fixtures/audio-watch.js';

describe('start-up', () => {
  test('subscribes before reading the state; the selected sound is ready at once and nothing is rendered or uploaded', async () => {
    const requests = [];
    const page = await openStudio(harness, { bridge: {}, initScripts: [WATCH] });
    page.on('request', (request) => requests.push(new URL(request.url()).pathname));
    await waitReady(page);
    await waitAllPrepared(page);
    const calls = await page.evaluate(() => window.bridgeStub.calls.map((call) => call.method));
    assert.deepEqual(calls, [
      'on:keystroke',
      'on:settings',
      'on:app-error',
      'on:notice',
      'on:user-sounds',
      'on:packs',
      'on:pack-import-progress',
      'on:quiet',
      'on:audio-output',
      'getState',
    ]);
    // Ready with the state: no render, no upload, no wait in between.
    assert.equal(
      await page.evaluate(() => document.querySelectorAll('.sound-card.loading').length),
      0,
      'every card ready',
    );
    await settle(page);
    assert.deepEqual(await page.evaluate(() => window.audioWatch), { wasm: 0, live: 0, offline: 0 });
    assert.deepEqual(await callsOf(page, 'setBank'), []);
    assert.deepEqual(await callsOf(page, 'idle'), []);
    assert.equal(requests.includes('/synth.wasm'), false);
    assert.equal(await text(page, 'listener-status'), 'Listening across your apps');
    assert.equal(await text(page, 'preview-note'), 'Ready to play');
    assert.equal(await page.locator('#error').isHidden(), true);
  });

  test('takes the native settings; selecting another sound is ready at once and uploads nothing', async () => {
    const page = await openStudio(harness, {
      bridge: { settings: { sound: 'glass', volume: 20, release: false, enabled: false } },
      initScripts: [WATCH],
    });
    await waitReady(page);
    assert.equal(await text(page, 'current-name'), 'Glass');
    assert.equal(await text(page, 'volume-value'), '20%');
    assert.equal(await page.isChecked('#release'), false);
    assert.equal(await text(page, 'enabled-label'), 'Paused');
    assert.equal(await text(page, 'listener-status'), 'Sounds paused');

    await page.click('.sound-card[data-sound="mx-red"]');
    assert.equal(await text(page, 'preview-note'), 'Ready to play');
    await settle(page);
    assert.equal(await text(page, 'current-name'), 'Red');
    assert.deepEqual(await callsOf(page, 'update'), [[{ sound: 'mx-red' }]]);
    assert.deepEqual(await callsOf(page, 'setBank'), []);
    assert.deepEqual(await page.evaluate(() => window.audioWatch), { wasm: 0, live: 0, offline: 0 });
    // The card pressed plays natively, released too only with release sounds on (off here).
    assert.deepEqual(await plays(page), [['mx-red', 'key', false]]);
  });
});
