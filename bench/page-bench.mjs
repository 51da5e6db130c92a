#!/usr/bin/env node
// Sound preparation in headless Chromium: from page start to the selected
// sound's bank ready, and to all twenty switch banks ready with every render
// started at once, as the interface does at start-up.
//   node bench/page-bench.mjs [--runs N]
import os from 'node:os';
import path from 'node:path';
import { DEFAULT_MOUNTS, ROOT, launchBrowser, startServer } from '../tests/page/harness.mjs';

const TARGET_SELECTED_MS = 150;
const TARGET_ALL_MS = 2000;
const runsIndex = process.argv.indexOf('--runs');
const runs = runsIndex > 0 ? Number(process.argv[runsIndex + 1]) : 5;

const server = await startServer({ mounts: { ...DEFAULT_MOUNTS, '/bench/': path.join(ROOT, 'bench', 'page') } });
const browser = await launchBrowser();

async function once(sound) {
  // A new context per run: nothing cached from an earlier load.
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    // Load the origin once first: the renderer process Chromium starts for a
    // new site is not part of the page's own start (the desktop webview has it).
    await page.goto(`${server.origin}/tests/blank.html`);
    await page.goto(`${server.origin}/bench/bench.html?sound=${sound}`);
    return await page.evaluate(async () => (await import('/bench/bench.js')).result);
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
  console.log(`page sound preparation, Chromium ${browser.version()}, ${runs} runs each, median (min to max)`);
  console.log(`at start: ${load()}`);
  await once('cream'); // warm the browser's own start-up out of the figures
  for (const sound of ['cream', 'mx-red']) {
    const results = [];
    for (let i = 0; i < runs; i++) results.push(await once(sound));
    const column = (name) => results.map((r) => r[name]);
    const step = (from, to) => results.map((r) => r[to] - r[from]);
    const mark = (values, target) => (median(values) < target ? 'within' : 'OVER');
    const selected = column('selectedReady');
    const all = column('allReady');
    const rate = median(column('rendersPerSecond'));
    console.log(`selected ${sound}:`);
    console.log(`  page scripts loaded     ${range(column('loaded'))}`);
    console.log(`  + live context running  ${range(step('loaded', 'initialized'))}`);
    console.log(`  + selected sound ready  ${range(step('initialized', 'selectedReady'))}`);
    console.log(`  + all banks ready       ${range(step('selectedReady', 'allReady'))}`);
    console.log(
      `  selected sound ready    ${range(selected)}  from page start; target < ${TARGET_SELECTED_MS} ms: ${mark(selected, TARGET_SELECTED_MS)}`,
    );
    console.log(
      `  all switch banks ready  ${range(all)}  from page start; target < ${TARGET_ALL_MS} ms: ${mark(all, TARGET_ALL_MS)}`,
    );
    console.log(`  renders at once         ${results[0].renders}, ${rate.toFixed(0)} renders/s`);
  }
  console.log(`at end: ${load()}`);
} finally {
  await browser.close();
  await server.close();
}
