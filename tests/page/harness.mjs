// Shared pieces of the page tests and benchmarks: a static server on
// loopback, the system Chromium driven by playwright-core, and node:test
// hooks that give each test fresh pages and fail it on uncaught page errors.
import { after, afterEach, beforeEach } from 'node:test';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { mkdir } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import sirv from 'sirv';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const ARTIFACTS = path.join(ROOT, 'test-artifacts', 'page');
export const CHROMIUM = process.env.PLINKMOOR_CHROMIUM || '/usr/bin/chromium';

/** URL prefix to folder: the page itself at the root, test fixtures under /tests/. */
export const DEFAULT_MOUNTS = Object.freeze({
  '/': path.join(ROOT, 'ui'),
  '/tests/': path.join(ROOT, 'tests', 'page', 'fixtures'),
});

/** The catalogue as the module the program serves beside the page (cmake/CatalogueModule.cmake). */
export function catalogueModule() {
  const json = readFileSync(path.join(ROOT, 'resources', 'catalogue.json'), 'utf8');
  JSON.parse(json); // a broken file fails here, named, not as a blank page
  return `export default ${json.trim()};\n`;
}

/**
 * The synthesis module a build made (its page/synth.wasm): the build folder in
 * PLINKMOOR_BUILD_DIR (CTest sets it), else the newest under build/.
 */
export function synthModulePath() {
  const named = process.env.PLINKMOOR_BUILD_DIR;
  const candidates = named
    ? [path.resolve(named, 'page', 'synth.wasm')]
    : readdirSync(path.join(ROOT, 'build'), { withFileTypes: true })
        .filter((entry) => entry.isDirectory())
        .map((entry) => path.join(ROOT, 'build', entry.name, 'page', 'synth.wasm'));
  const built = candidates.filter((file) => existsSync(file));
  if (built.length === 0) {
    throw new Error(
      `no synthesis module at ${candidates.join(', ') || 'build/*/page/synth.wasm'}; ` +
        'build it with cmake --build <build folder> --target plinkmoor_page_files',
    );
  }
  return built.sort((a, b) => statSync(b).mtimeMs - statSync(a).mtimeMs)[0];
}

/**
 * The files the program serves beside ui/ that a build makes: URL to
 * { type, body() }, each read when asked for.
 */
export function defaultPageFiles() {
  return {
    '/catalogue-data.js': { type: 'text/javascript; charset=utf-8', body: catalogueModule },
    '/synth.wasm': { type: 'application/wasm', body: () => readFileSync(synthModulePath()) },
  };
}

// Flags for a headless root machine with no network to talk to. The autoplay
// and background flags are the ones the desktop program hands its webview,
// so audio starts without a gesture here as it does there.
const AUTOPLAY_FLAG = '--autoplay-policy=no-user-gesture-required';
const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  AUTOPLAY_FLAG,
  '--disable-background-timer-throttling',
  '--disable-renderer-backgrounding',
  '--disable-backgrounding-occluded-windows',
];

/**
 * Serves folders on 127.0.0.1 at an ephemeral port. mounts maps URL prefixes
 * (ending in '/') to folders; files maps exact paths to { type, body() } and
 * comes first (by default the build's page files); headers are added to every
 * answer (for example a Content-Security-Policy). Resolves to { origin, close() }.
 */
