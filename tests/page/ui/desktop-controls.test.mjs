// The studio inside the desktop program, with a scripted stand-in for the
// bridge: controls, saves, links, navigation and error messages.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  banner,
  callsOf,
  openStudio,
  plays,
  resetDesktop,
  settle,
  sharedDesktop,
  studioHarness,
  text,
  waitReady,
} from './support.mjs';

const harness = studioHarness();
// One page with the bridge stand-in serves every test, reset in between.
const sharedPage = sharedDesktop(harness);

describe('controls', () => {
  test('the slider saves its value once on release and plays one press', async () => {
    const page = sharedPage();
    await page.locator('#volume').scrollIntoViewIfNeeded();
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

  test('arrow keys on the slider: one save and then one preview per step, nothing else', async () => {
    const page = sharedPage();
    await page.focus('#volume');
    for (let i = 0; i < 5; i++) await page.keyboard.press('ArrowRight');
    await page.waitForFunction(() => window.bridgeStub.callsOf('play').length >= 5);
    await settle(page);
    const order = await page.evaluate(() =>
      window.bridgeStub.calls.filter(({ method }) => method === 'update' || method === 'play'),
    );
    // Each preview follows its own save, so native playback already has the new volume.
    assert.deepEqual(
      order.map(({ method, args }) => [method, ...args]),
      [46, 47, 48, 49, 50].flatMap((volume) => [
        ['update', { volume }],
        ['play', 'cream', 'key', false],
      ]),
    );
    assert.equal(await text(page, 'volume-value'), '50%');
  });

  test('toggles and the sounds switch send only what changed, in order', async () => {
    const page = sharedPage();
    await page.click('#enabled');
    assert.equal(await text(page, 'enabled-label'), 'Paused');
    assert.equal(await text(page, 'listener-status'), 'Sounds paused');
    await page.click('[data-view="settings"]');
    await page.click('#variation');
    await page.click('#startup');
    await page.click('#hide');
    await settle(page);
    assert.deepEqual(
      (await callsOf(page, 'update')).map(([patch]) => patch),
      [{ enabled: false }, { variation: false }, { startup: true }],
    );
    assert.equal((await callsOf(page, 'hide')).length, 1);
    assert.equal(await banner(page), null);
  });

  test('the full-screen switch saves through update and follows the native settings', async () => {
    const page = sharedPage();
    await page.click('[data-view="settings"]');
    assert.equal(await page.isChecked('#quietFullscreen'), true);
    const row = page.locator('.setting-row', { has: page.locator('#quietFullscreen') });
    assert.equal(await row.locator('label[for="quietFullscreen"]').textContent(), 'Quiet in full-screen apps');
    assert.equal(
      await row.locator('.setting-description').textContent(),
      'Games, films and presentations stay silent.',
    );
    await page.click('#quietFullscreen');
    await page.click('#quietFullscreen');
    await settle(page);
    assert.deepEqual(await callsOf(page, 'update'), [[{ quietFullscreen: false }], [{ quietFullscreen: true }]]);
    await page.evaluate(() =>
      window.bridgeStub.emit('settings', {
        enabled: true,
        volume: 45,
        sound: 'cream',
        variation: true,
        release: true,
        startup: false,
        quietFullscreen: false,
      }),
    );
    await page.waitForFunction(() => !document.getElementById('quietFullscreen').checked);
  });

  test('the quiet event shows in the status well and its end gives the status back', async () => {
    const page = sharedPage();
    assert.equal(await text(page, 'listener-status'), 'Listening across your apps');
    await page.evaluate(() => window.bridgeStub.emit('quiet', { quiet: true }));
    assert.equal(await text(page, 'listener-status'), 'Quiet (full-screen app)');
    await page.click('#enabled');
    assert.equal(await text(page, 'listener-status'), 'Sounds paused');
    await page.click('#enabled');
    assert.equal(await text(page, 'listener-status'), 'Quiet (full-screen app)');
    await page.evaluate(() => window.bridgeStub.emit('quiet', { quiet: false }));
    assert.equal(await text(page, 'listener-status'), 'Listening across your apps');
    assert.equal(await banner(page), null);
  });

  test('an audio output that goes and comes back shows in the status well and the badge', async () => {
    const page = sharedPage();
    const badge = () => text(page, 'output-badge-text');
    assert.equal(await badge(), 'On-device');
    await page.evaluate(() => window.bridgeStub.emit('audio-output', { available: false }));
    assert.equal(await text(page, 'listener-status'), 'No audio output');
    assert.equal(await badge(), 'No audio output');
    assert.equal(await page.locator('#output-badge.badge-silent').count(), 1);
    await page.evaluate(() => window.bridgeStub.emit('audio-output', { available: true }));
    assert.equal(await text(page, 'listener-status'), 'Listening across your apps');
    assert.equal(await badge(), 'On-device');
    assert.equal(await page.locator('#output-badge.badge-silent').count(), 0);
  });

  test('a failed save says the change was not saved, with its message, and re-reads the native settings', async () => {
    const page = sharedPage();
    await page.evaluate(() => window.bridgeStub.fail('update', 'No space left on device (os error 28)'));
    await page.click('[data-view="settings"]');
    await page.click('#variation');
    await page.waitForFunction(() => document.getElementById('error').textContent !== '');
    assert.equal(await banner(page), 'Settings not saved: No space left on device (os error 28)');
    await page.waitForFunction(() => document.getElementById('variation').checked);
    assert.equal((await callsOf(page, 'getState')).length, 1);

    // Later saves go through again once the native half accepts them.
    await page.evaluate(() => window.bridgeStub.succeed('update'));
    await page.click('#release');
    await settle(page);
    assert.deepEqual(
      (await callsOf(page, 'update')).map(([patch]) => patch),
      [{ variation: false }, { release: false }],
    );
    assert.equal(await page.isChecked('#release'), false);
  });

  test('a refused sound choice goes back to the native sound, which is ready at once', async () => {
    const page = await openStudio(harness, {
      bridge: { settings: { sound: 'mx-blue' }, fail: { update: 'Access is denied.' } },
    });
    await waitReady(page);
    const pressed = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('.sound-card[aria-checked="true"]')].map((card) => card.dataset.sound),
      );
    await page.click('.sound-card[data-sound="mx-red"]');
    await page.waitForFunction(() => document.getElementById('error').textContent !== '');
    assert.equal(await banner(page), 'Settings not saved: Access is denied.');
    await page.waitForFunction(
      () => document.querySelector('.sound-card[data-sound="mx-blue"]').getAttribute('aria-checked') === 'true',
    );
    assert.deepEqual(await pressed(), ['mx-blue']);
    assert.equal(await text(page, 'current-name'), 'Blue');
    assert.equal(await text(page, 'preview-note'), 'Ready to play');
    assert.deepEqual(await callsOf(page, 'setBank'), []);
  });

  test('saves reach the native half one at a time, in order', async () => {
    const page = sharedPage();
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
      window.plinkmoor.update = real;
      return seen;
    });
    assert.deepEqual(order, [
      { patch: { enabled: false }, open: 1 },
      { patch: { enabled: true }, open: 1 },
      { patch: { enabled: false }, open: 1 },
    ]);
  });

  test('a notice from the native half shows in the neutral strip, at start-up and as an event', async () => {
    const kept = 'settings.json could not be read; kept it as settings.json.bad.';
    const started = await openStudio(harness, { bridge: { settingsNotice: kept } });
    await started.waitForFunction(() => document.getElementById('notice').textContent !== '');
    assert.equal(await text(started, 'notice'), kept);
    assert.equal(await banner(started), null);

    const page = sharedPage();
    await page.evaluate((message) => window.bridgeStub.emit('notice', message), kept);
    assert.equal(await text(page, 'notice'), kept);
    assert.equal(await page.getAttribute('#notice', 'role'), 'status');
    await page.click('#notice-close');
  });

  test('an error event shows its text', async () => {
    const page = sharedPage();
    await page.evaluate(() => window.bridgeStub.emit('app-error', 'Could not save settings: disk full.'));
    assert.equal(await banner(page), 'Could not save settings: disk full.');
    assert.equal(await page.getAttribute('#error', 'role'), 'alert');
    assert.equal(await page.locator('#notice').isHidden(), true);
    // The user can put it away; the next error shows again.
    await page.click('#error-close');
    assert.equal(await banner(page), null);
    await page.evaluate(() => window.bridgeStub.emit('app-error', 'Audio device lost.'));
    assert.equal(await banner(page), 'Audio device lost.');
  });

  test('links open through the bridge, never in the window, and a failure names the site', async () => {
    const page = sharedPage();
    const popups = [];
    page.context().on('page', (popup) => popups.push(popup));
    const links = [
      { id: 'creator-link', view: 'about', target: 'creator', site: 'orlenhaus.com' },
      { id: 'kofi-link', view: 'about', target: 'kofi', site: 'ko-fi.com/orlenhaus' },
      { id: 'kofi-sidebar', view: 'sounds', target: 'kofi', site: 'ko-fi.com/orlenhaus' },
    ];
    for (const { id, view, target, site } of links) {
      await resetDesktop(page);
      await page.click(`[data-view="${view}"]`);
      await page.click(`#${id}`);
      await settle(page);
      assert.deepEqual(await callsOf(page, 'openLink'), [[target]], id);
      assert.equal(await banner(page), null, id);

      await page.evaluate(() => window.bridgeStub.fail('openLink', 'No browser found.'));
      await page.click(`#${id}`);
      await page.waitForFunction(() => document.getElementById('error').textContent !== '');
      assert.equal(await banner(page), `Could not open your browser. Visit ${site}.`, id);
    }
    assert.equal(popups.length, 0);
    assert.match(page.url(), /\/index\.html$/);
  });

  test('navigation shows one view, marks its item and names it in the breadcrumb', async () => {
    const page = sharedPage();
    const shown = () =>
      page.evaluate(() => ({
        views: ['sounds', 'settings', 'about'].filter((name) => !document.getElementById(`${name}-view`).hidden),
        active: [...document.querySelectorAll('.nav-item.active')].map((item) => item.dataset.view),
        current: [...document.querySelectorAll('[aria-current="page"]')].map((item) => item.dataset.view),
        title: document.getElementById('breadcrumb-title').textContent,
      }));
    assert.deepEqual(await shown(), {
      views: ['sounds'],
      active: ['sounds'],
      current: ['sounds'],
      title: 'Sound studio',
    });
    await page.click('[data-view="about"]');
    assert.deepEqual(await shown(), {
      views: ['about'],
      active: ['about'],
      current: ['about'],
      title: 'About Plinkmoor',
    });
    await page.click('[data-view="settings"]');
    assert.deepEqual(await shown(), {
      views: ['settings'],
      active: ['settings'],
      current: ['settings'],
      title: 'Preferences',
    });
    await page.click('#brand');
    assert.deepEqual(await shown(), {
      views: ['sounds'],
      active: ['sounds'],
      current: ['sounds'],
      title: 'Sound studio',
    });
    assert.match(page.url(), /\/index\.html$/);
  });
});
