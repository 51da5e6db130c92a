// The browser preview in an ordinary browser: Chromium without the autoplay
// flag, so live audio waits for the first gesture. Until that gesture the
// test reads the page only through its DOM, never through page.evaluate,
// which Chromium counts as a gesture of its own.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { openStudio, studioHarness, text } from './support.mjs';

const harness = studioHarness({ autoplay: false });

const SOUND_OFF = 'Click or press a key to turn on sound';
const STARTS = 'tests/page/fixtures/sound-starts.js';

/** Polls `read` (locator reads only) until it answers `want`; answers the last value read. */
async function until(read, want, timeout = 20000) {
  const end = Date.now() + timeout;
  let value = await read();
  while (value !== want && Date.now() < end) {
    await new Promise((resolve) => setTimeout(resolve, 50));
    value = await read();
  }
  return value;
}

const root = (page, name) => page.locator('html').getAttribute(`data-${name}`);
const loading = (page) => page.locator('.sound-card.loading').count();
const starts = async (page) => Number((await root(page, 'sound-starts')) ?? 0);

describe('before the first gesture', () => {
  test('every card gets ready and the note asks for a gesture; a key press starts audio and sounds', async () => {
    const page = await openStudio(harness, { initScripts: [STARTS] });
    assert.equal(await until(() => loading(page), 0), 0, 'cards left loading');
    assert.equal(await until(() => text(page, 'preview-note'), SOUND_OFF), SOUND_OFF);
    assert.equal(await page.locator('#preview').isEnabled(), true);
    assert.equal(await root(page, 'activated'), 'false', 'no gesture so far');
    assert.equal(await starts(page), 0);

    // A key press is a gesture too: it starts audio, and its own sound is not lost.
    await page.keyboard.down('KeyA');
    assert.equal(await until(() => starts(page), 1), 1);
    await page.keyboard.up('KeyA');
    assert.equal(await until(() => starts(page), 2), 2);
    assert.equal(await until(() => text(page, 'preview-note'), 'Ready to play'), 'Ready to play');
  });

  test('the first press on a card sounds', async () => {
    const page = await openStudio(harness, {
      initScripts: [STARTS],
      storage: { 'plinkmoor-preview': JSON.stringify({ sound: 'mx-red' }) },
    });
    assert.equal(await until(() => loading(page), 0), 0);
    const card = page.locator('.sound-card[data-sound="thock"]');
    await card.scrollIntoViewIfNeeded();
    const box = await card.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + 60);
    await page.mouse.down();
    assert.equal(await until(() => starts(page), 1), 1);
    await page.mouse.up();
    assert.equal(await until(() => starts(page), 2), 2);
    assert.equal(await until(() => text(page, 'current-name'), 'Amber'), 'Amber');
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
