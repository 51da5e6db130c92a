#!/usr/bin/env node
// Sound preparation in headless Chromium: from page start to the selected
// sound's bank ready, and to all twenty switch banks ready with every render
// started at once, as the interface does at start-up.
//   node bench/page-bench.mjs [--runs N]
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
    await page.goto(`${server.origin}/bench/bench.html?sound=${sound}`);
    return await page.evaluate(async () => (await import('/bench/bench.js')).result);
  } finally {
    await context.close();
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const range = (values) => `${median(values).toFixed(0).padStart(5)} ms (${Math.min(...values).toFixed(0)} to ${Math.max(...values).toFixed(0)})`;

try {
  console.log(`page sound preparation, Chromium ${browser.version()}, ${runs} runs each, median (min to max)`);
  await once('cream'); // warm the browser's own start-up out of the figures
  for (const sound of ['cream', 'mx-red']) {
    const results = [];
    for (let i = 0; i < runs; i++) results.push(await once(sound));
    const loaded = results.map((r) => r.loaded);
    const initialized = results.map((r) => r.initialized);
    const selected = results.map((r) => r.selectedReady);
    const all = results.map((r) => r.allReady);
    const rate = median(results.map((r) => r.rendersPerSecond));
    const mark = (value, target) => (value < target ? 'within' : 'OVER');
    console.log(`selected ${sound}:`);
    console.log(`  page scripts loaded     ${range(loaded)}`);
    console.log(`  live context running    ${range(initialized)}`);
    console.log(`  selected sound ready    ${range(selected)}  target < ${TARGET_SELECTED_MS} ms: ${mark(median(selected), TARGET_SELECTED_MS)}`);
    console.log(`  all switch banks ready  ${range(all)}  target < ${TARGET_ALL_MS} ms: ${mark(median(all), TARGET_ALL_MS)}`);
    console.log(`  renders at once         ${results[0].renders}, ${rate.toFixed(0)} renders/s`);
  }
} finally {
  await browser.close();
  await server.close();
}
