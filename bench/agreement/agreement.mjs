// Sets the native renders beside the browser engines' renders of the same
// recipes: the reference Web Audio code (bench/agreement/reference) run in
// Chromium (playwright-core) and in WebKitGTK (webkit_render), and every
// buffer synth_dump writes. Prints, per sound, the worst buffer of each pair
// and a summary; with --check fails when, for some buffer, the native render
// is further from an engine than the engines are from each other (largest
// sample difference or SNR): by default the nearer engine, with
// --both-engines each of them.
//
//   node bench/agreement/agreement.mjs --synth-dump BIN [--webkit-render BIN]
//        [--out DIR] [--check [--both-engines]] [--reuse-engines]
//
// Buffers are compared on the render's own timeline: a switch render is
// 0.35 s from time 0 with its quiet lead-in cut, so a buffer of n frames
// starts at frame 15435 - n and the frames cut count as silence. A pair whose
// cuts differ is counted; the difference still shows in its figures.
import { spawn } from 'node:child_process';
import { mkdir, readFile, rename, writeFile } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import { parseArgs } from 'node:util';
import sirv from 'sirv';
import { ROOT, launchBrowser } from '../../tests/page/harness.mjs';

const SWITCH_FRAMES = 15435;
const PAGE = '/bench/agreement/render-all.html';

const { values: options } = parseArgs({
  options: {
    'synth-dump': { type: 'string' },
    'webkit-render': { type: 'string' },
    out: { type: 'string', default: path.join(ROOT, 'build', 'agreement') },
    check: { type: 'boolean', default: false },
    'both-engines': { type: 'boolean', default: false },
    'reuse-engines': { type: 'boolean', default: false },
  },
});

function fail(message) {
  console.error(`agreement: ${message}`);
  process.exit(1);
}

// Serves the source tree read-only and takes the page's results by POST
// into the output folder (names of letters and a dot only).
async function startServer(out) {
  const serve = sirv(ROOT, { dev: true, dotfiles: false });
  const server = http.createServer((req, res) => {
    const result = /^\/result\/([a-z]+\.(?:f32|json))$/.exec(req.url);
    if (req.method !== 'POST') return serve(req, res, () => ((res.statusCode = 404), res.end()));
    if (!result) return ((res.statusCode = 400), res.end());
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', async () => {
      const file = path.join(out, result[1]);
      await writeFile(`${file}.part`, Buffer.concat(chunks));
      await rename(`${file}.part`, file);
      res.end();
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => (server.closeAllConnections(), server.close(resolve))),
  };
}

function runProgram(file, args, env = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(file, args, { stdio: ['ignore', 'inherit', 'inherit'], env: { ...process.env, ...env } });
    child.once('error', reject);
    child.once('exit', (code, signal) =>
      code === 0 ? resolve() : reject(new Error(`${path.basename(file)} ended with ${signal ?? code}`)),
    );
  });
}

async function renderInChromium(origin) {
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error));
    await page.goto(`${origin}${PAGE}?engine=chromium`);
    // The module may still be loading its imports when the page has loaded.
    await page.waitForFunction(() => window.agreementDone !== undefined, null, { timeout: 60000 });
    await page.evaluate(() => window.agreementDone);
    if (errors.length) throw errors[0];
  } finally {
    await browser.close();
  }
}

async function readRenders(out, name) {
  const index = JSON.parse(await readFile(path.join(out, `${name}.json`), 'utf8'));
  const bytes = await readFile(path.join(out, `${name}.f32`));
  const data = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);
  const parts = Array.isArray(index) ? index : index.parts;
  const byKey = new Map();
  for (const part of parts) {
    byKey.set(keyOf(part), { ...part, samples: data.subarray(part.offset, part.offset + part.frames) });
  }
  return { name, byKey, milliseconds: index.milliseconds, userAgent: index.userAgent };
}

const keyOf = ({ sound, phase, kind, seed }) => `${sound} ${phase} ${kind} ${seed}`;

// Where a buffer starts on its render's timeline (frames cut from the front).
const leadOf = (part) => (part.seed === 0 ? 0 : SWITCH_FRAMES - part.frames);

/** Largest difference, SNR in dB (signal = reference) and peaks of test against reference. */
export function compare(test, reference) {
  const testLead = leadOf(test);
  const referenceLead = leadOf(reference);
  const end = Math.max(testLead + test.frames, referenceLead + reference.frames);
  let maxDiff = 0;
  let signal = 0;
  let noise = 0;
  let testPeak = 0;
  let referencePeak = 0;
  for (let n = Math.min(testLead, referenceLead); n < end; n++) {
    const a = n >= testLead && n - testLead < test.frames ? test.samples[n - testLead] : 0;
    const r = n >= referenceLead && n - referenceLead < reference.frames ? reference.samples[n - referenceLead] : 0;
    const d = a - r;
    maxDiff = Math.max(maxDiff, Math.abs(d));
    signal += r * r;
    noise += d * d;
    testPeak = Math.max(testPeak, Math.abs(a));
    referencePeak = Math.max(referencePeak, Math.abs(r));
  }
  const snr = noise === 0 ? Infinity : 10 * Math.log10(signal / noise);
  return { maxDiff, snr, testPeak, referencePeak, leadDiff: testLead - referenceLead };
}

const PAIRS = [
  ['webkit', 'chromium', 'WebKitGTK vs Chromium'],
  ['native', 'chromium', 'native vs Chromium'],
  ['native', 'webkit', 'native vs WebKitGTK'],
];

