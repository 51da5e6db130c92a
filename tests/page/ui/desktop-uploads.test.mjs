// The studio inside the desktop program, with a scripted stand-in for the
// bridge: start-up, bank uploads and the selection of sounds.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  SOUND_IDS,
  SWITCH_IDS,
  banner,
  callsOf,
  openStudio,
  plays,
  settle,
  studioHarness,
  text,
  waitAllPrepared,
  waitReady,
} from './support.mjs';

const harness = studioHarness();

describe('uploads', () => {
  test('subscribes before reading the state and uploads every bank once with its layout', async () => {
    const page = await openStudio(harness, { bridge: {}, realAudio: true });
    await waitAllPrepared(page);
    const calls = await page.evaluate(() => window.bridgeStub.calls.map((call) => call.method));
    assert.deepEqual(calls.slice(0, 7), [
      'on:keystroke',
      'on:settings',
      'on:app-error',
      'on:notice',
      'on:quiet',
      'on:audio-output',
      'getState',
    ]);
    assert.equal(calls.includes('audioStats'), false);

    const banks = (await callsOf(page, 'setBank')).map(([bank]) => bank);
    assert.equal(banks[0].sound, 'cream');
    assert.deepEqual(banks.map((bank) => bank.sound).sort(), [...SOUND_IDS].sort());
    // Originals come at native playback's rate, which the stand-in's state gives as 48000.
    const outputRate = 48000;
    for (const bank of banks) {
      const isSwitch = SWITCH_IDS.includes(bank.sound);
      assert.equal(bank.sampleType, '[object Float32Array]');
      assert.equal(bank.rate, isSwitch ? 44100 : outputRate, bank.sound);
      assert.equal(bank.upPitch, isSwitch ? 1 : 1.2, bank.sound);
      assert.equal(bank.parts.length, isSwitch ? 10 : 6, bank.sound);
      assert.equal(
        bank.parts.reduce((sum, [, , length]) => sum + length, 0),
        bank.samples,
        bank.sound,
      );
      assert.ok(
        bank.parts.every(([, , length]) => length > 0),
        bank.sound,
      );
    }
    const redParts = banks.find((bank) => bank.sound === 'mx-red').parts.map(([up, kind]) => `${up}:${kind}`);
    assert.deepEqual(redParts, [
      'false:key',
      'false:key',
      'false:key',
      'false:key',
      'false:space',
      'false:large',
      'true:key',
      'true:key',
      'true:space',
      'true:large',
    ]);

    assert.equal(await text(page, 'listener-status'), 'Listening across your apps');
    assert.equal(await text(page, 'preview-note'), 'Ready to play');
    assert.equal(await page.locator('#error').isHidden(), true);
  });

  test('takes the native settings; selecting a sound already uploaded sends nothing again', async () => {
    const page = await openStudio(harness, {
      bridge: { settings: { sound: 'glass', volume: 20, release: false, enabled: false } },
    });
    await waitReady(page);
    assert.equal(await text(page, 'current-name'), 'Glass');
    assert.equal(await text(page, 'volume-value'), '20%');
    assert.equal(await page.isChecked('#release'), false);
    assert.equal(await text(page, 'enabled-label'), 'Paused');
    assert.equal(await text(page, 'listener-status'), 'Sounds paused');

    await waitAllPrepared(page);
    await page.evaluate(() => window.bridgeStub.fail('setBank', 'Invalid part.'));
    await page.evaluate(() => window.bridgeStub.calls.splice(0));
    // Everything is uploaded already: selecting needs no new upload.
    await page.click('.sound-card[data-sound="mx-red"]');
    await waitReady(page);
    assert.deepEqual(await callsOf(page, 'setBank'), []);
  });

  test('a failed upload of the selected sound shows its message, leaves its card loading and is retried', async () => {
    const page = await openStudio(harness, { bridge: { fail: { setBank: 'Invalid part.' } } });
    await page.waitForFunction(() => document.getElementById('error').textContent !== '');
    assert.equal(await banner(page), 'Could not prepare this sound. Check your audio device and try again.');
    assert.equal(await text(page, 'preview-note'), 'Preparing sound\u2026');
    assert.equal(await page.locator('#preview').isDisabled(), true);
    // Every sound has tried its upload once (the selected one twice: its own
    // preparation, then the background pass).
    await page.waitForFunction(
      () => new Set(window.bridgeStub.callsOf('setBank').map(([bank]) => bank.sound)).size === 24,
      null,
      { timeout: 90000 },
    );
    await page.evaluate(() => window.bridgeStub.succeed('setBank'));
    await page.click('.sound-card[data-sound="pop"]');
    await waitReady(page);
    // pop's earlier upload failed in the background; the selection sent it again.
    assert.equal((await callsOf(page, 'setBank')).filter(([bank]) => bank.sound === 'pop').length >= 2, true);
    assert.equal(
      await page.locator('.sound-card[data-sound="crisp"]').evaluate((card) => card.classList.contains('loading')),
      true,
    );
  });

  test('says it is idle once every upload has settled, and not before', async () => {
    const page = await openStudio(harness, { bridge: { holdBanks: ['pop'] } });
    await page.waitForFunction(
      () => new Set(window.bridgeStub.callsOf('setBank').map(([bank]) => bank.sound)).size === 24,
      null,
      { timeout: 90000 },
    );
    await settle(page);
    assert.deepEqual(await callsOf(page, 'idle'), []);
    await page.evaluate(() => window.bridgeStub.release('pop'));
    await page.waitForFunction(() => window.bridgeStub.callsOf('idle').length === 1);
    const methods = await page.evaluate(() => window.bridgeStub.calls.map((call) => call.method));
    assert.equal(methods.at(-1), 'idle');
  });

  test('loaded again, it renders and uploads only the banks native playback lacks', async () => {
    const held = SOUND_IDS.filter((id) => id !== 'bubble' && id !== 'mx-red');
    const page = await openStudio(harness, {
      bridge: { nativeBanks: [...held, 'not-a-sound'], settings: { sound: 'glass' } },
      initScripts: [
        {
          content: `window.liveContexts = 0;
            const Live = window.AudioContext;
            window.AudioContext = class extends Live { constructor(...a) { super(...a); window.liveContexts++; } };
            window.offlineRenders = 0;
            const start = OfflineAudioContext.prototype.startRendering;
            OfflineAudioContext.prototype.startRendering = function () { window.offlineRenders++; return start.call(this); };`,
        },
      ],
    });
    await waitReady(page);
    await waitAllPrepared(page);
    await page.waitForFunction(() => window.bridgeStub.callsOf('idle').length === 1);
    assert.deepEqual((await callsOf(page, 'setBank')).map(([bank]) => bank.sound).sort(), ['bubble', 'mx-red']);
    // mx-red's bank only; bubble is an original, computed at native playback's rate with no live context.
    assert.equal(await page.evaluate(() => window.offlineRenders), 1);
    assert.equal(await page.evaluate(() => window.liveContexts), 0);
    assert.equal(await text(page, 'current-name'), 'Glass');
    assert.equal(await page.locator('.sound-card[data-sound="glass"]').getAttribute('aria-checked'), 'true');

    // Native playback lost its output: the page renders the held sound for its own player.
    await page.evaluate(() => window.bridgeStub.answerPlay(false));
    await page.click('.sound-card[data-sound="glass"]');
    await page.waitForFunction(() => window.offlineRenders === 2);
  });

  test('without native audio nothing is uploaded and the page plays through its own player', async () => {
    const page = await openStudio(harness, { bridge: { nativeAudio: false } });
    await waitAllPrepared(page);
    await page.evaluate(() =>
      window.bridgeStub.emit('keystroke', { kind: 'key', code: 'KeyQ', up: false, native: false }),
    );
    await page.click('.sound-card[data-sound="mx-red"]');
    await settle(page);
    assert.deepEqual(await callsOf(page, 'setBank'), []);
    assert.deepEqual(await plays(page), []);
  });
});
