// The studio inside the desktop program, with a scripted stand-in for the
// bridge: uploads, selection, keystroke events, saves and every message.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  SOUND_IDS, SWITCH_IDS, callsOf, openStudio, studioHarness, text, waitAllPrepared, waitReady,
} from './support.mjs';

const harness = studioHarness();

const plays = (page) => callsOf(page, 'play');
const banner = async (page) => ((await page.locator('#error').isVisible()) ? text(page, 'error') : null);
const settle = (page) => page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));

describe('start-up and uploads', () => {
  test('subscribes before reading the state and uploads every bank once with its layout', async () => {
    const page = await openStudio(harness, { bridge: {}, realAudio: true });
    await waitAllPrepared(page);
    const calls = await page.evaluate(() => window.bridgeStub.calls.map((call) => call.method));
    assert.deepEqual(calls.slice(0, 4), ['on:keystroke', 'on:settings', 'on:app-error', 'getState']);
    assert.equal(calls.includes('audioStats'), false);

    const banks = (await callsOf(page, 'setBank')).map(([bank]) => bank);
    assert.equal(banks[0].sound, 'cream');
    assert.deepEqual(banks.map((bank) => bank.sound).sort(), [...SOUND_IDS].sort());
    const contextRate = await page.evaluate(() => new AudioContext().sampleRate);
    for (const bank of banks) {
      const isSwitch = SWITCH_IDS.includes(bank.sound);
      assert.equal(bank.sampleType, '[object Float32Array]');
      assert.equal(bank.rate, isSwitch ? 44100 : contextRate, bank.sound);
      assert.equal(bank.upPitch, isSwitch ? 1 : 1.2, bank.sound);
      assert.equal(bank.parts.length, isSwitch ? 10 : 6, bank.sound);
      assert.equal(bank.parts.reduce((sum, [, , length]) => sum + length, 0), bank.samples, bank.sound);
      assert.ok(bank.parts.every(([, , length]) => length > 0), bank.sound);
    }
    const redParts = banks.find((bank) => bank.sound === 'mx-red').parts.map(([up, kind]) => `${up}:${kind}`);
    assert.deepEqual(redParts, ['false:key', 'false:key', 'false:key', 'false:key', 'false:space', 'false:large',
      'true:key', 'true:key', 'true:space', 'true:large']);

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
    await page.waitForFunction(() => window.bridgeStub.callsOf('setBank').length === 24, null, { timeout: 90000 });
    await page.evaluate(() => window.bridgeStub.succeed('setBank'));
    await page.click('.sound-card[data-sound="pop"]');
    await waitReady(page);
    // pop's earlier upload failed in the background; the selection sent it again.
    assert.equal((await callsOf(page, 'setBank')).filter(([bank]) => bank.sound === 'pop').length >= 2, true);
    assert.equal(await page.locator('.sound-card[data-sound="crisp"]').evaluate((card) => card.classList.contains('loading')), true);
  });

  test('without native audio nothing is uploaded and the page plays through its own player', async () => {
    const page = await openStudio(harness, { bridge: { nativeAudio: false } });
    await waitAllPrepared(page);
    await page.evaluate(() => window.bridgeStub.emit('keystroke', { kind: 'key', code: 'KeyQ', up: false, native: false }));
    await page.click('.sound-card[data-sound="mx-red"]');
    await settle(page);
    assert.deepEqual(await callsOf(page, 'setBank'), []);
    assert.deepEqual(await plays(page), []);
  });

  const startCases = [
    { name: 'a listener error shows in the banner and the status', bridge: { hookError: 'Keyboard hook failed: access denied.' },
      expect: { error: 'Keyboard hook failed: access denied.', status: 'Keyboard unavailable' } },
    { name: 'outside the packaged build launch at login is disabled with its text', bridge: { packaged: false },
      expect: { error: null, status: 'Listening across your apps', startupDisabled: true,
        startupText: 'Available in the packaged Windows app.' } },
    { name: 'the packaged build keeps launch at login', bridge: { packaged: true },
      expect: { error: null, status: 'Listening across your apps', startupDisabled: false,
        startupText: 'Start your day with your favorite sound.' } },
    { name: 'a failed state read reports the start-up failure', bridge: { fail: { getState: 'Command channel closed.' } },
      expect: { error: 'Could not initialize Plinkmoor: Command channel closed.' } },
  ];
  for (const { name, bridge, expect } of startCases) {
    test(`start-up: ${name}`, async () => {
      const page = await openStudio(harness, { bridge });
      await page.waitForFunction(() => document.getElementById('listener-status').textContent !== 'Connecting...');
      if (!expect.error) await waitReady(page);
      else await page.waitForFunction(() => document.getElementById('error').textContent !== '');
      assert.equal(await banner(page), expect.error);
      if (expect.status) assert.equal(await text(page, 'listener-status'), expect.status);
      if ('startupDisabled' in expect) {
        assert.equal(await page.locator('#startup').isDisabled(), expect.startupDisabled);
        assert.equal(await text(page, 'startup-description'), expect.startupText);
      }
    });
  }
});

