// The theme: applied before the first paint, remembered in page storage,
// followed by every illustration.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { openStudio, studioHarness, waitReady } from './support.mjs';

const harness = studioHarness();

describe('theme', () => {
  test('starts dark, switches, and the choice survives a reload', async () => {
    const page = await openStudio(harness);
    const root = () => page.evaluate(() => document.documentElement.dataset.theme);
    assert.equal(await root(), 'dark');
    assert.equal(await page.getAttribute('#theme', 'aria-label'), 'Switch to light theme');
    assert.equal(await page.locator('.theme-sun').isVisible(), true);
    assert.equal(await page.locator('.theme-moon').isVisible(), false);

    await page.click('#theme');
    assert.equal(await root(), 'light');
    assert.equal(await page.getAttribute('#theme', 'aria-label'), 'Switch to dark theme');
    assert.equal(await page.evaluate(() => localStorage.getItem('plinkmoor-theme')), 'light');
    assert.equal(await page.locator('.theme-moon').isVisible(), true);
    assert.equal(await page.locator('.theme-sun').isVisible(), false);

    await page.reload();
    assert.equal(await root(), 'light');
    assert.equal(await page.getAttribute('#theme', 'aria-label'), 'Switch to dark theme');
  });

  test('any stored theme but exactly "light" gives dark', async () => {
    // The theme script alone, run afresh on a blank page for each stored value.
    const page = await harness.open('/tests/blank.html');
    const themes = await page.evaluate(async () => {
      const seen = {};
      for (const [index, stored] of ['', 'dark', 'garbage', 'LIGHT', ' light', 'light'].entries()) {
        localStorage.setItem('plinkmoor-theme', stored);
        delete document.documentElement.dataset.theme;
        await new Promise((resolve, reject) => {
          const script = document.createElement('script');
          script.src = `/theme.js?run=${index}`;
          script.onload = resolve;
          script.onerror = reject;
          document.head.append(script);
        });
        seen[stored] = document.documentElement.dataset.theme;
      }
      return seen;
    });
    assert.deepEqual(themes, {
      '': 'dark',
      dark: 'dark',
      garbage: 'dark',
      LIGHT: 'dark',
      ' light': 'dark',
      light: 'light',
    });
  });

  test('the saved theme applies before the first paint', async () => {
    // Records the theme at the moment the body starts, before anything can paint.
    const page = await openStudio(harness, {
      storage: { 'plinkmoor-theme': 'light' },
      initScripts: [
        {
          content: `new MutationObserver((changes, observer) => {
          if (!document.body) return;
          window.bodyTheme = document.documentElement.dataset.theme;
          observer.disconnect();
        }).observe(document, { childList: true, subtree: true });`,
        },
      ],
    });
    assert.equal(await page.evaluate(() => window.bodyTheme), 'light');
  });

  test('without page storage the page starts dark, still switches, and reports nothing', async () => {
    const page = await openStudio(harness, {
      initScripts: [
        {
          content: `Object.defineProperty(window, 'localStorage', {
          get() { throw new DOMException('The operation is insecure.', 'SecurityError'); } });`,
        },
      ],
    });
    await waitReady(page);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
    await page.click('#theme');
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light');
    assert.equal(await page.getAttribute('#theme', 'aria-label'), 'Switch to dark theme');
    assert.equal(await page.locator('#error').isHidden(), true);
  });

  test('switching the theme recolours the housing of every illustration but never the sound colours', async () => {
    const page = await openStudio(harness);
    await waitReady(page);
    const paint = () =>
      page.evaluate(() => {
        const art = document.querySelector('.sound-card[data-sound="mx-red"] .switch-illustration');
        const colour = (selector, property) => getComputedStyle(art.querySelector(selector))[property];
        return {
          top: colour('.sw-top', 'fill'),
          edge: colour('.sw-edge', 'stroke'),
          line: colour('.sw-line', 'stroke'),
          shadow: colour('.sw-shadow', 'fill'),
          housing: colour('.sw-stop-a', 'stopColor'),
          stem: [...art.querySelectorAll('[fill^="#"]')].map((node) => getComputedStyle(node).fill).join(' '),
        };
      });
    const dark = await paint();
    await page.click('#theme');
    const light = await paint();
    for (const part of ['top', 'edge', 'line', 'shadow', 'housing']) assert.notEqual(light[part], dark[part], part);
    assert.equal(light.stem, dark.stem);
    assert.match(dark.stem, /rgb\(217, 81, 85\)/);
  });
});
