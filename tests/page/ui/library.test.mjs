// The sound library and the switch illustrations, in a browser preview.
import assert from 'node:assert/strict';
import { before, beforeEach, describe, test } from 'node:test';
import { ORIGINAL_IDS, SWITCH_IDS, openStudio, studioHarness, text, waitAllPrepared, waitReady } from './support.mjs';

const harness = studioHarness();
let shared;

// Most tests share one page and start from an unfiltered switches segment.
before(async () => {
  shared = await openStudio(harness);
  await waitReady(shared);
});
beforeEach(async () => {
  // The switches first: the type selector shows only there.
  await shared.click('.segment[data-category="switches"]');
  await shared.fill('#search', '');
  await shared.selectOption('#switch-type', 'all');
});

describe('sound library', () => {
  test('every sound has a card in catalogue order, and cards leave the loading state', async () => {
    const page = await openStudio(harness);
    const cards = () =>
      page.evaluate(() => ({
        switches: [...document.querySelectorAll('#switch-grid .sound-card')].map((card) => card.dataset.sound),
        originals: [...document.querySelectorAll('#sound-grid .sound-card')].map((card) => card.dataset.sound),
        loading: document.querySelectorAll('.sound-card.loading').length,
      }));
    const first = await cards();
    assert.deepEqual(first.switches, SWITCH_IDS);
    assert.deepEqual(first.originals, ORIGINAL_IDS);
    await waitAllPrepared(page);
    assert.equal((await cards()).loading, 0);
    // Named by what they show, so a voice command with the visible name finds them.
    assert.match(
      await page.locator('.sound-card[data-sound="mx-brown"]').ariaSnapshot(),
      /^- radio "Brown Tactile A restrained tap with a rounded finish\." *$/m,
    );
    await page.click('.segment[data-category="originals"]');
    assert.match(
      await page.locator('.sound-card[data-sound="bubble"]').ariaSnapshot(),
      /^- radio "Bubble pop Original A light pop with a quick pitch drop\." *$/m,
    );
    assert.equal(
      await page.textContent('.sound-card[data-sound="bronze"] .card-description'),
      'A sharp bump up top and a deep, hollow finish.',
    );
    assert.equal(await page.textContent('.sound-card[data-sound="cream"] .card-chip'), 'Original');
    assert.equal(await page.getAttribute('.sound-card[data-sound="cream"]', 'aria-checked'), 'true');
  });

  const visible = (page) =>
    page.evaluate(() =>
      [...document.querySelectorAll('.sound-card')]
        .filter((card) => card.offsetParent !== null)
        .map((card) => card.dataset.sound),
    );

  test('searching "tactile" with all types finds the five tactile switches', async () => {
    const page = shared;
    await page.fill('#search', '  Tactile ');
    assert.deepEqual(await visible(page), ['mx-brown', 'thock', 'soft', 'ivory', 'bronze']);
    assert.equal(await text(page, 'result-count'), '5 switches');
    assert.equal(await page.locator('#empty').isHidden(), true);
  });

  test('the type selector narrows switches; a search that matches nothing shows the empty state', async () => {
    const page = shared;
    await page.selectOption('#switch-type', 'Clicky');
    assert.deepEqual(await visible(page), ['mx-blue', 'clicky', 'sage', 'spring']);
    assert.equal(await text(page, 'result-count'), '4 switches');
    await page.fill('#search', 'navy');
    assert.deepEqual(await visible(page), ['clicky']);
    await page.selectOption('#switch-type', 'all');
    await page.fill('#search', 'organ');
    assert.deepEqual(await visible(page), []);
    assert.equal(await text(page, 'result-count'), '0 switches');
    assert.equal(await page.locator('#empty').isVisible(), true);
    assert.equal(await page.locator('#empty-other').isHidden(), true);

    await page.selectOption('#switch-type', 'Touch');
    await page.click('#reset-search');
    assert.equal(await page.inputValue('#search'), '');
    assert.equal(await page.inputValue('#switch-type'), 'all');
    assert.equal((await visible(page)).length, 20);
    assert.equal(await page.locator('#empty').isHidden(), true);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'search');
  });

  test('the originals segment hides the type selector and ignores it', async () => {
    const page = shared;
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
    assert.equal(await text(page, 'result-count'), '1 sound');

    // Back among the switches the type counts again; "pop" is the id of the linear Teal.
    await page.click('.segment[data-category="switches"]');
    assert.equal(await page.locator('#switch-type').isVisible(), true);
    assert.deepEqual(await visible(page), ['pop']);
    await page.selectOption('#switch-type', 'Clicky');
    assert.deepEqual(await visible(page), []);
    assert.equal(await page.locator('#empty').isVisible(), true);
    await page.selectOption('#switch-type', 'Linear');
    await page.fill('#search', 'teal');
    assert.deepEqual(await visible(page), ['pop']);
    await page.selectOption('#switch-type', 'Tactile');
    assert.deepEqual(await visible(page), []);
  });

  test('descriptions and ids are searched too', async () => {
    const page = shared;
    await page.fill('#search', 'laptop');
    assert.deepEqual(await visible(page), ['slate']);
    await page.fill('#search', 'MX-');
    assert.deepEqual(await visible(page), ['mx-red', 'mx-brown', 'mx-blue']);
    await page.click('.segment[data-category="originals"]');
    await page.fill('#search', 'snappy');
    assert.deepEqual(await visible(page), ['typewriter']);
  });

  test('when only the other collection matches, the empty state says how many and leads there', async () => {
    const page = shared;
    await page.fill('#search', 'snappy');
    assert.deepEqual(await visible(page), []);
    assert.equal(await text(page, 'empty-other'), '1 original matches');
    await page.click('#empty-other');
    assert.deepEqual(await visible(page), ['typewriter']);
    assert.equal(await page.getAttribute('.segment[data-category="originals"]', 'aria-pressed'), 'true');

    // The switches it counts are those the type selector lets through.
    await page.click('.segment[data-category="switches"]');
    await page.selectOption('#switch-type', 'Tactile');
    await page.click('.segment[data-category="originals"]');
    await page.fill('#search', 'clack');
    assert.deepEqual(await visible(page), []);
    assert.equal(await page.locator('#empty-other').isHidden(), true, 'no tactile switch clacks');
    await page.click('.segment[data-category="switches"]');
    await page.selectOption('#switch-type', 'all');
    await page.click('.segment[data-category="originals"]');
    assert.equal(await text(page, 'empty-other'), '5 switches match');
    await page.click('#empty-other');
    assert.deepEqual(await visible(page), ['mx-red', 'creamy', 'pop', 'bamboo', 'ink']);
  });

  test('selecting a card updates the current sound panel and its colour', async () => {
    const page = shared;
    await page.click('.sound-card[data-sound="spring"]');
    assert.equal(await text(page, 'current-name'), 'Vintage Spring');
    assert.equal(await text(page, 'current-type'), 'Clicky switch');
    assert.equal(await text(page, 'current-description'), 'A sharp snap with a little metallic ping.');
    assert.equal(await page.getAttribute('.sound-card[data-sound="spring"]', 'aria-checked'), 'true');
    assert.equal(await page.getAttribute('.sound-card[data-sound="cream"]', 'aria-checked'), 'false');
    assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue('--sound')), '#a5aa96');
    await waitReady(page);
  });
});

