// Shared set-up of the interface page tests: the page served under the same
// content security policy as in the desktop program, opened either as a
// browser preview or with the scripted bridge stand-in.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { before, beforeEach } from 'node:test';
import { ROOT, pageHarness } from '../harness.mjs';

/** The program's own policy (src/vocabulary/config.h), before the shell adds connect-src for its channel. */
export const CSP = readFileSync(path.join(ROOT, 'src', 'vocabulary', 'config.h'), 'utf8').match(
  /content_security_policy_base =\s*"([^"]+)"/,
)[1];

export { ORIGINAL_IDS, SOUND_IDS, SWITCH_IDS } from '../sound-ids.mjs';

/**
 * A page harness whose server sends the program's content security policy (or
 * `csp`). autoplay: false runs Chromium as an ordinary browser, where audio
 * waits for a gesture. files: the build's page files to serve instead (see startServer).
 */
export function studioHarness({ autoplay = true, csp = CSP, files } = {}) {
  return pageHarness({ server: { headers: { 'Content-Security-Policy': csp }, files }, browser: { autoplay } });
}

/**
 * Opens the studio. storage: local storage items written once before the
 * first load (a reload keeps what the page wrote). bridge: options for the
 * bridge stand-in, or absent for a browser preview, which renders its banks
 * with the real synthesis module.
 */
export async function openStudio(harness, { storage = {}, bridge, viewport, initScripts = [], ...rest } = {}) {
  const scripts = [];
  if (Object.keys(storage).length > 0) {
    scripts.push({
      content: `if (!sessionStorage.getItem('seeded')) {
        sessionStorage.setItem('seeded', '1');
        for (const [key, value] of Object.entries(${JSON.stringify(storage)})) localStorage.setItem(key, value);
      }`,
    });
  }
  if (bridge) {
    scripts.push({ content: `window.bridgeStubOptions = ${JSON.stringify(bridge)};` });
    scripts.push('tests/page/fixtures/bridge-stub.js');
  }
  scripts.push(...initScripts);
  return harness.open('/index.html', { initScripts: scripts, viewport, ...rest });
}

/** Waits until the selected sound is ready to play. */
export function waitReady(page, timeout = 60000) {
  return page.waitForFunction(() => document.getElementById('preview-note').textContent === 'Ready to play', null, {
    timeout,
  });
}

/** Waits until every card has left its loading state. */
export function waitAllPrepared(page, timeout = 90000) {
  return page.waitForFunction(
    () =>
      document.querySelectorAll('.sound-card').length === 24 &&
      document.querySelectorAll('.sound-card.loading').length === 0,
    null,
    { timeout },
  );
}

export const text = (page, id) => page.locator(`#${id}`).textContent();

/** The bridge stand-in's recorded calls of one method, as argument lists. */
export const callsOf = (page, method) => page.evaluate((name) => window.bridgeStub.callsOf(name), method);

/** The stand-in's recorded `play` calls. */
export const plays = (page) => callsOf(page, 'play');

/** The error banner's text, or null while it is hidden. */
export const banner = async (page) => ((await page.locator('#error').isVisible()) ? text(page, 'error') : null);

/** Lets the page's pending timers and promises run for a moment. */
export const settle = (page) => page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));

/**
 * Puts a page opened with the bridge stand-in back to a known state for the
 * next test: native settings (defaults merged with `settings`) pushed as a
 * settings event, no failing operations, the output open, the banners cleared,
 * the studio shown, the sound ready and the call record emptied.
 */
export async function resetDesktop(page, settings = {}) {
  await page.evaluate((patch) => {
    const record = {
      enabled: true,
      volume: 45,
      sound: 'cream',
      variation: true,
      release: true,
      startup: false,
      quietFullscreen: true,
      ...patch,
    };
    const stub = window.bridgeStub;
    for (const method of ['getState', 'update', 'hide', 'setBank', 'play', 'openLink']) stub.succeed(method);
    stub.answerPlay(true);
    stub.setNative(record);
    stub.emit('settings', record);
    stub.emit('quiet', { quiet: false });
    stub.emit('audio-output', { available: true });
    window.dispatchEvent(new Event('blur'));
    for (const strip of ['error', 'notice']) {
      document.getElementById(strip).textContent = '';
      document.getElementById(`${strip}-banner`).hidden = true;
    }
    document.querySelector('[data-view="sounds"]').click();
  }, settings);
  await waitReady(page);
  await page.evaluate(() => window.bridgeStub.calls.splice(0));
}

/**
 * One page with the bridge stand-in for every test of a file: opened once
 * with every sound prepared, reset before each test. Returns a getter for it.
 */
export function sharedDesktop(harness) {
  let shared;
  before(async () => {
    shared = await openStudio(harness, { bridge: {} });
    await waitAllPrepared(shared);
  });
  beforeEach(() => resetDesktop(shared));
  return () => shared;
}
