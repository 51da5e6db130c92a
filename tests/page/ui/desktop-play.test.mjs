// The studio inside the desktop program, with a scripted stand-in for the
// bridge: what plays, through which path, for keystroke events, local keys,
// cards and the preview.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  callsOf,
  openStudio,
  plays,
  resetDesktop,
  settle,
  sharedDesktop,
  studioHarness,
  text,
  waitAllPrepared,
} from './support.mjs';

const harness = studioHarness();
// One page with the bridge stand-in serves every test, reset in between.
const sharedPage = sharedDesktop(harness);

describe('playing', () => {
  test('keystroke events only light keys: the native half sounds them, and one it found no output for stays silent', async () => {
    const page = sharedPage();
    await page.evaluate(() => {
      const { emit } = window.bridgeStub;
      emit('keystroke', { kind: 'key', code: 'KeyQ', up: false, outcome: 'no_output' });
      emit('keystroke', { kind: 'space', code: 'Space', up: false, outcome: 'played' });
    });
    assert.deepEqual(
      await page.evaluate(() => [...document.querySelectorAll('.key.pressed')].map((key) => key.dataset.code)),
      ['KeyQ', 'Space'],
    );
    assert.equal(await text(page, 'last-key'), 'Q + Space');
    await page.evaluate(() => {
      const { emit } = window.bridgeStub;
      emit('keystroke', { kind: 'key', code: 'KeyQ', up: true, outcome: 'no_output' });
      emit('keystroke', { kind: 'space', code: 'Space', up: true, outcome: 'played' });
      emit('keystroke', { kind: 'large', code: 'NumpadEnter', up: false, outcome: 'no_output' });
    });
    await settle(page);
    assert.deepEqual(await plays(page), []);
    assert.equal(await text(page, 'last-key'), 'NumpadEnter');
  });

  test('a key a setting declined leaves the board still; its release still lets go of a lit key', async () => {
    const page = sharedPage();
    const lit = () =>
      page.evaluate(() => [...document.querySelectorAll('.key.pressed')].map((key) => key.dataset.code));
    // Sounds off or quiet: presses and releases alike are declined.
    await page.evaluate(() => {
      const { emit } = window.bridgeStub;
      emit('keystroke', { kind: 'key', code: 'KeyZ', up: false, outcome: 'declined' });
      emit('keystroke', { kind: 'space', code: 'Space', up: false, outcome: 'declined' });
    });
    assert.deepEqual(await lit(), []);
    assert.equal(await text(page, 'last-key'), 'Ready');
    await page.evaluate(() => {
      const { emit } = window.bridgeStub;
      emit('keystroke', { kind: 'key', code: 'KeyZ', up: true, outcome: 'declined' });
      emit('keystroke', { kind: 'space', code: 'Space', up: true, outcome: 'declined' });
    });
    assert.deepEqual(await lit(), []);
    assert.equal(await text(page, 'last-key'), 'Ready');

    // Release sounds off: the press played, its release was declined.
    await page.evaluate(() =>
      window.bridgeStub.emit('keystroke', { kind: 'key', code: 'KeyX', up: false, outcome: 'played' }),
    );
    assert.deepEqual(await lit(), ['KeyX']);
    await page.evaluate(() =>
      window.bridgeStub.emit('keystroke', { kind: 'key', code: 'KeyX', up: true, outcome: 'declined' }),
    );
    assert.deepEqual(await lit(), []);
    assert.equal(await text(page, 'last-key'), 'Ready');
    await settle(page);
    assert.deepEqual(await plays(page), []);
  });

  test('while the native output is lost nothing plays, on either path; sounds return with the output', async () => {
    const page = sharedPage();
    const own = await page.evaluate(async () => {
      const { audio } = await import('/page-state.js');
      const asked = [];
      const play = audio.play;
      const init = audio.init;
      audio.play = (...args) => asked.push(['play', ...args]);
      audio.init = async () => asked.push(['init']);
      try {
        window.bridgeStub.emit('audio-output', { available: false });
        window.bridgeStub.emit('keystroke', { kind: 'key', code: 'KeyW', up: false, outcome: 'no_output' });
        document.getElementById('typing').focus();
        for (const type of ['keydown', 'keyup']) {
          document.activeElement.dispatchEvent(new KeyboardEvent(type, { code: 'KeyW', key: 'w', bubbles: true }));
        }
        const card = document.querySelector('.sound-card[data-sound="pop"]');
        card.dispatchEvent(new PointerEvent('pointerdown', { button: 0, pointerType: 'mouse', bubbles: true }));
        card.dispatchEvent(new PointerEvent('pointerup', { button: 0, pointerType: 'mouse', bubbles: true }));
        await new Promise((resolve) => setTimeout(resolve, 50));
      } finally {
        audio.play = play;
        audio.init = init;
      }
      return asked;
    });
    assert.deepEqual(own, []);
    assert.deepEqual(await plays(page), []);
    assert.equal(await text(page, 'listener-status'), 'No audio output');

    await page.evaluate(() => window.bridgeStub.emit('audio-output', { available: true }));
    await page.click('#typing');
    await page.keyboard.press('KeyW');
    await settle(page);
    assert.deepEqual(await plays(page), [
      ['cream', 'key', false, 'KeyW'],
      ['cream', 'key', true, 'KeyW'],
    ]);
    assert.equal(await text(page, 'listener-status'), 'Listening across your apps');
    await page.fill('#typing', '');
  });

  test('keys typed into the page play once per press; a release plays only with release sounds on', async () => {
    const page = sharedPage();
    await page.click('#typing');
    await page.keyboard.down('KeyH');
    await page.keyboard.down('KeyH'); // an automatic repeat
    await page.keyboard.down('KeyH');
    await page.keyboard.up('KeyH');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Space');
    await settle(page);
    assert.deepEqual(await plays(page), [
      ['cream', 'key', false, 'KeyH'],
      ['cream', 'key', true, 'KeyH'],
      ['cream', 'large', false, 'Backspace'],
      ['cream', 'large', true, 'Backspace'],
      ['cream', 'space', false, 'Space'],
      ['cream', 'space', true, 'Space'],
    ]);
    // Repeats still type (the page never blocks a key); they only stay silent.
    assert.equal(await page.inputValue('#typing'), 'hh ');

    await page.click('[data-view="settings"]');
    await page.click('#release');
    await page.click('[data-view="sounds"]');
    await page.evaluate(() => window.bridgeStub.calls.splice(0));
    await page.click('#typing');
    await page.keyboard.press('KeyJ');
    await settle(page);
    assert.deepEqual(await plays(page), [['cream', 'key', false, 'KeyJ']]);
  });

  test('a release whose press the page never saw plays nothing; leaving the window forgets held keys', async () => {
    const page = sharedPage();
    await page.evaluate(() => document.dispatchEvent(new KeyboardEvent('keyup', { code: 'KeyR', bubbles: true })));
    await page.keyboard.down('KeyT');
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    assert.equal(await text(page, 'last-key'), 'Ready');
    await page.keyboard.up('KeyT');
    await settle(page);
    assert.deepEqual(await plays(page), [['cream', 'key', false, 'KeyT']]);
  });

  test('Space on a focused card: press on key down, release then selection on key up, no typing sound', async () => {
    const page = sharedPage();
    await page.focus('.sound-card[data-sound="bamboo"]');
    await page.keyboard.down('Space');
    await page.keyboard.down('Space'); // repeat: no second press
    await settle(page);
    assert.deepEqual(await plays(page), [['bamboo', 'key', false]]);
    assert.equal(
      await page.locator('.sound-card[data-sound="bamboo"]').evaluate((card) => card.classList.contains('pressing')),
      true,
    );
    assert.deepEqual(await callsOf(page, 'update'), []);
    await page.keyboard.up('Space');
    await settle(page);
    assert.deepEqual(await plays(page), [
      ['bamboo', 'key', false],
      ['bamboo', 'key', true],
    ]);
    assert.deepEqual(await callsOf(page, 'update'), [[{ sound: 'bamboo' }]]);
    assert.equal(await text(page, 'current-name'), 'Blush');
    assert.equal(await page.locator('.key.pressed').count(), 0);

    // Enter works the same way; a click without a pointer plays the press and selects.
    await page.evaluate(() => window.bridgeStub.calls.splice(0));
    await page.focus('.sound-card[data-sound="sage"]');
    await page.keyboard.press('Enter');
    await page.locator('.sound-card[data-sound="rain"]').evaluate((card) => card.click());
    await settle(page);
    assert.deepEqual(await plays(page), [
      ['sage', 'key', false],
      ['sage', 'key', true],
      ['rain', 'key', false],
    ]);
    assert.deepEqual(
      (await callsOf(page, 'update')).map(([patch]) => patch),
      [{ sound: 'sage' }, { sound: 'rain' }],
    );
  });

  test('while paused, cards still sound and typing does not', async () => {
    const page = sharedPage();
    await resetDesktop(page, { enabled: false });
    await page.click('#typing');
    await page.keyboard.press('KeyA');
    await page.evaluate(() =>
      window.bridgeStub.emit('keystroke', { kind: 'key', code: 'KeyB', up: false, outcome: 'declined' }),
    );
    await page.click('.sound-card[data-sound="wood"]');
    await settle(page);
    assert.deepEqual(await plays(page), [
      ['wood', 'key', false],
      ['wood', 'key', true],
    ]);
  });

  test('the preview sounds while paused and its last two keys play space and large', async () => {
    const page = sharedPage();
    await resetDesktop(page, { enabled: false });
    await page.click('#preview');
    await page.waitForFunction(() => !document.getElementById('preview').hasAttribute('aria-busy'), null, {
      timeout: 5000,
    });
    assert.deepEqual(await plays(page), [
      ['cream', 'key', false, 'KeyP'],
      ['cream', 'key', false, 'KeyL'],
      ['cream', 'key', false, 'KeyI'],
      ['cream', 'key', false, 'KeyN'],
      ['cream', 'key', false, 'KeyK'],
      ['cream', 'space', false, 'Space'],
      ['cream', 'large', false, 'Enter'],
    ]);
  });
});

describe('no page audio beside native playback', () => {
  test('no live context, no render and no upload, even while native playback answers false', async () => {
    const page = await openStudio(harness, { bridge: {}, initScripts: ['tests/page/fixtures/audio-watch.js'] });
    await waitAllPrepared(page);
    await page.evaluate(() => {
      window.bridgeStub.answerPlay(false);
      window.bridgeStub.emit('keystroke', { kind: 'key', code: 'KeyE', up: false, outcome: 'no_output' });
    });
    await page.click('.sound-card[data-sound="mx-red"]');
    await page.click('#preview');
    await page.waitForFunction(() => !document.getElementById('preview').hasAttribute('aria-busy'), null, {
      timeout: 5000,
    });
    await settle(page);
    assert.equal((await plays(page)).length, 9, 'the card twice and the preview seven times, all native');
    assert.deepEqual(await page.evaluate(() => window.audioWatch), { wasm: 0, live: 0, offline: 0 });
    assert.deepEqual(await callsOf(page, 'setBank'), []);
    assert.deepEqual(await callsOf(page, 'idle'), []);
  });
});
