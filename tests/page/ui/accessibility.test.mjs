// Accessibility of the studio: an axe-core audit of every view at a wide and
// a phone width in both themes, the cards as one single-choice group per
// collection, focus that looks unlike selection, and a status note that
// speaks only when its text changes.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { before, describe, test } from 'node:test';
import { ROOT } from '../harness.mjs';
import { openStudio, studioHarness, text, waitAllPrepared, waitReady } from './support.mjs';

const harness = studioHarness();
const AXE = await readFile(path.join(ROOT, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');

// One page per theme, resized and navigated between audits.
const pages = {};
before(async () => {
  for (const theme of ['dark', 'light']) {
    const page = await openStudio(harness, {
      viewport: { width: 1280, height: 900 },
      storage: { 'plinkmoor-theme': theme },
    });
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await waitAllPrepared(page);
    await page.evaluate(() => document.fonts.ready);
    // The page's content security policy does not apply to scripts run from here.
    await page.evaluate(AXE);
    pages[theme] = page;
  }
});

/** axe's violations on the page as it stands, one line per rule and element. */
const violations = (page) =>
  page.evaluate(async () => {
    const results = await window.axe.run(document, { resultTypes: ['violations'] });
    return results.violations.flatMap((rule) =>
      rule.nodes.map((node) => `${rule.id}: ${node.target.join(' ')}: ${node.failureSummary.replace(/\s+/g, ' ')}`),
    );
  });

describe('axe-core audit', () => {
  for (const theme of ['dark', 'light']) {
    for (const width of [1280, 390]) {
      for (const view of ['sounds', 'settings', 'about']) {
        test(`${view} at ${width} px, ${theme} theme: no violations`, async () => {
          const page = pages[theme];
          await page.setViewportSize({ width, height: 900 });
          await page.click(`[data-view="${view}"]`);
          assert.deepEqual(await violations(page), []);
        });
      }
    }
  }

  test('the notice and the error banner pass too, in both themes', async () => {
    for (const theme of ['dark', 'light']) {
      const page = pages[theme];
      await page.setViewportSize({ width: 1280, height: 900 });
      await page.click('[data-view="settings"]');
      await page.click('#hide');
      await page.evaluate(async () => (await import('/notices.js')).showError('Audio could not play.'));
      assert.equal(await page.locator('#notice').isVisible(), true);
      assert.equal(await page.locator('#error').isVisible(), true);
      assert.deepEqual(await violations(page), [], theme);
      await harness.screenshot(page, `banners-${theme}`, { clip: { x: 0, y: 0, width: 1280, height: 420 } });
      await page.click('#notice-close');
      await page.click('#error-close');
    }
  });
});

describe('text on gradients', () => {
  // axe cannot judge text over a gradient; every stop of these must hold 4.5:1.
  const luminance = ([r, g, b]) => {
    const linear = (c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
    return 0.2126 * linear(r / 255) + 0.7152 * linear(g / 255) + 0.0722 * linear(b / 255);
  };
  const contrast = (a, b) => {
    const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (light + 0.05) / (dark + 0.05);
  };
  const channels = (text) =>
    [...text.matchAll(/rgba?\(([^)]+)\)/g)].map((m) => m[1].split(',').slice(0, 3).map(Number));

  for (const theme of ['dark', 'light']) {
    test(`the preview and Ko-fi buttons, ${theme} theme`, async () => {
      const page = pages[theme];
      await page.setViewportSize({ width: 1280, height: 900 });
      for (const [view, selector] of [
        ['sounds', '#preview'],
        ['about', '#kofi-link'],
      ]) {
        await page.click(`[data-view="${view}"]`);
        const { color, background } = await page.locator(selector).evaluate((node) => ({
          color: getComputedStyle(node).color,
          background: getComputedStyle(node).backgroundImage,
        }));
        const [ink] = channels(color);
        const stops = channels(background);
        assert.equal(stops.length, 2, background);
        for (const stop of stops) assert.ok(contrast(ink, stop) >= 4.5, `${selector}: ${color} on ${stop}`);
      }
    });
  }
});

describe('sound cards', () => {
  test('each collection is one radio group; a card is named by its own visible text', async () => {
    const page = pages.dark;
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.click('[data-view="sounds"]');
    const groups = await page.evaluate(() =>
      ['switch-grid', 'sound-grid'].map((id) => {
        const grid = document.getElementById(id);
        return {
          role: grid.getAttribute('role'),
          label: grid.getAttribute('aria-label'),
          roles: new Set([...grid.children].map((card) => card.getAttribute('role'))).size,
          checked: grid.querySelectorAll('[aria-checked="true"]').length,
        };
      }),
    );
    assert.deepEqual(groups, [
      { role: 'radiogroup', label: 'Mechanical switches', roles: 1, checked: 0 },
      { role: 'radiogroup', label: 'Originals', roles: 1, checked: 1 },
    ]);
    const brown = await page.locator('.sound-card[data-sound="mx-brown"]').ariaSnapshot();
    assert.match(brown, /^- radio "Brown Tactile A restrained tap with a rounded finish\." *$/m);
  });

  test('Tab reaches one card per group; arrows move and choose; focus looks unlike selection', async () => {
    const page = await openStudio(harness, { viewport: { width: 1280, height: 900 } });
    // No transitions: the rings are read as they end up, not halfway.
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await waitReady(page);
    const focused = () => page.evaluate(() => document.activeElement.dataset.sound ?? null);
    await page.focus('#switch-type');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'mx-red', 'no switch is chosen: the first card takes the focus');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), null, 'one Tab leaves the group');

    await page.focus('.sound-card[data-sound="mx-red"]');
    await page.keyboard.press('ArrowRight');
    assert.equal(await focused(), 'mx-brown');
    await page.waitForFunction(() => document.getElementById('current-name').textContent === 'Brown');
    assert.equal(await page.getAttribute('.sound-card[data-sound="mx-brown"]', 'aria-checked'), 'true');
    assert.equal(await page.getAttribute('.sound-card[data-sound="mx-brown"]', 'tabindex'), '0');
    assert.equal(await page.getAttribute('.sound-card[data-sound="mx-red"]', 'tabindex'), '-1');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowUp');
    assert.equal(await focused(), 'spring', 'moving back from the first card wraps to the last');
    await page.fill('#search', 'tactile');
    await page.focus('.sound-card[data-sound="mx-brown"]');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(), 'thock', 'hidden cards are skipped');
    await page.keyboard.press('End');
    assert.equal(await focused(), 'bronze');
    await page.keyboard.press('Home');
    assert.equal(await focused(), 'mx-brown');
    await page.waitForFunction(() => document.getElementById('current-name').textContent === 'Brown');

    // The chosen card, focused from the keyboard: its focus ring is not its selection ring.
    const look = await page.evaluate(() => {
      const card = document.activeElement;
      const style = getComputedStyle(card);
      const probe = document.createElement('span');
      probe.style.color = 'var(--accent)';
      document.body.append(probe);
      const accent = getComputedStyle(probe).color;
      probe.remove();
      return {
        checked: card.getAttribute('aria-checked'),
        outline: style.outlineStyle,
        width: parseFloat(style.outlineWidth),
        color: style.outlineColor,
        accent,
        selectionRing: style.boxShadow.includes(accent),
      };
    });
    assert.equal(look.checked, 'true');
    assert.equal(look.selectionRing, true);
    assert.notEqual(look.outline, 'none');
    assert.ok(look.width >= 2);
    assert.notEqual(look.color, look.accent);
  });
});

describe('status note', () => {
  test('speaks only when its text changes', async () => {
    const page = await openStudio(harness);
    await waitReady(page);
    await page.evaluate(() => {
      window.noteChanges = 0;
      new MutationObserver((records) => {
        window.noteChanges += records.length;
      }).observe(document.getElementById('preview-note'), { childList: true, characterData: true, subtree: true });
    });
    // Each of these redraws the page; none changes the note.
    await page.click('#enabled');
    await page.click('#enabled');
    await page.click('[data-view="settings"]');
    await page.click('#variation');
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
    assert.equal(await page.evaluate(() => window.noteChanges), 0);
    assert.equal(await text(page, 'preview-note'), 'Ready to play');
  });
});
