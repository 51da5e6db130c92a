// The studio opened in a plain browser: no bridge, settings in page storage,
// sounds through the page's own player.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { ORIGINAL_IDS, SWITCH_IDS, openStudio, studioHarness, text, waitAllPrepared, waitReady } from './support.mjs';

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
    { name: 'a record with an unknown sound is ignored whole', stored: JSON.stringify({ sound: 'organ', volume: 80, release: false }),
      expect: { name: 'Creamy keys', volume: '45', release: true } },
    { name: 'text that is not JSON keeps the defaults', stored: '{volume: 80',
      expect: { name: 'Creamy keys', volume: '45', release: true } },
    { name: 'a record without a sound keeps the defaults', stored: JSON.stringify({ volume: 10 }),
      expect: { name: 'Creamy keys', volume: '45', release: true } },
    { name: 'a valid record merges over the defaults', stored: JSON.stringify({ sound: 'mx-blue', volume: 70, release: false }),
      expect: { name: 'Blue', volume: '70', release: false } },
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
    assert.deepEqual(stored, { enabled: false, volume: 45, sound: 'thock', variation: true, release: true, startup: false });
    await page.reload();
    await waitReady(page);
    assert.equal(await text(page, 'current-name'), 'Amber');
    assert.equal(await text(page, 'enabled-label'), 'Paused');
    assert.equal(await page.getAttribute('#enabled', 'aria-checked'), 'false');
  });
});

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

  for (const stored of ['', 'dark', 'garbage', 'LIGHT', ' light']) {
    test(`a stored theme of ${JSON.stringify(stored)} gives dark`, async () => {
      const page = await openStudio(harness, { storage: { 'plinkmoor-theme': stored } });
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
    });
  }

  test('the saved theme applies before the first paint', async () => {
    // Records the theme at the moment the body starts, before anything can paint.
    const page = await openStudio(harness, {
      storage: { 'plinkmoor-theme': 'light' },
      initScripts: [{
        content: `new MutationObserver((changes, observer) => {
          if (!document.body) return;
          window.bodyTheme = document.documentElement.dataset.theme;
          observer.disconnect();
        }).observe(document, { childList: true, subtree: true });`,
      }],
    });
    assert.equal(await page.evaluate(() => window.bodyTheme), 'light');
  });

  test('without page storage the page starts dark, still switches, and reports nothing', async () => {
    const page = await openStudio(harness, {
      initScripts: [{
        content: `Object.defineProperty(window, 'localStorage', {
          get() { throw new DOMException('The operation is insecure.', 'SecurityError'); } });`,
      }],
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
    const paint = () => page.evaluate(() => {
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

describe('sound library', () => {
  test('every sound has a card in catalogue order, and cards leave the loading state', async () => {
    const page = await openStudio(harness, { realAudio: true });
    const cards = () => page.evaluate(() => ({
      switches: [...document.querySelectorAll('#switch-grid .sound-card')].map((card) => card.dataset.sound),
      originals: [...document.querySelectorAll('#sound-grid .sound-card')].map((card) => card.dataset.sound),
      loading: document.querySelectorAll('.sound-card.loading').length,
    }));
    const first = await cards();
    assert.deepEqual(first.switches, SWITCH_IDS);
    assert.deepEqual(first.originals, ORIGINAL_IDS);
    await waitAllPrepared(page);
    assert.equal((await cards()).loading, 0);
    assert.equal(await page.getAttribute('.sound-card[data-sound="mx-brown"]', 'aria-label'),
      'Brown, Tactile switch. Press to hear, release to select.');
    assert.equal(await page.getAttribute('.sound-card[data-sound="bubble"]', 'aria-label'),
      'Bubble pop, original. Press to hear, release to select.');
    assert.equal(await page.textContent('.sound-card[data-sound="bronze"] .card-description'),
      'A sharp bump up top and a deep, hollow finish.');
    assert.equal(await page.textContent('.sound-card[data-sound="cream"] .card-chip'), 'Original');
    assert.equal(await page.getAttribute('.sound-card[data-sound="cream"]', 'aria-pressed'), 'true');
  });

  const visible = (page) => page.evaluate(() => [...document.querySelectorAll('.sound-card')]
    .filter((card) => card.offsetParent !== null).map((card) => card.dataset.sound));

  test('searching "tactile" with all types finds the five tactile switches', async () => {
    const page = await openStudio(harness);
    await page.fill('#search', '  Tactile ');
    assert.deepEqual(await visible(page), ['mx-brown', 'thock', 'soft', 'ivory', 'bronze']);
    assert.equal(await text(page, 'result-count'), '5 switches');
    assert.equal(await page.locator('#empty').isHidden(), true);
  });

  test('the type selector narrows switches; names and types are searched, descriptions are not', async () => {
    const page = await openStudio(harness);
    await page.selectOption('#switch-type', 'Clicky');
    assert.deepEqual(await visible(page), ['mx-blue', 'clicky', 'sage', 'spring']);
    assert.equal(await text(page, 'result-count'), '4 switches');
    await page.fill('#search', 'navy');
    assert.deepEqual(await visible(page), ['clicky']);
    await page.selectOption('#switch-type', 'all');
    await page.fill('#search', 'keyboard');
    assert.deepEqual(await visible(page), []);
    assert.equal(await text(page, 'result-count'), '0 switches');
    assert.equal(await page.locator('#empty').isVisible(), true);

    await page.selectOption('#switch-type', 'Touch');
    await page.click('#reset-search');
    assert.equal(await page.inputValue('#search'), '');
    assert.equal(await page.inputValue('#switch-type'), 'all');
    assert.equal((await visible(page)).length, 20);
    assert.equal(await page.locator('#empty').isHidden(), true);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'search');
  });

  test('the originals segment hides the type selector and ignores it', async () => {
    const page = await openStudio(harness);
    await page.selectOption('#switch-type', 'Linear');
    await page.click('.segment[data-category="originals"]');
    assert.deepEqual(await visible(page), ORIGINAL_IDS);
    assert.equal(await text(page, 'result-count'), '4 sounds');
    assert.equal(await page.locator('#switch-type').isHidden(), true);
    assert.equal(await page.locator('#switch-grid').isHidden(), true);
    assert.equal(await page.getAttribute('.segment[data-category="originals"]', 'aria-pressed'), 'true');
    assert.equal(await page.getAttribute('.segment[data-category="switches"]', 'aria-pressed'), 'false');
    await page.fill('#search', 'pop');
    assert.deepEqual(await visible(page), ['bubble']);
    assert.equal(await text(page, 'result-count'), '1 sounds');

    await page.click('.segment[data-category="switches"]');
    assert.equal(await page.locator('#switch-type').isVisible(), true);
    assert.deepEqual(await visible(page), ['pop']);
  });

  test('selecting a card updates the current sound panel and its colour', async () => {
    const page = await openStudio(harness);
    await waitReady(page);
    await page.click('.sound-card[data-sound="spring"]');
    assert.equal(await text(page, 'current-name'), 'Vintage Spring');
    assert.equal(await text(page, 'current-type'), 'Clicky switch');
    assert.equal(await text(page, 'current-description'), 'A sharp snap with a little metallic ping.');
    assert.equal(await page.getAttribute('.sound-card[data-sound="spring"]', 'aria-pressed'), 'true');
    assert.equal(await page.getAttribute('.sound-card[data-sound="cream"]', 'aria-pressed'), 'false');
    assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue('--sound')), '#a5aa96');
    await waitReady(page);
  });
});

describe('illustrations', () => {
  test('twenty-five illustrations keep distinct gradient ids that their shapes use', async () => {
    const page = await openStudio(harness);
    await waitReady(page);
    const ids = await page.evaluate(() => ({
      all: [...document.querySelectorAll('.switch-illustration linearGradient')].map((node) => node.id),
      count: document.querySelectorAll('.switch-illustration').length,
      broken: [...document.querySelectorAll('.switch-illustration [fill^="url(#"]')]
        .filter((node) => !document.getElementById(node.getAttribute('fill').slice(5, -1))).length,
    }));
    assert.equal(ids.count, 25);
    assert.equal(ids.all.length, 50);
    assert.equal(new Set(ids.all).size, 50);
    assert.ok(ids.all.includes('current-body') && ids.all.includes('current-stem'));
    assert.ok(ids.all.includes('card-mx-red-body') && ids.all.includes('card-wood-stem'));
    assert.equal(ids.broken, 0);
  });

  test('pressing the large illustration sinks its stem without redrawing it', async () => {
    const page = await openStudio(harness);
    await waitReady(page);
    await page.evaluate(() => { window.artBefore = document.querySelector('#current-art svg'); });
    const box = await page.locator('#current-art').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    assert.equal(await page.locator('#current-art').getAttribute('class'), 'current-art pressing');
    await page.waitForFunction(() => {
      const matrix = new DOMMatrix(getComputedStyle(document.querySelector('#current-art .switch-stem')).transform);
      return matrix.f === 9;
    });
    await page.mouse.up();
    assert.equal(await page.evaluate(() => document.querySelector('#current-art svg') === window.artBefore), true);
    assert.equal(await page.locator('#current-art').getAttribute('class'), 'current-art');
  });

  test('a pressed card sinks its stem 8 units; reduced motion turns transitions off', async () => {
    const page = await openStudio(harness);
    const card = page.locator('.sound-card[data-sound="mx-red"]');
    const box = await card.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + 60);
    await page.mouse.down();
    assert.equal(await card.evaluate((node) => node.classList.contains('pressing')), true);
    await page.waitForFunction(() => new DOMMatrix(getComputedStyle(
      document.querySelector('.sound-card[data-sound="mx-red"] .switch-stem')).transform).f === 8);
    await page.mouse.up();
    assert.notEqual(await card.evaluate((node) => getComputedStyle(node).transitionDuration), '0s');
    await page.emulateMedia({ reducedMotion: 'reduce' });
    assert.equal(await card.evaluate((node) => getComputedStyle(node).transitionDuration), '0s');
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.key')).transitionDuration), '0s');
  });
});

describe('preview and volume', () => {
  test('the preview lights P, L, I, N, K, Space and Enter in order, then the button returns', async () => {
    const page = await openStudio(harness);
    await waitReady(page);
    await page.evaluate(() => {
      window.lit = [];
      new MutationObserver((changes) => {
        for (const change of changes) {
          if (change.target.classList.contains('pressed')) window.lit.push(change.target.dataset.code);
        }
      }).observe(document.getElementById('keyboard'), { attributes: true, attributeFilter: ['class'], subtree: true });
    });
    await page.click('#preview');
    assert.equal(await page.getAttribute('#preview', 'aria-busy'), 'true');
    assert.equal(await page.locator('#preview').isDisabled(), true);
    await page.waitForFunction(() => !document.getElementById('preview').hasAttribute('aria-busy'), null, { timeout: 5000 });
    assert.deepEqual(await page.evaluate(() => window.lit), ['KeyP', 'KeyL', 'KeyI', 'KeyN', 'KeyK', 'Space', 'Enter']);
    assert.equal(await page.locator('#preview').isEnabled(), true);
    assert.equal(await page.locator('.key.pressed').count(), 0);
    assert.equal(await text(page, 'last-key'), 'Ready');
  });

  test('the slider updates the readout while moving and saves once, on release', async () => {
    const page = await openStudio(harness, {
      initScripts: [{
        content: `window.previewWrites = [];
          const write = Storage.prototype.setItem;
          Storage.prototype.setItem = function (key, value) {
            if (key === 'plinkmoor-preview') window.previewWrites.push(JSON.parse(value).volume);
            return write.call(this, key, value);
          };`,
      }],
    });
    await waitReady(page);
    const box = await page.locator('#volume').boundingBox();
    const at = (fraction) => box.x + 12 + (box.width - 24) * fraction;
    const y = box.y + box.height / 2;
    await page.mouse.move(at(0.45), y);
    await page.mouse.down();
    const readouts = [];
    for (const fraction of [0.55, 0.65, 0.8]) {
      await page.mouse.move(at(fraction), y, { steps: 3 });
      readouts.push(await text(page, 'volume-value'));
    }
    assert.deepEqual(await page.evaluate(() => window.previewWrites), []);
    await page.mouse.up();
    const final = Number(await page.inputValue('#volume'));
    assert.ok(final >= 75, `slider at ${final}`);
    assert.equal(new Set(readouts).size, 3, readouts.join(' '));
    assert.equal(readouts.at(-1), `${final}%`);
    assert.deepEqual(await page.evaluate(() => window.previewWrites), [final]);
  });
});
