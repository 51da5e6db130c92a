// The studio opened in a plain browser: no bridge, settings in page storage,
// sounds through the page's own player.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { openStudio, studioHarness, text, waitReady } from './support.mjs';

const harness = studioHarness();

describe('browser preview start-up', () => {
  test('runs without a bridge: preview status, tray message, launch at login disabled', async () => {
    const page = await openStudio(harness);
    await waitReady(page);
    assert.equal(await page.evaluate(() => 'plinkmoor' in window), false);
    assert.equal(await text(page, 'listener-status'), 'Browser preview');
    assert.equal(await page.locator('#error').isHidden(), true);
    assert.equal(await page.locator('#startup').isDisabled(), true);
    assert.equal(await text(page, 'startup-description'), 'Start your day with your favorite sound.');
    assert.equal(await page.locator('#preview').isEnabled(), true);

    await page.click('[data-view="settings"]');
    await page.click('#hide');
    assert.equal(await page.locator('#error').isVisible(), true);
    assert.equal(await text(page, 'error'), 'Tray controls are available in the desktop app.');
  });

  const storedCases = [
    {
      name: 'a record with an unknown sound is ignored whole',
      stored: JSON.stringify({ sound: 'organ', volume: 80, release: false }),
      expect: { name: 'Creamy keys', volume: '45', release: true },
    },
    {
      name: 'text that is not JSON keeps the defaults',
      stored: '{volume: 80',
      expect: { name: 'Creamy keys', volume: '45', release: true },
    },
    {
      name: 'a record without a sound keeps the defaults',
      stored: JSON.stringify({ volume: 10 }),
      expect: { name: 'Creamy keys', volume: '45', release: true },
    },
    {
      name: 'a valid record merges over the defaults',
      stored: JSON.stringify({ sound: 'mx-blue', volume: 70, release: false }),
      expect: { name: 'Blue', volume: '70', release: false },
    },
  ];
  for (const { name, stored, expect } of storedCases) {
    test(`stored preview settings: ${name}`, async () => {
      const page = await openStudio(harness, { storage: { 'plinkmoor-preview': stored } });
      await waitReady(page);
      assert.equal(await text(page, 'current-name'), expect.name);
      assert.equal(await page.inputValue('#volume'), expect.volume);
      assert.equal(await text(page, 'volume-value'), `${expect.volume}%`);
      assert.equal(await page.isChecked('#release'), expect.release);
    });
  }

  test('changes are kept in page storage and survive a reload', async () => {
    const page = await openStudio(harness);
    await waitReady(page);
    await page.click('.sound-card[data-sound="thock"]');
    await page.click('#enabled');
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('plinkmoor-preview')));
    assert.deepEqual(stored, {
      enabled: false,
      volume: 45,
      sound: 'thock',
      variation: true,
      release: true,
      startup: false,
    });
    await page.reload();
    await waitReady(page);
    assert.equal(await text(page, 'current-name'), 'Amber');
    assert.equal(await text(page, 'enabled-label'), 'Paused');
    assert.equal(await page.getAttribute('#enabled', 'aria-checked'), 'false');
  });
});
