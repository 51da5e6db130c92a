// Runs a snippet in Chromium with the reference modules at hand (for
// investigating differences): node bench/agreement/probe.mjs FILE.js
// FILE's text is the body of an async function whose value is printed as JSON.
import { readFile } from 'node:fs/promises';
import { ROOT, launchBrowser, startServer } from '../../tests/page/harness.mjs';

const body = await readFile(process.argv[2], 'utf8');
const server = await startServer({ mounts: { '/': ROOT } });
const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  await page.goto(`${server.origin}/bench/agreement/render-all.html?engine=none`);
  const value = await page.evaluate(`(async () => { ${body} })()`);
  console.log(JSON.stringify(value));
} finally {
  await browser.close();
  await server.close();
}
