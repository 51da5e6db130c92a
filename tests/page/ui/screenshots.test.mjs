// The studio at the widths the layout changes for and a phone's, in both themes. Each
// run keeps a full-page picture in test-artifacts/page/ for a person to look
// at, and checks the layout facts each width promises.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { openStudio, studioHarness, waitAllPrepared } from './support.mjs';

const harness = studioHarness();

const layout = (page) =>
  page.evaluate(() => {
    const box = (selector) => document.querySelector(selector).getBoundingClientRect();
    const shown = (selector) => document.querySelector(selector).getClientRects().length > 0;
    const cards = [...document.querySelectorAll('#switch-grid .sound-card')].map((card) =>
      card.getBoundingClientRect(),
    );
    const firstRow = cards.filter((card) => Math.abs(card.top - cards[0].top) < 1);
    return {
      overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth,
      sidebarBeside: box('.sidebar').right <= box('.app').left,
      heroColumns: getComputedStyle(document.querySelector('.hero')).gridTemplateColumns.split(' ').length,
      volumeColumns:
        getComputedStyle(document.querySelector('.volume-panel')).display === 'grid'
          ? getComputedStyle(document.querySelector('.volume-panel')).gridTemplateColumns.split(' ').length
          : 1,
      cardsPerRow: firstRow.length,
      columnGap: firstRow.length > 1 ? Math.round(firstRow[1].left - firstRow[0].right) : null,
      descriptions: shown('.sound-card .card-description'),
      navIcons: shown('.nav-icon'),
      trayCard: shown('.tray-card'),
      badge: shown('.badge'),
      breadcrumb: shown('.breadcrumb'),
      artHeight: Math.round(box('.sound-card .card-art').height),
      pageTitle: getComputedStyle(document.querySelector('.page-title')).fontSize,
      soundName: getComputedStyle(document.getElementById('current-name')).fontSize,
    };
  });

const expected = {
  1280: {
    sidebarBeside: true,
    heroColumns: 2,
    volumeColumns: 1,
    descriptions: true,
    navIcons: true,
    trayCard: true,
    badge: true,
    breadcrumb: true,
    artHeight: 150,
    pageTitle: '32px',
    soundName: '30px',
    columnGap: 20,
  },
  860: {
    sidebarBeside: false,
    heroColumns: 1,
    volumeColumns: 1,
    descriptions: true,
    navIcons: false,
    trayCard: false,
    badge: false,
    breadcrumb: true,
    artHeight: 150,
    pageTitle: '32px',
    soundName: '30px',
    columnGap: 20,
  },
  600: {
    sidebarBeside: false,
    heroColumns: 1,
    volumeColumns: 1,
    cardsPerRow: 2,
    descriptions: false,
    navIcons: false,
    trayCard: false,
    badge: false,
    breadcrumb: false,
    artHeight: 104,
    pageTitle: '26px',
    soundName: '25px',
    columnGap: 14,
  },
};
// A phone held upright: the 620 px layout, narrower still.
expected[390] = { ...expected[600] };

// One page per theme, resized between widths: the layout answers to media
// and container queries alone.
const pages = {};
const studio = async (theme, width) => {
  pages[theme] ??= await openStudio(harness, {
    viewport: { width, height: 900 },
    storage: { 'plinkmoor-theme': theme },
  }).then(async (page) => {
    await waitAllPrepared(page);
    await page.evaluate(() => document.fonts.ready);
    return page;
  });
  const page = pages[theme];
  await page.setViewportSize({ width, height: 900 });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  return page;
};

// Opened in a hook so the pages last for the whole file.
before(async () => {
  await studio('dark', 1280);
  await studio('light', 1280);
});

describe('studio screenshots', () => {
  for (const theme of ['dark', 'light']) {
    for (const width of [1280, 860, 600, 390]) {
      test(`${width} px wide, ${theme} theme`, async () => {
        const page = await studio(theme, width);
        const facts = await layout(page);
        assert.equal(facts.overflow, 0, 'no sideways scrolling');
        for (const [name, value] of Object.entries(expected[width])) assert.equal(facts[name], value, name);
        await harness.screenshot(page, `studio-${width}-${theme}`, { fullPage: true });
      });
    }
  }

  test('between 860 and 1180 px the volume panel puts the slider beside the stat wells', async () => {
    const page = await studio('dark', 1000);
    const facts = await layout(page);
    assert.equal(facts.heroColumns, 1);
    assert.equal(facts.volumeColumns, 2);
    assert.equal(facts.sidebarBeside, true);
    await harness.screenshot(page, 'studio-1000-dark');
  });

  for (const view of ['settings', 'about']) {
    test(`the ${view} view at 1280, 600 and 390 px in both themes`, async () => {
      for (const theme of ['dark', 'light']) {
        for (const width of [1280, 600, 390]) {
          const page = await studio(theme, width);
          await page.click(`[data-view="${view}"]`);
          assert.equal((await layout(page)).overflow, 0);
          await harness.screenshot(page, `${view}-${width}-${theme}`, { fullPage: true });
          await page.click('[data-view="sounds"]');
        }
      }
    });
  }
});
