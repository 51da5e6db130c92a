// The designer inside the desktop program, with the bridge stand-in: the
// native half keeps, renders, draws and plays the user's sounds, so the page
// asks it for each step and never loads the synthesis module itself.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import '../catalogue-hook.mjs';
import { callsOf, openStudio, plays, studioHarness, text, waitReady } from './support.mjs';

const { builtInRecipe } = await import('../../../ui/audio/recipe.js');

const harness = studioHarness();
const WATCH = 'tests/page/fixtures/audio-watch.js';
const SOFT_RED = { id: 'my-soft-red', name: 'Soft red', base: 'mx-red', profile: builtInRecipe('mx-red').profile };

async function desktop(bridge = {}) {
  const requests = [];
  const page = await openStudio(harness, {
    viewport: { width: 1280, height: 900 },
    bridge: { userSounds: [SOFT_RED], ...bridge },
    initScripts: [WATCH],
  });
  page.on('request', (request) => requests.push(new URL(request.url()).pathname));
  await waitReady(page);
  return { page, requests };
}

const pictured = (page) =>
  page.waitForFunction(() => document.getElementById('designer-summary').textContent.startsWith('Key press'));

describe('the designer in the desktop program', () => {
  test('the user sounds come with the state; a selected one shows; the designer asks the native half', async () => {
    const { page, requests } = await desktop({ settings: { sound: 'my-soft-red' } });
    assert.equal(await text(page, 'current-name'), 'Soft red');
    await page.click('.segment[data-category="mine"]');
    assert.equal(await page.getAttribute('.sound-card[data-sound="my-soft-red"]', 'aria-checked'), 'true');

    await page.click('#design');
    await pictured(page);
    const start = { base: 'mx-red', profile: { ...SOFT_RED.profile } };
    const [[pictureOf, kind, up, columns]] = await callsOf(page, 'soundPicture');
    assert.equal(pictureOf.base, 'mx-red');
    assert.equal(pictureOf.profile.body.freq, start.profile.body.freq);
    assert.deepEqual([kind, up, columns], ['key', false, 240]);
    const [[firstDraft]] = await callsOf(page, 'setDraft');
    assert.deepEqual(firstDraft, pictureOf, 'the draft starts as the sound it copies');
    assert.deepEqual(await plays(page), [], 'opening plays nothing');

    await page.evaluate(() => window.bridgeStub.calls.splice(0));
    await page.focus('#design-body-freq');
    await page.keyboard.press('ArrowRight');
    await page.waitForFunction(() => window.bridgeStub.callsOf('play').length === 1);
    const order = await page.evaluate(() => window.bridgeStub.calls.map(({ method }) => method));
    assert.deepEqual(order.slice(0, 2), ['setDraft', 'play'], 'held first, then heard');
    const [[changed]] = await callsOf(page, 'setDraft');
    assert.equal(changed.profile.body.freq, SOFT_RED.profile.body.freq + 1);
    assert.deepEqual(await plays(page), [['draft', 'key', false]]);

    // Keys typed on the page play the draft while the designer is open.
    await page.focus('#designer-try');
    await page.keyboard.press('KeyA');
    assert.deepEqual((await plays(page)).at(-1), ['draft', 'key', true, 'KeyA']);

    await page.click('#designer-share');
    await page.waitForFunction(() => document.getElementById('designer-status').textContent !== '');
    assert.deepEqual(await callsOf(page, 'shareSound'), [['my-soft-red']]);
    assert.equal(await text(page, 'designer-status'), 'Shared as /home/user/my-soft-red.plinkmoor-sound.');
    await page.click('#designer-export');
    await page.waitForFunction(() => document.getElementById('designer-status').textContent.startsWith('WAV'));
    assert.deepEqual(await callsOf(page, 'exportSoundWavs'), [['my-soft-red']]);

    await page.click('#designer-cancel');
    await page.waitForFunction(() => window.bridgeStub.callsOf('setDraft').some(([sound]) => sound === null));
    assert.deepEqual(await page.evaluate(() => window.audioWatch), { wasm: 0, live: 0, offline: 0 });
    assert.equal(requests.includes('/synth.wasm'), false, 'the page never loads the synthesis module');
  });

  test('Save keeps the sound natively and selects it; a user-sounds event redraws the library', async () => {
    const { page } = await desktop();
    await page.click('.sound-card[data-sound="mx-blue"]');
    await page.click('#design');
    await pictured(page);
    await page.click('#designer-save');
    assert.equal(await page.inputValue('#ask-input'), 'My Blue');
    await page.fill('#ask-input', 'Bright blue');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => !document.getElementById('designer').open);
    const [[saved]] = await callsOf(page, 'saveUserSound');
    assert.equal(saved.name, 'Bright blue');
    assert.equal(saved.base, 'mx-blue');
    assert.equal(saved.id, undefined, 'a new sound');
    assert.equal(saved.profile.click.gain, builtInRecipe('mx-blue').profile.click.gain);
    assert.deepEqual((await callsOf(page, 'update')).at(-1), [{ sound: 'my-bright-blue' }]);
    await page.waitForFunction(() => document.getElementById('current-name').textContent === 'Bright blue');

    // The stand-in's own user-sounds event for the save is due on a zero-delay
    // timer; it goes first, so that it cannot land after the one below.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    // A sound imported from the command line arrives as an event.
    const fromCli = { id: 'my-from-cli', name: 'From the command line', base: 'mx-red', profile: SOFT_RED.profile };
    await page.evaluate(
      (sounds) => window.bridgeStub.emit('user-sounds', { sounds }),
      [SOFT_RED, { ...saved, id: 'my-bright-blue' }, fromCli],
    );
    await page.waitForFunction(() => document.querySelector('.sound-card[data-sound="my-from-cli"]'));
    assert.equal(await page.locator('#my-grid .sound-card').count(), 3);
  });

  test('deleting the selected sound: the native notice and settings show the fallback', async () => {
    const { page } = await desktop({ settings: { sound: 'my-soft-red' } });
    await page.click('#design');
    await pictured(page);
    await page.click('#designer-delete');
    await page.click('#ask-confirm');
    await page.waitForFunction(() => !document.getElementById('designer').open);
    assert.deepEqual(await callsOf(page, 'deleteUserSound'), [['my-soft-red']]);
    await page.evaluate(() => {
      window.bridgeStub.setNative({ sound: 'cream' });
      window.bridgeStub.emit('notice', 'Soft red was deleted; Plinkmoor plays Creamy keys now.');
      window.bridgeStub.emit('settings', {
        enabled: true,
        volume: 45,
        sound: 'cream',
        variation: true,
        release: true,
        startup: false,
        quietFullscreen: true,
      });
    });
    await page.waitForFunction(() => document.getElementById('current-name').textContent === 'Creamy keys');
    assert.equal(await text(page, 'notice'), 'Soft red was deleted; Plinkmoor plays Creamy keys now.');
    assert.equal(await page.locator('.sound-card[data-sound="my-soft-red"]').count(), 0);
  });

  test('import hands the text to the native half; a file over 64 KiB never reaches it', async () => {
    const { page } = await desktop();
    const body = JSON.stringify({
      format: 'plinkmoor-sound',
      version: 1,
      name: 'Given',
      base: 'mx-red',
      profile: SOFT_RED.profile,
    });
    await page.setInputFiles('#import-file', {
      name: 'given.plinkmoor-sound',
      mimeType: 'application/json',
      buffer: Buffer.from(body),
    });
    await page.waitForFunction(() => document.querySelector('.sound-card[data-sound="my-given"]'));
    assert.deepEqual(await callsOf(page, 'importSound'), [[body]]);
    assert.equal(await text(page, 'notice'), 'Given was imported; it is in My sounds.');

    await page.evaluate(() => window.bridgeStub.fail('importSound', 'This sound file has an unknown version.'));
    await page.setInputFiles('#import-file', {
      name: 'v9.plinkmoor-sound',
      mimeType: 'application/json',
      buffer: Buffer.from('{}'),
    });
    await page.waitForFunction(() => document.getElementById('error').textContent !== '');
    assert.equal(
      await text(page, 'error'),
      'v9.plinkmoor-sound was not imported: This sound file has an unknown version.',
    );

    await page.setInputFiles('#import-file', {
      name: 'big.plinkmoor-sound',
      mimeType: 'application/json',
      buffer: Buffer.alloc(65537, 32),
    });
    await page.waitForFunction(() => document.getElementById('error').textContent.startsWith('big'));
    assert.equal(
      await text(page, 'error'),
      'big.plinkmoor-sound is over 64 KiB; a Plinkmoor sound file is far smaller.',
    );
    assert.equal((await callsOf(page, 'importSound')).length, 2);
  });
});
