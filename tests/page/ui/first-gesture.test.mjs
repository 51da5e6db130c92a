// The browser preview in an ordinary browser: Chromium without the autoplay
// flag, so live audio waits for the first gesture. Until that gesture the
// test reads the page through the DevTools protocol alone: Playwright's own
// reads (page.evaluate, locators) count as a gesture in Chromium.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { openStudio, studioHarness, text } from './support.mjs';

const harness = studioHarness({ autoplay: false });

const SOUND_OFF = 'Click or press a key to turn on sound';
const STARTS = 'tests/page/fixtures/sound-starts.js';

/** A reader of page expressions that is no gesture. */
async function reader(page) {
  const cdp = await page.context().newCDPSession(page);
  return async (expression) => (await cdp.send('Runtime.evaluate', { expression, returnByValue: true })).result.value;
}

/** Polls `read(expression)` until it answers `want`; answers the last value read. */
async function until(read, expression, want, timeout = 20000) {
  const end = Date.now() + timeout;
  let value = await read(expression);
  while (value !== want && Date.now() < end) {
    await new Promise((resolve) => setTimeout(resolve, 50));
    value = await read(expression);
  }
  return value;
}

const LOADING = "document.querySelectorAll('.sound-card.loading').length";
const NOTE = "document.getElementById('preview-note').textContent";
const STARTED = 'window.soundStarts.length';

describe('before the first gesture', () => {
  test('every card gets ready and the note asks for a gesture; a key press starts audio and sounds', async () => {
    const page = await openStudio(harness, { initScripts: [STARTS] });
    const read = await reader(page);
    assert.equal(await until(read, LOADING, 0), 0, 'cards left loading');
    assert.equal(await until(read, NOTE, SOUND_OFF), SOUND_OFF);
    assert.equal(await read("document.getElementById('preview').disabled"), false);
    assert.equal(await read('navigator.userActivation.hasBeenActive'), false, 'no gesture so far');
    assert.equal(await read(STARTED), 0);

    // A key press is a gesture too: it starts audio, and its own sound is not lost.
    await page.keyboard.down('KeyA');
    assert.equal(await until(read, STARTED, 1), 1);
    await page.keyboard.up('KeyA');
    assert.equal(await until(read, STARTED, 2), 2);
    assert.equal(await until(read, NOTE, 'Ready to play'), 'Ready to play');
  });

  test('the first press on a card sounds', async () => {
    const page = await openStudio(harness, {
      initScripts: [STARTS],
      storage: { 'plinkmoor-preview': JSON.stringify({ sound: 'mx-red' }) },
    });
    const read = await reader(page);
    assert.equal(await until(read, LOADING, 0), 0);
    const box = await read(
      `(() => {
        const card = document.querySelector('.sound-card[data-sound="thock"]');
        card.scrollIntoView({ block: 'center' });
        const { x, y, width } = card.getBoundingClientRect();
        return { x: x + width / 2, y: y + 60 };
      })()`,
    );
    assert.equal(await read('navigator.userActivation.hasBeenActive'), false, 'no gesture so far');
    await page.mouse.move(box.x, box.y);
    await page.mouse.down();
    assert.equal(await until(read, STARTED, 1), 1);
    await page.mouse.up();
    assert.equal(await until(read, STARTED, 2), 2);
    assert.equal(await text(page, 'current-name'), 'Amber');
  });

  test('a navigation click made while the selected sound prepares is kept', async () => {
    const page = await openStudio(harness, {
      storage: { 'plinkmoor-preview': JSON.stringify({ sound: 'mx-red' }) },
      initScripts: ['tests/page/fixtures/held-render.js'],
    });
    await page.click('[data-view="about"]');
    assert.equal(await page.locator('#about-view').isVisible(), true);
    assert.equal(await text(page, 'preview-note'), 'Preparing sound\u2026');
    await page.evaluate(() => window.releaseRenders());
    await page.waitForFunction(() => document.querySelectorAll('.sound-card.loading').length === 0);
    await page.waitForFunction(() => document.getElementById('preview-note').textContent === 'Ready to play');
    assert.equal(await page.locator('#about-view').isVisible(), true);
    assert.equal(await page.locator('#sounds-view').isVisible(), false);
    assert.equal(await text(page, 'breadcrumb-title'), 'About Plinkmoor');
  });
});
