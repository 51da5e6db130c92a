// The page under the program's content security policy: it may compile the
// synthesis module ('wasm-unsafe-eval') and still may not evaluate text. The
// same policy without that source shows what the preview needs it for.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, startServer } from '../harness.mjs';
import { CSP } from './support.mjs';

const WITHOUT_WASM = CSP.replace(" 'wasm-unsafe-eval'", '');
let browser;
const servers = {};

before(async () => {
  browser = await launchBrowser();
  for (const [name, policy] of Object.entries({ program: CSP, withoutWasm: WITHOUT_WASM })) {
    servers[name] = await startServer({ headers: { 'Content-Security-Policy': policy } });
  }
});
after(async () => {
  await browser?.close();
  await Promise.all(Object.values(servers).map((server) => server.close()));
});

// Compiles the smallest module there is: its answer is the policy's.
const COMPILE = () =>
  WebAssembly.compile(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0])).then(
    () => 'compiled',
    (error) => error.name,
  );

async function openPreview(server) {
  const page = await (await browser.newContext()).newPage();
  const problems = [];
  page.on('console', (message) => message.type() === 'error' && problems.push(message.text()));
  page.on('pageerror', (error) => problems.push(error.message));
  await page.goto(`${server.origin}/index.html`);
  return { page, problems };
}

describe('content security policy', () => {
  test("the program's policy adds 'wasm-unsafe-eval' to script-src and nothing else", () => {
    assert.equal(
      CSP,
      "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; img-src 'self' data:;",
    );
    assert.notEqual(WITHOUT_WASM, CSP);
  });

  test('under it the preview compiles the module and gets ready; text is still never evaluated', async () => {
    const { page, problems } = await openPreview(servers.program);
    await page.waitForFunction(() => document.getElementById('preview-note').textContent === 'Ready to play');
    const result = await page.evaluate(async () => {
      const { renderBank } = await import('/audio.js');
      let evaluated;
      try {
        evaluated = String(eval('1 + 1'));
      } catch (error) {
        evaluated = error.name;
      }
      return { parts: (await renderBank('mx-red', 48000)).parts.length, evaluated };
    });
    assert.deepEqual(result, { parts: 10, evaluated: 'EvalError' });
    assert.equal(await page.evaluate(COMPILE), 'compiled');
    assert.deepEqual(
      problems.filter((text) => !text.includes("'unsafe-eval'")),
      [],
    );
    await page.context().close();
  });

  test('without it the preview cannot compile the module and says the sound could not be prepared', async () => {
    const { page } = await openPreview(servers.withoutWasm);
    await page.waitForFunction(() => document.getElementById('error').textContent !== '');
    assert.equal(
      await page.textContent('#error'),
      'Could not prepare this sound. Check your audio device and try again.',
    );
    assert.equal(await page.evaluate(COMPILE), 'CompileError');
    assert.equal(await page.locator('#preview').isDisabled(), true);
    await page.context().close();
  });
});
