// The studio inside the desktop program, with a scripted stand-in for the
// bridge: what the page shows for each start-up state.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { banner, openStudio, studioHarness, text, waitReady } from './support.mjs';

const harness = studioHarness();

describe('start-up states', () => {
  const startCases = [
    {
      name: 'a listener error shows in the banner and the status',
      bridge: { hookError: 'Keyboard hook failed: access denied.' },
      expect: { error: 'Keyboard hook failed: access denied.', status: 'Keyboard unavailable' },
    },
    {
      name: 'a listener that hears only some apps says how to hear every one, and keeps listening',
      bridge: { hookNotice: "Plinkmoor hears only some apps' keys." },
      expect: { error: "Plinkmoor hears only some apps' keys.", status: 'Listening across your apps' },
    },
    {
      name: 'outside the packaged build launch at login is disabled with its text',
      bridge: { packaged: false },
      expect: {
        error: null,
        status: 'Listening across your apps',
        startupDisabled: true,
        startupText: 'Available in the packaged Windows app.',
      },
    },
    {
      name: 'the packaged build keeps launch at login',
      bridge: { packaged: true },
      expect: {
        error: null,
        status: 'Listening across your apps',
        startupDisabled: false,
        startupText: 'Start your day with your favorite sound.',
      },
    },
    {
      name: 'a full-screen app in front at start-up shows as quiet',
      bridge: { quiet: true },
      expect: { error: null, status: 'Quiet (full-screen app)' },
    },
    {
      name: 'no audio output yet at start-up says so, and the selected sound is ready for when it opens',
      bridge: { audioOutput: false },
      expect: { error: null, status: 'No audio output', badge: 'No audio output' },
    },
    {
      name: 'a failed state read reports the start-up failure',
      bridge: { fail: { getState: 'Command channel closed.' } },
      expect: { error: 'Could not initialize Plinkmoor: Command channel closed.' },
    },
  ];
  for (const { name, bridge, expect } of startCases) {
    test(`start-up: ${name}`, async () => {
      const page = await openStudio(harness, { bridge });
      await page.waitForFunction(() => document.getElementById('listener-status').textContent !== 'Connecting...');
      if (!expect.error) await waitReady(page);
      else await page.waitForFunction(() => document.getElementById('error').textContent !== '');
      assert.equal(await banner(page), expect.error);
      if (expect.status) assert.equal(await text(page, 'listener-status'), expect.status);
      assert.equal(await text(page, 'output-badge-text'), expect.badge ?? 'On-device');
      if ('startupDisabled' in expect) {
        assert.equal(await page.locator('#startup').isDisabled(), expect.startupDisabled);
        assert.equal(await text(page, 'startup-description'), expect.startupText);
      }
    });
  }
});
