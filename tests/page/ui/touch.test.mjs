// Cards under a finger, on a phone-sized studio with touch input: a tap plays
// the card, a swipe that starts on a card scrolls the page and nothing else.
import assert from 'node:assert/strict';
import { before, beforeEach, describe, test } from 'node:test';
import { callsOf, openStudio, plays, resetDesktop, settle, studioHarness, waitAllPrepared } from './support.mjs';

const harness = studioHarness();
let page;

before(async () => {
  page = await openStudio(harness, {
    bridge: {},
    viewport: { width: 390, height: 800 },
    contextOptions: { hasTouch: true, isMobile: true },
  });
  await waitAllPrepared(page);
});
beforeEach(() => resetDesktop(page));

const center = async (selector) => {
  const card = page.locator(selector);
  await card.scrollIntoViewIfNeeded();
  const box = await card.boundingBox();
  return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };
};

/** A finger put down at `from` and moved up by `distance` px in steps, as a real swipe. */
async function swipe(from, distance) {
  const cdp = await page.context().newCDPSession(page);
  const touch = (type, y) =>
    cdp.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : [{ x: from.x, y }] });
  await touch('touchStart', from.y);
  for (let moved = 5; moved <= distance; moved += 15) {
    await touch('touchMove', from.y - moved);
    await new Promise((resolve) => setTimeout(resolve, 16));
  }
  await touch('touchEnd');
  await cdp.detach();
}

const checked = () =>
  page.evaluate(() =>
    [...document.querySelectorAll('.sound-card[aria-checked="true"]')].map((card) => card.dataset.sound),
  );

describe('touch', () => {
  test('a swipe that starts on a card scrolls and plays and selects nothing', async () => {
    const from = await center('.sound-card[data-sound="mx-blue"]');
    const scrolled = await page.evaluate(() => window.scrollY);
    await swipe(from, 200);
    await settle(page);
    await page.waitForTimeout(300);
    assert.notEqual(await page.evaluate(() => window.scrollY), scrolled, 'the page scrolled');
    assert.deepEqual(await plays(page), []);
    assert.deepEqual(await callsOf(page, 'update'), []);
    assert.deepEqual(await checked(), ['cream']);
    assert.equal(await page.locator('.sound-card.pressing').count(), 0);
  });

  test('a tap plays the press and the release and selects the card', async () => {
    const at = await center('.sound-card[data-sound="mx-blue"]');
    await page.touchscreen.tap(at.x, at.y);
    await page.waitForFunction(() => window.bridgeStub.callsOf('play').length === 2, null, { timeout: 3000 });
    assert.deepEqual(await plays(page), [
      ['mx-blue', 'key', false],
      ['mx-blue', 'key', true],
    ]);
    await page.waitForFunction(() => window.bridgeStub.callsOf('update').length === 1);
    assert.deepEqual(await callsOf(page, 'update'), [[{ sound: 'mx-blue' }]]);
    assert.deepEqual(await checked(), ['mx-blue']);
  });

  test('a finger held still on a card presses it, and lifting it releases', async () => {
    const at = await center('.sound-card[data-sound="ink"]');
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [at] });
    await page.waitForFunction(() => window.bridgeStub.callsOf('play').length === 1, null, { timeout: 3000 });
    assert.deepEqual(await plays(page), [['ink', 'key', false]]);
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await cdp.detach();
    await page.waitForFunction(() => window.bridgeStub.callsOf('play').length === 2, null, { timeout: 3000 });
    assert.deepEqual((await plays(page))[1], ['ink', 'key', true]);
  });
});