function measure(sets) {
  const [first] = Object.values(sets);
  const rows = [];
  for (const key of first.byKey.keys()) {
    const row = { key, sound: key.split(' ')[0] };
    for (const [test, reference] of PAIRS) {
      if (!sets[test] || !sets[reference]) continue;
      const a = sets[test].byKey.get(key);
      const r = sets[reference].byKey.get(key);
      if (!a || !r) fail(`${key} missing from ${a ? reference : test}`);
      row[`${test}~${reference}`] = compare(a, r);
    }
    rows.push(row);
  }
  return rows;
}

const fmtDiff = (x) => (x === undefined ? '-' : x === 0 ? '0' : x.toExponential(1));
const fmtSnr = (x) => (x === undefined ? '-' : x === Infinity ? 'inf' : x.toFixed(1));

function worstBy(rows, pair) {
  return rows.reduce((worst, row) => (!worst || row[pair].snr < worst[pair].snr ? row : worst), null);
}

function report(rows, pairs) {
  const lines = [];
  const header = ['sound', ...pairs.flatMap(([, , label]) => [`${label}: max diff`, 'SNR dB', 'worst buffer'])];
  lines.push(`| ${header.join(' | ')} |`, `|${header.map(() => '---').join('|')}|`);
  const sounds = [...new Set(rows.map((row) => row.sound))];
  for (const sound of sounds) {
    const mine = rows.filter((row) => row.sound === sound);
    const cells = [sound];
    for (const [test, reference] of pairs) {
      const pair = `${test}~${reference}`;
      const maxDiff = Math.max(...mine.map((row) => row[pair].maxDiff));
      const worst = worstBy(mine, pair);
      cells.push(fmtDiff(maxDiff), fmtSnr(worst[pair].snr), worst.key.split(' ').slice(1).join(' '));
    }
    lines.push(`| ${cells.join(' | ')} |`);
  }
  lines.push('');
  for (const [test, reference, label] of pairs) {
    const pair = `${test}~${reference}`;
    const snrs = rows.map((row) => row[pair].snr).sort((a, b) => a - b);
    const maxDiff = Math.max(...rows.map((row) => row[pair].maxDiff));
    const leads = rows.filter((row) => row[pair].leadDiff !== 0).length;
    const worst = worstBy(rows, pair);
    lines.push(
      `${label}: ${rows.length} buffers; largest difference ${fmtDiff(maxDiff)}; SNR worst ${fmtSnr(snrs[0])} dB ` +
        `(${worst.key}), median ${fmtSnr(snrs[snrs.length >> 1])} dB; lead-in cut differs in ${leads}`,
    );
  }
  return lines.join('\n');
}

// The native render must be at least as close to its nearer engine as the
// engines are to each other, buffer by buffer (largest difference and SNR).
// With `both`, to each engine: the native renderer follows Chromium to within
// float rounding (9.2e-7), so its distance to WebKitGTK is the engines' own
// gap give or take that rounding, and exceeds it in about half the buffers by
// at most a factor 1.2 (largest difference) or 2 dB (bench/agreement/FINDINGS.md).
function violations(rows, both) {
  const found = [];
  for (const row of rows) {
    const engines = row['webkit~chromium'];
    const pairs = ['native~chromium', 'native~webkit'];
    if (!both) pairs.sort((a, b) => row[b].snr - row[a].snr).splice(1);
    for (const pair of pairs) {
      const native = row[pair];
      if (native.maxDiff > engines.maxDiff || native.snr < engines.snr) {
        found.push(
          `${row.key} ${pair}: max diff ${fmtDiff(native.maxDiff)} (engines ${fmtDiff(engines.maxDiff)}), ` +
            `SNR ${fmtSnr(native.snr)} dB (engines ${fmtSnr(engines.snr)} dB)`,
        );
      }
    }
  }
  return found;
}

async function main() {
  const out = path.resolve(options.out);
  await mkdir(out, { recursive: true });
  if (!options['reuse-engines']) {
    const server = await startServer(out);
    try {
      await renderInChromium(server.origin);
      if (options['webkit-render']) {
        await runProgram(options['webkit-render'], [`${server.origin}${PAGE}?engine=webkit`], {
          ASAN_OPTIONS: 'detect_leaks=0',
        });
      }
    } finally {
      await server.close();
    }
  }
  if (options['synth-dump']) await runProgram(options['synth-dump'], [path.join(out, 'native')]);
  const sets = {};
  for (const name of ['chromium', 'webkit', 'native']) {
    if (name === 'webkit' && !options['webkit-render'] && !options['reuse-engines']) continue;
    if (name === 'native' && !options['synth-dump']) continue;
    sets[name] = await readRenders(out, name);
  }
  for (const set of Object.values(sets)) {
    if (set.milliseconds) console.log(`${set.name}: ${set.userAgent}; rendered in ${set.milliseconds.toFixed(0)} ms`);
  }
  const pairs = PAIRS.filter(([test, reference]) => sets[test] && sets[reference]);
  const rows = measure(sets);
  const text = report(rows, pairs);
  console.log(text);
  await writeFile(path.join(out, 'agreement.json'), JSON.stringify(rows));
  await writeFile(path.join(out, 'agreement.md'), `${text}\n`);
  if (options.check) {
    if (pairs.length < 3) fail('--check needs all three renders');
    const both = options['both-engines'];
    const found = violations(rows, both);
    const which = both ? 'each engine' : 'its nearer engine';
    if (found.length) {
      console.error(`${found.length} buffers where native is further from ${which} than the engines are apart:`);
      for (const line of found.slice(0, 40)) console.error(`  ${line}`);
      process.exit(1);
    }
    console.log(`every native buffer is at least as close to ${which} as the engines are to each other`);
  }
}

await main();