describe('selection', () => {
  test('B chosen while A prepares: only B\'s outcome counts', async () => {
    const page = await openStudio(harness, { bridge: { holdBanks: ['mx-red', 'mx-blue', 'thock'] } });
    await page.waitForFunction(() => document.querySelectorAll('.sound-card.loading').length === 3, null,
      { timeout: 90000 });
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
    assert.deepEqual((await callsOf(page, 'update')).map(([patch]) => patch),
      [{ sound: 'mx-red' }, { sound: 'mx-blue' }, { sound: 'thock' }]);
    assert.equal(await page.locator('.sound-card[data-sound="mx-blue"]').evaluate((card) => card.classList.contains('loading')), true);
  });

  test('a settings event changing only the volume prepares nothing; one changing the sound does', async () => {
    const page = await openStudio(harness, { bridge: {} });
    await waitAllPrepared(page);
    await page.evaluate(() => {
      window.notes = [];
      const note = document.getElementById('preview-note');
      new MutationObserver(() => window.notes.push(note.textContent)).observe(note, { childList: true, characterData: true, subtree: true });
    });
    const record = { enabled: true, volume: 80, sound: 'cream', variation: true, release: true, startup: false };
    await page.evaluate((settings) => window.bridgeStub.emit('settings', settings), record);
    await settle(page);
    assert.equal(await text(page, 'volume-value'), '80%');
    assert.equal(await page.inputValue('#volume'), '80');
    assert.deepEqual(await page.evaluate(() => window.notes), []);

    await page.evaluate((settings) => window.bridgeStub.emit('settings', settings), { ...record, sound: 'ink', enabled: false });
    await waitReady(page);
    assert.equal(await text(page, 'current-name'), 'Ink');
    assert.equal(await text(page, 'enabled-label'), 'Paused');
    assert.equal(await page.getAttribute('#enabled', 'aria-checked'), 'false');
    assert.equal((await page.evaluate(() => window.notes))[0], 'Preparing sound\u2026');
  });
});

