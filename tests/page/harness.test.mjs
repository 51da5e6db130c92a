// The page-test harness itself: what it serves, init scripts, screenshots and
// failing a test on page errors.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFile, rm } from 'node:fs/promises';
import path from 'node:path';
import { describe, test } from 'node:test';
import { ARTIFACTS, ROOT, pageHarness, synthModulePath } from './harness.mjs';

const harness = pageHarness();

describe('harness', () => {
  test("serves ui/ at the root with the build's page files, and the fixtures under /tests/, nothing else", async () => {
    const { origin } = await harness.started();
    const cases = [
      ['/audio.js', 200, 'text/javascript'],
      ['/audio/catalogue.js', 200, 'text/javascript'],
      ['/index.html', 200, 'text/html'],
      ['/tests/blank.html', 200, 'text/html'],
      ['/tests/audio-fixtures.js', 200, 'text/javascript'],
      ['/synth.wasm', 200, 'application/wasm'],
      ['/synth.wasm?v=1', 200, 'application/wasm'],
      ['/catalogue-data.js', 200, 'text/javascript'],
      ['/tests/synth.wasm', 404],
      ['/missing.js', 404],
      ['/tests/../../package.json', 404],
      ['/%2e%2e/package.json', 404],
      ['/tests/%2e%2e/harness.mjs', 404],
    ];
    for (const [url, status, type] of cases) {
      const response = await fetch(origin + url);
      assert.equal(response.status, status, url);
      if (type) assert.match(response.headers.get('content-type'), new RegExp(`^${type}`), url);
    }
    // The module of the newest build (or PLINKMOOR_BUILD_DIR's), byte for byte.
    const served = Buffer.from(await (await fetch(`${origin}/synth.wasm`)).arrayBuffer());
    assert.deepEqual(served, await readFile(synthModulePath()));
    assert.equal(served.subarray(0, 4).toString('latin1'), '\0asm');
  });

  // An init script given as a repository path or as content.
  for (const script of ['tests/page/fixtures/mark-injected.js', { content: 'window.injectedBeforePage = true;' }]) {
    test(`init scripts run before the page's own scripts (${typeof script === 'string' ? 'file' : 'content'})`, async () => {
      const page = await harness.open('/tests/injected.html', { initScripts: [script] });
      await page.waitForFunction(() => document.getElementById('seen').textContent !== 'not run');
      assert.equal(await page.textContent('#seen'), 'boolean');
    });
  }

  test('without init scripts the page sees nothing injected', async () => {
    const page = await harness.open('/tests/injected.html');
    await page.waitForFunction(() => document.getElementById('seen').textContent !== 'not run');
    assert.equal(await page.textContent('#seen'), 'undefined');
  });

  test('screenshots land in test-artifacts/page as PNG files', async () => {
    const page = await harness.open('/tests/injected.html', { viewport: { width: 320, height: 200 } });
    const file = await harness.screenshot(page, 'harness-check');
    assert.equal(path.dirname(file), ARTIFACTS);
    const bytes = await readFile(file);
    assert.deepEqual([...bytes.subarray(1, 4)], [...Buffer.from('PNG')]);
    await rm(file);
  });

  test('an uncaught error or unhandled rejection in the page fails the test', () => {
    // Without this the child would report to this runner instead of running on its own.
    const env = { ...process.env };
    delete env.NODE_TEST_CONTEXT;
    const run = spawnSync(
      process.execPath,
      ['--test', '--test-reporter=tap', path.join(ROOT, 'tests/page/fixtures/page-errors.sample.mjs')],
      { cwd: ROOT, encoding: 'utf8', timeout: 120000, env },
    );
    assert.notEqual(run.status, 0);
    assert.match(run.stdout, /# fail 2/);
    assert.match(run.stdout, /The page reported errors:[\s\S]*thrown by the page/);
    assert.match(run.stdout, /The page reported errors:[\s\S]*rejected in the page/);
  });
});
