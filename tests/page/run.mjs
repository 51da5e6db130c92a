#!/usr/bin/env node
// Runs the page tests: every *.test.mjs under tests/page (or the files and
// folders given) with Node's test runner, one Chromium per file.
//
//   node tests/page/run.mjs                       all page tests
//   node tests/page/run.mjs tests/page/audio      one folder
//   node tests/page/run.mjs --grep "export"       tests whose name matches
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');

function fail(message) {
  console.error(`page tests: ${message}`);
  process.exit(2);
}

function testFiles(target) {
  if (!statSync(target, { throwIfNoEntry: false })) fail(`no such file or folder: ${target}`);
  if (statSync(target).isFile()) return [target];
  return readdirSync(target, { withFileTypes: true })
    .filter((entry) => entry.name !== 'node_modules' && entry.name !== 'fixtures')
    .flatMap((entry) => {
      const full = path.join(target, entry.name);
      if (entry.isDirectory()) return testFiles(full);
      return entry.name.endsWith('.test.mjs') ? [full] : [];
    })
    .sort();
}

const args = process.argv.slice(2);
const targets = [];
const runnerFlags = [];
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--grep') runnerFlags.push(`--test-name-pattern=${args[++i] ?? ''}`);
  else targets.push(path.resolve(args[i]));
}

if (!existsSync(path.join(root, 'node_modules', 'playwright-core'))) {
  fail('playwright-core is missing; run scripts/install-deps.sh');
}
const chromium = process.env.PLINKMOOR_CHROMIUM || '/usr/bin/chromium';
if (!existsSync(chromium)) fail(`no Chromium at ${chromium}; run scripts/install-deps.sh`);

const files = (targets.length ? targets : [here]).flatMap(testFiles);
if (files.length === 0) fail('no test files found');

const result = spawnSync(
  process.execPath,
  ['--test', '--test-reporter=spec', '--test-timeout=120000', ...runnerFlags, ...files],
  { cwd: root, stdio: 'inherit' },
);
if (result.error) fail(result.error.message);
process.exit(result.status ?? 1);
