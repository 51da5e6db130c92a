#!/usr/bin/env node
// The browser preview's sound preparation in headless Chromium, on the real
// studio page: from the page's load (its scripts have run) to the selected
// sound ready to play (the synthesis module fetched, compiled and its bank
// rendered), and to every one of the twenty-four sounds ready, as the page
// prepares them at start; the times from page start beside them.
//   node bench/page-bench.mjs [--runs N]
import { statSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { ROOT, launchBrowser, startServer, synthModulePath } from '../tests/page/harness.mjs';

const TARGET_SELECTED_MS = 150;
const TARGET_ALL_MS = 500;
const runsIndex = process.argv.indexOf('--runs');
const runs = runsIndex > 0 ? Number(process.argv[runsIndex + 1]) : 5;

const server = await startServer();
const browser = await launchBrowser();

async function once(sound) {
  // A new context per run: nothing cached from an earlier load.
  const context = await browser.newContext();
  try {
    await context.addInitScript({ path: path.join(ROOT, 'bench', 'page', 'marks.js') });
    await context.addInitScript({
      content: `localStorage.setItem('plinkmoor-preview', ${JSON.stringify(JSON.stringify({ sound }))});`,
    });
    const page = await context.newPage();
    // Load the origin once first: the renderer process Chromium starts for a
    // new site is not part of the page's own start (the desktop webview has it).
    await page.goto(`${server.origin}/tests/blank.html`);
    await page.goto(`${server.origin}/index.html`);
    await page.waitForFunction(() => window.benchMarks.selectedReady && window.benchMarks.allReady, null, {
      timeout: 60000,
    });
    return await page.evaluate(() => {
      const [module] = performance.getEntriesByName(new URL('/synth.wasm', location.href).href);
      return { ...window.benchMarks, moduleAsked: module?.startTime, moduleFetched: module?.responseEnd };
    });
  } finally {
    await context.close();
  }
}

// The synthesis alone on a blank page of the same origin: the module fetched
// and compiled, the first switch's bank, then every other bank in turn.
async function synthesisOnce() {
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await page.goto(`${server.origin}/tests/blank.html`);
    return await page.evaluate(async () => {
      const { SOUND_IDS, loadSynth, renderBank } = await import('/audio.js');
      const start = performance.now();
      await loadSynth();
      const loaded = performance.now();
      await renderBank('mx-red', 48000);
      const first = performance.now();
      for (const id of SOUND_IDS) await renderBank(id, 48000);
      return { loaded: loaded - start, first: first - loaded, all: performance.now() - first };
    });
  } finally {
    await context.close();
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const range = (values) =>
  `${median(values).toFixed(0).padStart(5)} ms (${Math.min(...values).toFixed(0)} to ${Math.max(...values).toFixed(0)})`;

try {
  // Other work on the machine stretches every figure; say how busy it was.
  const load = () => `load average ${os.loadavg()[0].toFixed(1)} on ${os.availableParallelism()} cores`;
  const module = synthModulePath();
  console.log(
    `browser preview sound preparation, Chromium ${browser.version()}, ${runs} runs each, median (min to max)`,
  );
  console.log(`synthesis module ${path.relative(ROOT, module)}: ${statSync(module).size} bytes`);
  console.log(`at start: ${load()}`);
  await once('cream'); // warm the browser's own start-up out of the figures
  for (const sound of ['cream', 'mx-red']) {
    const results = [];
    for (let i = 0; i < runs; i++) results.push(await once(sound));
    const column = (name) => results.map((r) => r[name]);
    const mark = (values, target) => (median(values) <= target ? 'within' : 'OVER');
    const step = (from, to) => results.map((r) => r[to] - r[from]);
    const selected = step('loaded', 'selectedReady');
    const all = step('loaded', 'allReady');
    console.log(`selected ${sound}:`);
    console.log(`  page loaded             ${range(column('loaded'))}  from page start (its scripts run)`);
    console.log(`  module asked for        ${range(column('moduleAsked'))}  from page start`);
    console.log(`  + module fetched        ${range(step('moduleAsked', 'moduleFetched'))}`);
    console.log(`  selected sound ready    ${range(column('selectedReady'))}  from page start`);
    console.log(`  all 24 sounds ready     ${range(column('allReady'))}  from page start`);
    console.log(
      `  selected sound ready    ${range(selected)}  after load; target <= ${TARGET_SELECTED_MS} ms: ${mark(selected, TARGET_SELECTED_MS)}`,
    );
    console.log(
      `  all 24 sounds ready     ${range(all)}  after load; target <= ${TARGET_ALL_MS} ms: ${mark(all, TARGET_ALL_MS)}`,
    );
  }
  const alone = [];
  for (let i = 0; i < runs; i++) alone.push(await synthesisOnce());
  console.log('synthesis alone, on a blank page:');
  console.log(`  module fetched and compiled ${range(alone.map((r) => r.loaded))}`);
  console.log(`  + first bank (mx-red)       ${range(alone.map((r) => r.first))}`);
  console.log(`  + all 24 banks              ${range(alone.map((r) => r.all))}`);
  console.log(`at end: ${load()}`);
} finally {
  await browser.close();
  await server.close();
}