describe('playing', () => {
  test('keystroke events: not played natively go through play, played natively only light keys', async () => {
    const page = await openStudio(harness, { bridge: {} });
    await waitReady(page);
    await page.evaluate(() => {
      const { emit } = window.bridgeStub;
      emit('keystroke', { kind: 'key', code: 'KeyQ', up: false, native: false });
      emit('keystroke', { kind: 'space', code: 'Space', up: false, native: true });
    });
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.key.pressed')].map((key) => key.dataset.code)),
      ['KeyQ', 'Space']);
    assert.equal(await text(page, 'last-key'), 'Q + Space');
    await page.evaluate(() => {
      const { emit } = window.bridgeStub;
      emit('keystroke', { kind: 'key', code: 'KeyQ', up: true, native: false });
      emit('keystroke', { kind: 'space', code: 'Space', up: true, native: true });
      emit('keystroke', { kind: 'large', code: 'NumpadEnter', up: false, native: false });
    });
    await settle(page);
    assert.deepEqual(await plays(page), [['cream', 'key', false], ['cream', 'key', true], ['cream', 'large', false]]);
    assert.equal(await text(page, 'last-key'), 'NumpadEnter');
  });

  test('keys typed into the page play once per press; a release plays only with release sounds on', async () => {
    const page = await openStudio(harness, { bridge: {} });
    await waitReady(page);
    await page.click('#typing');
    await page.keyboard.down('KeyH');
    await page.keyboard.down('KeyH'); // an automatic repeat
    await page.keyboard.down('KeyH');
    await page.keyboard.up('KeyH');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('Space');
    await settle(page);
    assert.deepEqual(await plays(page), [
      ['cream', 'key', false], ['cream', 'key', true],
      ['cream', 'large', false], ['cream', 'large', true],
      ['cream', 'space', false], ['cream', 'space', true],
    ]);
    assert.equal(await page.inputValue('#typing'), ' ');

    await page.click('[data-view="settings"]');
    await page.click('#release');
    await page.click('[data-view="sounds"]');
    await page.evaluate(() => window.bridgeStub.calls.splice(0));
    await page.click('#typing');
    await page.keyboard.press('KeyJ');
    await settle(page);
    assert.deepEqual(await plays(page), [['cream', 'key', false]]);
  });

  test('a release whose press the page never saw plays nothing; leaving the window forgets held keys', async () => {
    const page = await openStudio(harness, { bridge: {} });
    await waitReady(page);
    await page.evaluate(() => document.dispatchEvent(new KeyboardEvent('keyup', { code: 'KeyR', bubbles: true })));
    await page.keyboard.down('KeyT');
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    assert.equal(await text(page, 'last-key'), 'Ready');
    await page.keyboard.up('KeyT');
    await settle(page);
    assert.deepEqual(await plays(page), [['cream', 'key', false]]);
  });

  test('Space on a focused card: press on key down, release then selection on key up, no typing sound', async () => {
    const page = await openStudio(harness, { bridge: {} });
    await waitAllPrepared(page);
    await page.focus('.sound-card[data-sound="bamboo"]');
    await page.keyboard.down('Space');
    await page.keyboard.down('Space'); // repeat: no second press
    await settle(page);
    assert.deepEqual(await plays(page), [['bamboo', 'key', false]]);
    assert.equal(await page.locator('.sound-card[data-sound="bamboo"]').evaluate((card) => card.classList.contains('pressing')), true);
    assert.deepEqual(await callsOf(page, 'update'), []);
    await page.keyboard.up('Space');
    await settle(page);
    assert.deepEqual(await plays(page), [['bamboo', 'key', false], ['bamboo', 'key', true]]);
    assert.deepEqual(await callsOf(page, 'update'), [[{ sound: 'bamboo' }]]);
    assert.equal(await text(page, 'current-name'), 'Blush');
    assert.equal(await page.locator('.key.pressed').count(), 0);

    // Enter works the same way; a click without a pointer plays the press and selects.
    await page.evaluate(() => window.bridgeStub.calls.splice(0));
    await page.focus('.sound-card[data-sound="sage"]');
    await page.keyboard.press('Enter');
    await page.locator('.sound-card[data-sound="rain"]').evaluate((card) => card.click());
    await settle(page);
    assert.deepEqual(await plays(page), [['sage', 'key', false], ['sage', 'key', true], ['rain', 'key', false]]);
    assert.deepEqual((await callsOf(page, 'update')).map(([patch]) => patch), [{ sound: 'sage' }, { sound: 'rain' }]);
  });

  test('while paused, cards still sound and typing does not', async () => {
    const page = await openStudio(harness, { bridge: { settings: { enabled: false } } });
    await waitReady(page);
    await page.click('#typing');
    await page.keyboard.press('KeyA');
    await page.evaluate(() => window.bridgeStub.emit('keystroke', { kind: 'key', code: 'KeyB', up: false, native: false }));
    await page.click('.sound-card[data-sound="wood"]');
    await settle(page);
    assert.deepEqual(await plays(page), [['wood', 'key', false], ['wood', 'key', true]]);
  });

  test('the preview sounds while paused and its last two keys play space and large', async () => {
    const page = await openStudio(harness, { bridge: { settings: { enabled: false } } });
    await waitReady(page);
    await page.click('#preview');
    await page.waitForFunction(() => !document.getElementById('preview').hasAttribute('aria-busy'), null, { timeout: 5000 });
    assert.deepEqual(await plays(page), [
      ['cream', 'key', false], ['cream', 'key', false], ['cream', 'key', false], ['cream', 'key', false],
      ['cream', 'key', false], ['cream', 'space', false], ['cream', 'large', false],
    ]);
  });
});