export async function startServer({ mounts = DEFAULT_MOUNTS, files = defaultPageFiles(), headers = {} } = {}) {
  const handlers = Object.entries(mounts)
    .sort(([a], [b]) => b.length - a.length) // longest prefix wins
    .map(([prefix, folder]) => ({
      prefix,
      serve: sirv(folder, {
        dev: true, // read from disk on every request: no stale files between edits
        dotfiles: false,
        setHeaders: (res) => {
          for (const [name, value] of Object.entries(headers)) res.setHeader(name, value);
        },
      }),
    }));
  const server = http.createServer((req, res) => {
    const notFound = () => {
      // Browsers ask for a favicon on their own; its absence is no fault of the page.
      res.statusCode = req.url === '/favicon.ico' ? 204 : 404;
      res.end();
    };
    const file = Object.hasOwn(files, req.url.split('?')[0]) ? files[req.url.split('?')[0]] : null;
    if (file) {
      let body;
      try {
        body = file.body();
      } catch (error) {
        // Said once per request, where the page would only see a failed load.
        console.error(`page server: ${req.url}: ${error.message}`);
        return notFound();
      }
      for (const [name, value] of Object.entries(headers)) res.setHeader(name, value);
      res.setHeader('Content-Type', file.type);
      res.setHeader('Cache-Control', 'no-store');
      res.end(body);
      return undefined;
    }
    const handler = handlers.find(({ prefix }) => req.url.startsWith(prefix));
    if (!handler) return notFound();
    req.url = `/${req.url.slice(handler.prefix.length)}`;
    return handler.serve(req, res, notFound);
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

/**
 * Launches the system Chromium headless with a fresh, temporary profile.
 * autoplay: false leaves out the autoplay flag, so audio waits for a gesture
 * as in an ordinary browser.
 */
export function launchBrowser({ args = [], autoplay = true } = {}) {
  const flags = autoplay ? CHROMIUM_FLAGS : CHROMIUM_FLAGS.filter((flag) => flag !== AUTOPLAY_FLAG);
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [...flags, ...args],
  });
}

/** Saves a PNG of the page under test-artifacts/page/ and returns its path. */
export async function screenshot(page, name, options = {}) {
  await mkdir(ARTIFACTS, { recursive: true });
  const file = path.join(ARTIFACTS, `${name}.png`);
  await page.screenshot({ path: file, ...options });
  return file;
}

/**
 * For a test file: call once at top level. Starts the server and the browser
 * when the first page opens and stops them after the file's tests. open() gives a page in a new
 * browser context (fresh storage). A page opened inside a test closes after
 * it; one opened in a before() hook lasts for the file. An uncaught error or
 * console error in any open page fails the running test.
 *
 *   open(path = '/tests/blank.html', {
 *     initScripts: ['tests/page/fixtures/stub.js' | { content } | { path }],
 *         // run before any page script, in every frame
 *     viewport: { width, height }, allowErrors: false, contextOptions: {} })
 */
export function pageHarness({ server: serverOptions, browser: browserOptions } = {}) {
  let server;
  let browser;
  let starting = null;
  let current = null; // sessions of the running test
  const lasting = [];

  // Started on first use: Node 20 does not wait for one top-level before()
  // hook before running the next, so a hook here could lose the race.
  const start = () => {
    starting ??= Promise.all([startServer(serverOptions), launchBrowser(browserOptions)]).then(
      ([startedServer, startedBrowser]) => {
        server = startedServer;
        browser = startedBrowser;
      },
    );
    return starting;
  };

  after(async () => {
    await starting?.catch(() => {});
    await Promise.all(lasting.map(closeSession));
    await browser?.close();
    await server?.close();
  });
  beforeEach(() => {
    current = [];
  });
  afterEach(async () => {
    const sessions = current ?? [];
    current = null;
    const problems = [...sessions, ...lasting].flatMap((session) => session.errors.splice(0));
    await Promise.all(sessions.map(closeSession));
    if (problems.length > 0) throw new Error(`The page reported errors:\n${problems.join('\n')}`);
  });

  async function open(pagePath = '/tests/blank.html', options = {}) {
    const { initScripts = [], viewport, allowErrors = false, contextOptions = {} } = options;
    const owner = current ?? lasting;
    await start();
    const context = await browser.newContext({ viewport, ...contextOptions });
    const session = { context, errors: [] };
    owner.push(session);
    for (const script of initScripts) {
      await context.addInitScript(typeof script === 'string' ? { path: path.resolve(ROOT, script) } : script);
    }
    const page = await context.newPage();
    if (!allowErrors) {
      page.on('pageerror', (error) => session.errors.push(`uncaught: ${error.stack || error.message}`));
      page.on('console', (message) => {
        if (message.type() !== 'error') return;
        const { url } = message.location();
        session.errors.push(`console: ${message.text()}${url ? ` (${url})` : ''}`);
      });
    }
    const response = await page.goto(new URL(pagePath, server.origin).href);
    if (!response || !response.ok()) throw new Error(`Could not load ${pagePath}: ${response?.status()}`);
    return page;
  }

  return {
    /** The server's origin and the browser, once started. */
    started: async () => {
      await start();
      return { origin: server.origin, browser };
    },
    open,
    screenshot,
  };
}

function closeSession(session) {
  return session.context.close().catch(() => {});
}
