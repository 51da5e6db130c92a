// The studio opened in a plain browser: no bridge, settings in page storage,
// sounds rendered by the synthesis module and played by the page's own player.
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

    // An information, not an error: the neutral notice, which the user can put away.
    await page.click('[data-view="settings"]');
    await page.click('#hide');
    assert.equal(await page.locator('#notice').isVisible(), true);
    assert.equal(await text(page, 'notice'), 'Tray controls are available in the desktop app.');
    assert.equal(await page.getAttribute('#notice', 'role'), 'status');
    assert.equal(await page.locator('#error').isHidden(), true);
    await page.click('#notice-close');
    assert.equal(await page.locator('#notice').isHidden(), true);
    assert.equal(await page.locator('#notice-banner').isHidden(), true);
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
    {
      name: 'a volume above 100 is taken as 100',
      stored: JSON.stringify({ sound: 'mx-blue', volume: 400 }),
      expect: { name: 'Blue', volume: '100', release: true, gain: 1 },
    },
    {
      name: 'a volume below 0 is taken as 0',
      stored: JSON.stringify({ sound: 'cream', volume: -5 }),
      expect: { name: 'Creamy keys', volume: '0', release: true, gain: 0 },
    },
    {
      name: 'members of the wrong type take their defaults',
      stored: JSON.stringify({ sound: 'cream', volume: 'abc', release: 'no', enabled: 0, variation: null }),
      expect: { name: 'Creamy keys', volume: '45', release: true, enabled: 'true', gain: 0.45 ** 1.5 },
    },
    {
      name: 'a volume that is no finite number takes the default',
      stored: '{"sound": "cream", "volume": 1e999}',
      expect: { name: 'Creamy keys', volume: '45', release: true, gain: 0.45 ** 1.5 },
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
      if (expect.enabled) assert.equal(await page.getAttribute('#enabled', 'aria-checked'), expect.enabled);
      if ('gain' in expect) {
        // The card plays through the page's own player at the stored volume.
        await page.evaluate(() => {
          window.gains = [];
          const connect = GainNode.prototype.connect;
          GainNode.prototype.connect = function recordGain(...args) {
            if (this.context instanceof AudioContext) window.gains.push(this.gain.value);
            return connect.apply(this, args);
          };
        });
        await page.click('#current-art');
        await page.waitForFunction(() => window.gains.length >= 1);
        assert.ok(Math.abs((await page.evaluate(() => window.gains[0])) - expect.gain) < 1e-6);
      }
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
      quietFullscreen: true,
    });
    await page.reload();
    await waitReady(page);
    assert.equal(await text(page, 'current-name'), 'Amber');
    assert.equal(await text(page, 'enabled-label'), 'Paused');
    assert.equal(await page.getAttribute('#enabled', 'aria-checked'), 'false');
  });
});

describe('browser preview sound', () => {
  // [sound chosen, key typed, the bank part it must play from]
  const cases = [
    ['ink', 'KeyA', ['down', 'key']],
    ['spring', 'Space', ['down', 'space']],
    ['typewriter', 'Enter', ['down', 'large']],
  ];
  test('a typed key plays a part of the selected bank, sample for sample as the module renders it', async () => {
    const page = await openStudio(harness, { initScripts: ['tests/page/fixtures/sound-starts.js'] });
    await waitReady(page);
    for (const [sound, code, part] of cases) {
      const category = sound === 'typewriter' ? 'originals' : 'switches';
      await page.click(`.segment[data-category="${category}"]`);
      await page.click(`.sound-card[data-sound="${sound}"]`);
      await waitReady(page);
      await page.click('#typing');
      await page.evaluate(() => window.soundStarts.splice(0));
      await page.keyboard.down(code);
      await page.waitForFunction(() => window.soundStarts.length === 1);
      const played = await page.evaluate(async (id) => {
        const { audio } = await import('/page-state.js');
        const { renderBank } = await import('/audio.js');
        const { buffer } = window.soundStarts[0];
        const bank = await renderBank(id, audio.context.sampleRate);
        const samples = buffer.getChannelData(0);
        const same = (candidate) =>
          candidate.samples.length === samples.length && candidate.samples.every((value, i) => value === samples[i]);
        return {
          rate: buffer.sampleRate,
          bankRate: bank.rate,
          matches: bank.parts.filter(same).map((candidate) => [candidate.phase, candidate.kind]),
        };
      }, sound);
      await page.keyboard.up(code);
      assert.equal(played.rate, played.bankRate, sound);
      assert.ok(played.matches.length >= 1, `${sound}: the buffer played is one of its bank`);
      assert.deepEqual(played.matches[0], part, sound);
    }
  });
});