describe('illustrations', () => {
  test('twenty-five illustrations keep distinct gradient ids that their shapes use', async () => {
    const page = shared;
    const ids = await page.evaluate(() => ({
      all: [...document.querySelectorAll('.switch-illustration linearGradient')].map((node) => node.id),
      count: document.querySelectorAll('.switch-illustration').length,
      broken: [...document.querySelectorAll('.switch-illustration [fill^="url(#"]')].filter(
        (node) => !document.getElementById(node.getAttribute('fill').slice(5, -1)),
      ).length,
    }));
    assert.equal(ids.count, 25);
    assert.equal(ids.all.length, 50);
    assert.equal(new Set(ids.all).size, 50);
    assert.ok(ids.all.includes('current-body') && ids.all.includes('current-stem'));
    assert.ok(ids.all.includes('card-mx-red-body') && ids.all.includes('card-wood-stem'));
    assert.equal(ids.broken, 0);
  });

  test('pressing the large illustration sinks its stem without redrawing it', async () => {
    const page = shared;
    await page.evaluate(() => {
      window.artBefore = document.querySelector('#current-art svg');
      const picture = window.artBefore.getBoundingClientRect();
      const stem = document.querySelector('#current-art .switch-stem').getBoundingClientRect();
      window.stemRest = ((stem.top - picture.top) * 150) / picture.width;
    });
    await page.locator('#current-art').scrollIntoViewIfNeeded();
    const box = await page.locator('#current-art').boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    assert.equal(await page.locator('#current-art').getAttribute('class'), 'current-art pressing');
    // The stem's top, in the picture's own units (150 across its width), goes 9 down.
    await page.waitForFunction(() => {
      const picture = document.querySelector('#current-art svg').getBoundingClientRect();
      const stem = document.querySelector('#current-art .switch-stem').getBoundingClientRect();
      const sunk = ((stem.top - picture.top) * 150) / picture.width - window.stemRest;
      return Math.abs(sunk - 9) < 0.05;
    });
    await page.mouse.up();
    assert.equal(await page.evaluate(() => document.querySelector('#current-art svg') === window.artBefore), true);
    assert.equal(await page.locator('#current-art').getAttribute('class'), 'current-art');
  });

  test('a pressed card sinks its stem 8 units; reduced motion turns transitions off', async () => {
    const page = shared;
    const card = page.locator('.sound-card[data-sound="mx-red"]');
    await card.scrollIntoViewIfNeeded();
    const box = await card.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + 60);
    await page.mouse.down();
    assert.equal(await card.evaluate((node) => node.classList.contains('pressing')), true);
    await page.waitForFunction(
      () =>
        new DOMMatrix(
          getComputedStyle(document.querySelector('.sound-card[data-sound="mx-red"] .switch-stem')).transform,
        ).f === 8,
    );
    await page.mouse.up();
    assert.notEqual(await card.evaluate((node) => getComputedStyle(node).transitionDuration), '0s');
    await page.emulateMedia({ reducedMotion: 'reduce' });
    assert.equal(await card.evaluate((node) => getComputedStyle(node).transitionDuration), '0s');
    assert.equal(
      await page.evaluate(() => getComputedStyle(document.querySelector('.key'), '::after').transitionDuration),
      '0s',
    );
  });
});