describe('controls', () => {
  test('the slider saves its value once on release and plays one press', async () => {
    const page = await openStudio(harness, { bridge: {} });
    await waitReady(page);
    const box = await page.locator('#volume').boundingBox();
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + 12 + (box.width - 24) * 0.45, y);
    await page.mouse.down();
    await page.mouse.move(box.x + 12 + (box.width - 24) * 0.2, y, { steps: 6 });
    assert.deepEqual(await callsOf(page, 'update'), []);
    await page.mouse.up();
    await settle(page);
    const volume = Number(await page.inputValue('#volume'));
    assert.ok(volume <= 25, String(volume));
    assert.deepEqual(await callsOf(page, 'update'), [[{ volume }]]);
    assert.deepEqual(await plays(page), [['cream', 'key', false]]);
  });

  test('toggles and the sounds switch send only what changed, in order', async () => {
    const page = await openStudio(harness, { bridge: {} });
    await waitReady(page);
    await page.click('#enabled');
    assert.equal(await text(page, 'enabled-label'), 'Paused');
    assert.equal(await text(page, 'listener-status'), 'Sounds paused');
    await page.click('[data-view="settings"]');
    await page.click('#variation');
    await page.click('#startup');
    await page.click('#hide');
    await settle(page);
    assert.deepEqual((await callsOf(page, 'update')).map(([patch]) => patch),
      [{ enabled: false }, { variation: false }, { startup: true }]);
    assert.equal((await callsOf(page, 'hide')).length, 1);
    assert.equal(await banner(page), null);
  });

  test('a failed save shows its message and re-reads the native settings', async () => {
    const page = await openStudio(harness, { bridge: {} });
    await waitReady(page);
    await page.evaluate(() => window.bridgeStub.fail('update', 'Access is denied. (os error 5)'));
    await page.click('[data-view="settings"]');
    await page.click('#variation');
    await page.waitForFunction(() => document.getElementById('error').textContent !== '');
    assert.equal(await banner(page), 'Could not save preferences. Access is denied. (os error 5)');
    await page.waitForFunction(() => document.getElementById('variation').checked);
    assert.equal((await callsOf(page, 'getState')).length, 2);

    // Later saves go through again once the native half accepts them.
    await page.evaluate(() => window.bridgeStub.succeed('update'));
    await page.click('#release');
    await settle(page);
    assert.deepEqual((await callsOf(page, 'update')).map(([patch]) => patch), [{ variation: false }, { release: false }]);
    assert.equal(await page.isChecked('#release'), false);
  });

  test('saves reach the native half one at a time, in order', async () => {
    const page = await openStudio(harness, { bridge: {} });
    await waitReady(page);
    const order = await page.evaluate(async () => {
      const seen = [];
      const real = window.plinkmoor.update;
      let open = 0;
      window.plinkmoor.update = async (patch) => {
        open += 1;
        seen.push({ patch, open });
        await new Promise((resolve) => setTimeout(resolve, 30));
        open -= 1;
        return real(patch);
      };
      document.getElementById('enabled').click();
      document.getElementById('enabled').click();
      document.getElementById('enabled').click();
      await new Promise((resolve) => setTimeout(resolve, 250));
      return seen;
    });
    assert.deepEqual(order, [
      { patch: { enabled: false }, open: 1 }, { patch: { enabled: true }, open: 1 }, { patch: { enabled: false }, open: 1 },
    ]);
  });

  test('an error event shows its text', async () => {
    const page = await openStudio(harness, { bridge: {} });
    await waitReady(page);
    await page.evaluate(() => window.bridgeStub.emit('app-error', 'Could not save settings: disk full.'));
    assert.equal(await banner(page), 'Could not save settings: disk full.');
  });

  const links = [
    { id: 'creator-link', view: 'about', target: 'creator', site: 'orlenhaus.com' },
    { id: 'kofi-link', view: 'about', target: 'kofi', site: 'ko-fi.com/orlenhaus' },
    { id: 'kofi-sidebar', view: 'sounds', target: 'kofi', site: 'ko-fi.com/orlenhaus' },
  ];
  for (const { id, view, target, site } of links) {
    test(`${id} opens through the bridge, and a failure names the site`, async () => {
      const page = await openStudio(harness, { bridge: {} });
      await waitReady(page);
      const popups = [];
      page.context().on('page', (popup) => popups.push(popup));
      await page.click(`[data-view="${view}"]`);
      await page.click(`#${id}`);
      await settle(page);
      assert.deepEqual(await callsOf(page, 'openLink'), [[target]]);
      assert.equal(popups.length, 0);
      assert.equal(await banner(page), null);

      await page.evaluate(() => window.bridgeStub.fail('openLink', 'No browser found.'));
      await page.click(`#${id}`);
      await page.waitForFunction(() => document.getElementById('error').textContent !== '');
      assert.equal(await banner(page), `Could not open your browser. Visit ${site}.`);
    });
  }

  test('navigation shows one view, marks its item and names it in the breadcrumb', async () => {
    const page = await openStudio(harness, { bridge: {} });
    await waitReady(page);
    const shown = () => page.evaluate(() => ({
      views: ['sounds', 'settings', 'about'].filter((name) => !document.getElementById(`${name}-view`).hidden),
      active: [...document.querySelectorAll('.nav-item.active')].map((item) => item.dataset.view),
      current: [...document.querySelectorAll('[aria-current="page"]')].map((item) => item.dataset.view),
      title: document.getElementById('breadcrumb-title').textContent,
    }));
    assert.deepEqual(await shown(), { views: ['sounds'], active: ['sounds'], current: ['sounds'], title: 'Sound studio' });
    await page.click('[data-view="about"]');
    assert.deepEqual(await shown(), { views: ['about'], active: ['about'], current: ['about'], title: 'About Plinkmoor' });
    await page.click('[data-view="settings"]');
    assert.deepEqual(await shown(), { views: ['settings'], active: ['settings'], current: ['settings'], title: 'Preferences' });
    await page.click('#brand');
    assert.deepEqual(await shown(), { views: ['sounds'], active: ['sounds'], current: ['sounds'], title: 'Sound studio' });
    assert.match(page.url(), /\/index\.html$/);
  });
});
