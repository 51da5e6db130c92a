// Imported sound packs in the studio, with the bridge stand-in for the native
// half: the Imported section from the state and the packs event, Remove that
// asks first, imports of a zip and of a folder (picked or dropped) uploaded in
// ordered chunks under one token, limits refused before any file is read,
// progress that shows only for an import over half a second, the native
// refusal as one sentence, and keys typed on the page that name their code.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdtemp, mkdir, readFile, rm, truncate, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { ROOT } from '../harness.mjs';
import { callsOf, openStudio, plays, settle, studioHarness, text, waitReady } from './support.mjs';

const harness = studioHarness();
const AXE = await readFile(path.join(ROOT, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');
const MiB = 1024 * 1024;

const TYPEWRITERS = { id: 'pack-typewriters', name: 'Typewriters', keys: 1, channels: 1 };
const CREAM_BOARD = { id: 'pack-cream-board', name: 'Cream board', keys: 104, channels: 2 };
const OLD_IBM = { id: 'pack-old-ibm', name: 'Old IBM', keys: 87, channels: 2 };

// Counts the page's file reads, to show a refused pack was never read.
const READS = {
  content: `(() => {
    window.fileReads = 0;
    const read = FileReader.prototype.readAsDataURL;
    FileReader.prototype.readAsDataURL = function (...args) {
      window.fileReads += 1;
      return read.apply(this, args);
    };
  })();`,
};

let scratch;
before(async () => {
  scratch = await mkdtemp(path.join(os.tmpdir(), 'plinkmoor-packs-'));
});
after(() => rm(scratch, { recursive: true, force: true }));

async function desktop(bridge = {}, options = {}) {
  const page = await openStudio(harness, {
    viewport: { width: 1280, height: 900 },
    bridge,
    initScripts: [READS],
    ...options,
  });
  await waitReady(page);
  return page;
}

const shownCards = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('#pack-grid .sound-card')]
      .filter((card) => card.checkVisibility())
      .map((card) => [
        card.dataset.sound,
        card.querySelector('.card-name').textContent,
        card.querySelector('.card-chip').textContent,
      ]),
  );

/** Bytes that stand for a file: the page never looks inside a pack. */
const bytes = (length, seed = 1) => {
  const buffer = Buffer.alloc(length);
  for (let i = 0; i < length; i += 4096) buffer[i] = (i / 4096 + seed) & 0xff;
  return buffer;
};
const sha256 = (buffer) => createHash('sha256').update(buffer).digest('hex');

/** What the page uploaded: the packUpload calls' [token, name, base64 length] and the files by name. */
async function uploads(page) {
  const calls = await callsOf(page, 'packUpload');
  const tokens = [...new Set(calls.map(([token]) => token))];
  const files = tokens.length === 1 ? await page.evaluate((token) => window.bridgeStub.uploaded(token), tokens[0]) : [];
  return { calls, tokens, files };
}

/**
 * Drops a folder on the window. A script cannot make a real drop's directory
 * entry, so the entries stand in for Chromium's, reading out in small batches
 * as a real reader may. files: path inside the folder to text, or to a size
 * (a stand-in file that fails the test if the page reads it).
 */
const dropFolder = (page, folder, files) =>
  page.evaluate(
    ({ folder, files }) => {
      const directory = (fullPath, name) => ({
        isDirectory: true,
        isFile: false,
        name,
        fullPath,
        children: [],
        createReader() {
          let at = 0;
          return {
            readEntries: (done) =>
              setTimeout(() => {
                const batch = this.children.slice(at, at + 100);
                at += batch.length;
                done(batch);
              }, 0),
          };
        },
      });
      const root = directory(`/${folder}`, folder);
      for (const [where, content] of Object.entries(files)) {
        const parts = where.split('/');
        let node = root;
        for (const part of parts.slice(0, -1)) {
          let next = node.children.find((child) => child.isDirectory && child.name === part);
          if (!next) node.children.push((next = directory(`${node.fullPath}/${part}`, part)));
          node = next;
        }
        const name = parts.at(-1);
        const unread = () => {
          throw new Error(`${where} was read`);
        };
        const file = typeof content === 'number' ? { name, size: content, slice: unread } : new File([content], name);
        node.children.push({
          isDirectory: false,
          isFile: true,
          name,
          fullPath: `${node.fullPath}/${name}`,
          file: (done) => setTimeout(() => done(file), 0),
        });
      }
      const event = new DragEvent('drop', { bubbles: true, cancelable: true });
      Object.defineProperty(event, 'dataTransfer', {
        value: { types: ['Files'], files: [], items: [{ kind: 'file', webkitGetAsEntry: () => root }] },
      });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    },
    { folder, files },
  );

/** Drops one file, as a real DataTransfer carries it. */
const dropFile = (page, name, content) =>
  page.evaluate(
    ({ name, content }) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([content], name));
      const event = new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    },
    { name, content },
  );

/** Which file pickers the page opened; a test then gives the picker its files itself. */
const watchPickers = (page) =>
  page.evaluate(() => {
    window.pickersOpened = [];
    HTMLInputElement.prototype.click = function () {
      window.pickersOpened.push(this.id);
    };
  });

const errorShown = (page) => page.waitForFunction(() => document.getElementById('error').textContent !== '');
const noticeShown = (page) => page.waitForFunction(() => document.getElementById('notice').textContent !== '');

describe('the Imported section', () => {
  test('lists the packs from the state with their key counts; a card selects its pack', async () => {
    const page = await desktop({ packs: [TYPEWRITERS, CREAM_BOARD] });
    await page.click('.segment[data-category="packs"]');
    assert.equal(await page.getAttribute('.segment[data-category="packs"]', 'aria-pressed'), 'true');
    assert.deepEqual(await shownCards(page), [
      [TYPEWRITERS.id, 'Typewriters', '1 key'],
      [CREAM_BOARD.id, 'Cream board', '104 keys'],
    ]);
    assert.equal(await text(page, 'result-count'), '2 packs');
    assert.equal(
      await page.locator(`.sound-card[data-sound="${CREAM_BOARD.id}"] .card-description`).textContent(),
      'A recorded sound pack: 104 keys, stereo.',
    );
    assert.equal(await page.locator('#pack-grid').getAttribute('role'), 'radiogroup');

    await page.click(`.sound-card[data-sound="${CREAM_BOARD.id}"]`);
    assert.deepEqual((await callsOf(page, 'update')).at(-1), [{ sound: CREAM_BOARD.id }]);
    await page.waitForFunction(() => document.getElementById('current-name').textContent === 'Cream board');
    assert.equal(await text(page, 'current-type'), 'Imported pack');
    assert.equal(await page.getAttribute(`.sound-card[data-sound="${CREAM_BOARD.id}"]`, 'aria-checked'), 'true');
    assert.equal(await page.isDisabled('#design'), true, 'a recording has no recipe to design from');

    // The search finds packs by name; the arrow keys move among them.
    await page.fill('#search', 'type');
    assert.deepEqual(
      (await shownCards(page)).map(([id]) => id),
      [TYPEWRITERS.id],
    );
    assert.equal(await text(page, 'result-count'), '1 pack');
    await page.fill('#search', '');
    await page.focus(`.sound-card[data-sound="${CREAM_BOARD.id}"]`);
    await page.keyboard.press('ArrowLeft');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.sound), TYPEWRITERS.id);
    assert.deepEqual((await callsOf(page, 'update')).at(-1), [{ sound: TYPEWRITERS.id }]);
  });

  for (const [form, payload] of [
    ['{ packs }', (packs) => ({ packs })],
    ['a bare list', (packs) => packs],
  ]) {
    test(`the packs event (${form}) redraws the section: a new pack added, a removed one gone`, async () => {
      const page = await desktop({ packs: [TYPEWRITERS] });
      await page.click('.segment[data-category="packs"]');
      await page.evaluate((list) => window.bridgeStub.emit('packs', list), payload([CREAM_BOARD, OLD_IBM]));
      await page.waitForFunction(() => document.querySelectorAll('#pack-grid .sound-card').length === 2);
      assert.deepEqual(await shownCards(page), [
        [CREAM_BOARD.id, 'Cream board', '104 keys'],
        [OLD_IBM.id, 'Old IBM', '87 keys'],
      ]);
    });
  }

  test('a selected pack not listed yet shows the default sound and plays by its id', async () => {
    const page = await desktop({ settings: { sound: 'pack-arriving' } });
    assert.equal(await text(page, 'current-name'), 'Creamy keys');
    await page.click('#typing');
    await page.keyboard.press('KeyS');
    await settle(page);
    assert.deepEqual(await plays(page), [
      ['pack-arriving', 'key', false, 'KeyS'],
      ['pack-arriving', 'key', true, 'KeyS'],
    ]);
  });

  test('empty: the desktop program invites an import; the browser preview says where packs are imported', async () => {
    const page = await desktop();
    await page.click('.segment[data-category="packs"]');
    assert.equal(await text(page, 'empty-title'), 'No imported packs yet');
    assert.match(await text(page, 'empty-text'), /^Import a sound pack/);
    assert.equal(await page.isVisible('#import-pack'), true);

    const preview = await openStudio(harness, { viewport: { width: 1280, height: 900 } });
    await waitReady(preview);
    await preview.click('.segment[data-category="packs"]');
    assert.equal(await text(preview, 'empty-title'), 'No imported packs here');
    assert.equal(await text(preview, 'empty-text'), 'Sound packs are imported in the Plinkmoor desktop program.');
    assert.equal(await preview.isVisible('#import-pack'), false, 'no Import pack in the preview');
    assert.equal(await preview.isVisible('#reset-search'), false);
    await dropFile(preview, 'Cream board.zip', 'PK');
    await errorShown(preview);
    assert.equal(await text(preview, 'error'), 'Sound packs are imported in the Plinkmoor desktop program.');
  });
});

describe('removing a pack', () => {
  test('Remove asks first; Cancel keeps the pack; Remove calls remove_pack and says so', async () => {
    const page = await desktop({ packs: [TYPEWRITERS, CREAM_BOARD] });
    await page.click('.segment[data-category="packs"]');
    const remove = page.getByRole('button', { name: 'Remove Typewriters' });
    await remove.click();
    assert.equal(await page.getAttribute('#ask', 'role'), 'alertdialog');
    assert.equal(await text(page, 'ask-title'), 'Remove Typewriters?');
    assert.equal(await text(page, 'ask-confirm'), 'Remove');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'ask-cancel', 'the safe answer has the focus');
    await page.keyboard.press('Escape');
    assert.deepEqual(await callsOf(page, 'removePack'), []);
    assert.equal(await page.locator('#pack-grid .sound-card').count(), 2);

    await remove.click();
    await page.click('#ask-confirm');
    await page.waitForFunction(() => !document.getElementById('ask').open);
    assert.deepEqual(await callsOf(page, 'removePack'), [[TYPEWRITERS.id]]);
    assert.deepEqual(
      (await shownCards(page)).map(([id]) => id),
      [CREAM_BOARD.id],
    );
    assert.equal(await text(page, 'notice'), 'Typewriters was removed.');
  });

  test('a refused removal stays in the dialog with the native text', async () => {
    const page = await desktop({ packs: [TYPEWRITERS], fail: { removePack: 'The pack could not be removed.' } });
    await page.click('.segment[data-category="packs"]');
    await page.click('.pack-remove');
    await page.click('#ask-confirm');
    await page.waitForFunction(() => document.getElementById('ask-error').textContent !== '');
    assert.equal(await text(page, 'ask-error'), 'The pack could not be removed.');
    assert.equal(await page.evaluate(() => document.getElementById('ask').open), true);
    assert.equal(await page.locator('#pack-grid .sound-card').count(), 1);
  });

  test("the card's menu offers Remove alone; removing the selected pack leaves the fallback to the native notice", async () => {
    const page = await desktop({ packs: [CREAM_BOARD], settings: { sound: CREAM_BOARD.id } });
    await page.click('.segment[data-category="packs"]');
    await page.focus(`.sound-card[data-sound="${CREAM_BOARD.id}"]`);
    await page.keyboard.press('Shift+F10');
    assert.deepEqual(await page.locator('#card-menu .menu-item').allTextContents(), ['Remove…']);
    await page.keyboard.press('Enter');
    await page.click('#ask-confirm');
    await page.waitForFunction(() => !document.getElementById('ask').open);
    assert.deepEqual(await callsOf(page, 'removePack'), [[CREAM_BOARD.id]]);
    assert.equal(await page.locator('#notice').isVisible(), false, 'the native half says what plays now');
    await page.evaluate(() => {
      window.bridgeStub.setNative({ sound: 'cream' });
      window.bridgeStub.emit('notice', 'Cream board was removed; Plinkmoor plays Creamy keys now.');
      window.bridgeStub.emit('settings', {
        enabled: true,
        volume: 45,
        sound: 'cream',
        variation: true,
        release: true,
        startup: false,
        quietFullscreen: true,
      });
    });
    await noticeShown(page);
    assert.equal(await text(page, 'notice'), 'Cream board was removed; Plinkmoor plays Creamy keys now.');
    assert.equal(await text(page, 'empty-title'), 'No imported packs yet');
  });
});

describe('importing a pack', () => {
  test('a zip from Import pack: ordered chunks of at most 4 MiB under one token, then pack_import; the pack is selected', async () => {
    const page = await desktop();
    const zip = bytes(9 * MiB + 5);
    const file = path.join(scratch, 'Cream board.zip');
    await writeFile(file, zip);
    await watchPickers(page);
    await page.click('#import-pack');
    assert.equal(await page.getAttribute('#import-pack', 'aria-expanded'), 'true');
    assert.deepEqual(await page.locator('#import-pack-menu [role="menuitem"]').allInnerTexts(), [
      'A .zip file…',
      'A folder…',
    ]);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'import-pack-zip-item');
    await page.keyboard.press('Enter');
    assert.deepEqual(await page.evaluate(() => window.pickersOpened), ['import-pack-zip']);
    assert.equal(await page.getAttribute('#import-pack-zip', 'accept'), '.zip,application/zip');
    assert.equal(await page.isVisible('#import-pack-menu'), false);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'import-pack', 'focus back on the button');
    await page.setInputFiles('#import-pack-zip', file);
    await noticeShown(page);

    const { calls, tokens, files } = await uploads(page);
    assert.equal(tokens.length, 1);
    assert.match(tokens[0], /^[A-Za-z0-9-]{1,40}$/);
    assert.deepEqual(files, [{ name: 'Cream board.zip', chunks: [4 * MiB, 4 * MiB, MiB + 5], sha256: sha256(zip) }]);
    assert.equal(calls.length, 3);
    assert.deepEqual(await callsOf(page, 'packImport'), [[tokens[0]]]);
    const order = await page.evaluate(() => window.bridgeStub.calls.map(({ method }) => method));
    assert.equal(order.lastIndexOf('packUpload') < order.indexOf('packImport'), true, 'every chunk before the import');

    assert.equal(await text(page, 'notice'), 'Cream board was imported and selected.');
    assert.deepEqual((await callsOf(page, 'update')).at(-1), [{ sound: 'pack-cream-board' }]);
    assert.equal(await page.getAttribute('.segment[data-category="packs"]', 'aria-pressed'), 'true');
    assert.equal(await page.getAttribute('.sound-card[data-sound="pack-cream-board"]', 'aria-checked'), 'true');
    assert.equal(await text(page, 'current-name'), 'Cream board');
  });

  test('a folder from Import pack: every file by its path inside the folder, each whole and in order', async () => {
    const page = await desktop();
    const folder = path.join(scratch, 'Old IBM');
    await mkdir(path.join(folder, 'sounds', 'numpad'), { recursive: true });
    const contents = {
      'config.json': Buffer.from('{"name":"Old IBM","key_define_type":"multi","defines":{}}'),
      'sounds/a.ogg': bytes(5 * MiB, 7),
      'sounds/numpad/enter.wav': bytes(1000, 9),
      'sounds/empty.wav': Buffer.alloc(0),
    };
    for (const [name, content] of Object.entries(contents)) await writeFile(path.join(folder, name), content);
    await watchPickers(page);
    await page.click('#import-pack');
    await page.click('#import-pack-folder-item');
    assert.deepEqual(await page.evaluate(() => window.pickersOpened), ['import-pack-folder']);
    assert.equal(await page.evaluate(() => document.getElementById('import-pack-folder').webkitdirectory), true);
    await page.setInputFiles('#import-pack-folder', folder);
    await noticeShown(page);

    const { calls, files } = await uploads(page);
    const expected = Object.entries(contents).map(([name, content]) => ({
      name,
      chunks: content.length > 4 * MiB ? [4 * MiB, content.length - 4 * MiB] : [content.length],
      sha256: sha256(content),
    }));
    const byName = (list) => [...list].sort((a, b) => a.name.localeCompare(b.name));
    assert.deepEqual(byName(files), byName(expected));
    // One file's chunks come together, before the next file's.
    const names = calls.map(([, name]) => name);
    assert.deepEqual(
      names.filter((name, at) => name !== names[at - 1]),
      [...new Set(names)],
    );
    assert.equal(await text(page, 'notice'), 'Folder pack was imported and selected.');
  });

  test('a dropped folder and a dropped zip import alike; a config.json alone is refused', async () => {
    const page = await desktop();
    const config = '{"name":"Dropped","key_define_type":"single","sound":"all.ogg","defines":{"30":[0,90]}}';
    assert.equal(
      await dropFolder(page, 'Dropped', { 'config.json': config, 'all.ogg': 'OggS', 'extra/up.ogg': 'OggS' }),
      true,
      'the window does not open the dropped folder',
    );
    await noticeShown(page);
    const { files } = await uploads(page);
    assert.deepEqual(files.map(({ name }) => name).sort(), ['all.ogg', 'config.json', 'extra/up.ogg']);
    assert.equal(files.find(({ name }) => name === 'config.json').sha256, sha256(Buffer.from(config)));

    await page.evaluate(() => window.bridgeStub.calls.splice(0));
    assert.equal(await dropFile(page, 'Typewriters.ZIP', 'PK\u0003\u0004'), true);
    await page.waitForFunction(() => document.getElementById('notice').textContent.startsWith('Typewriters'));
    assert.deepEqual(
      (await uploads(page)).files.map(({ name }) => name),
      ['Typewriters.ZIP'],
    );
    assert.deepEqual((await callsOf(page, 'update')).at(-1), [{ sound: 'pack-typewriters' }]);

    await page.evaluate(() => window.bridgeStub.calls.splice(0));
    await dropFile(page, 'config.json', '{}');
    await errorShown(page);
    assert.equal(
      await text(page, 'error'),
      'A pack is imported whole: drop its folder or its .zip, not its config.json.',
    );
    assert.deepEqual(await callsOf(page, 'importSound'), []);
    assert.deepEqual(await callsOf(page, 'packUpload'), []);
  });

  test('the notes of a pack with some bad keys are shown with its import', async () => {
    const page = await desktop();
    await page.evaluate(() => window.bridgeStub.holdPackImport());
    await dropFile(page, 'Half good.zip', 'PK');
    await page.waitForFunction(() => window.bridgeStub.callsOf('packImport').length === 1);
    const notes = Array.from({ length: 8 }, (_, i) => `Key ${30 + i}: the sound ends before 5000 ms`);
    await page.evaluate((answer) => window.bridgeStub.finishPackImport(answer), {
      pack: { id: 'pack-half-good', name: 'Half good', keys: 40, channels: 1 },
      notes,
    });
    await noticeShown(page);
    assert.equal(
      await text(page, 'notice'),
      `Half good was imported and selected. Left out: ${notes
        .slice(0, 6)
        .map((note) => `${note}.`)
        .join(' ')} And 2 more.`,
    );
    assert.deepEqual(await shownCards(page), [['pack-half-good', 'Half good', '40 keys']]);
  });

  test("the native half's refusal is shown as one sentence; nothing is added or selected", async () => {
    const page = await desktop({ fail: { packImport: 'config.json is not valid JSON.' } });
    await dropFile(page, 'Broken.zip', 'PK');
    await errorShown(page);
    assert.equal(await text(page, 'error'), 'Broken.zip was not imported: config.json is not valid JSON.');
    assert.deepEqual(await callsOf(page, 'update'), []);
    assert.equal(await page.isVisible('#pack-progress'), false);

    // The next import starts clean.
    await page.evaluate(() => window.bridgeStub.succeed('packImport'));
    await dropFile(page, 'Fixed.zip', 'PK');
    await noticeShown(page);
    assert.equal(await page.locator('#error').isVisible(), false);
  });

  test('limits are refused before any file is read', async (t) => {
    const page = await desktop();
    const big = path.join(scratch, 'Big.zip');
    await writeFile(big, '');
    await truncate(big, 256 * MiB + 1); // sparse: nothing written
    const many = Object.fromEntries(Array.from({ length: 5001 }, (_, i) => [`s/${i}.wav`, 1]));
    const cases = [
      [
        'a zip over 256 MiB',
        () => page.setInputFiles('#import-pack-zip', big),
        'Big.zip was not imported: it is over 256 MiB.',
      ],
      [
        'a folder of 5,001 files',
        () => dropFolder(page, 'Many', many),
        'Many was not imported: it has more than 5,000 files.',
      ],
      [
        'a folder over 256 MiB in all',
        () =>
          dropFolder(page, 'Heavy', {
            'a.wav': 60 * MiB,
            'b.wav': 60 * MiB,
            'c.wav': 60 * MiB,
            'd.wav': 60 * MiB,
            'e.wav': 17 * MiB,
          }),
        'Heavy was not imported: it is over 256 MiB.',
      ],
      [
        'a file over 64 MiB',
        () => dropFolder(page, 'Long', { 'config.json': 10, 'long.wav': 64 * MiB + 1 }),
        'Long was not imported: long.wav is over 64 MiB.',
      ],
      ['an empty folder', () => dropFolder(page, 'Hollow', {}), 'Hollow was not imported: it holds no files.'],
    ];
    for (const [name, run, refusal] of cases) {
      await t.test(name, async () => {
        await page.evaluate(() => document.getElementById('error').replaceChildren());
        await run();
        await errorShown(page);
        assert.equal(await text(page, 'error'), refusal);
      });
    }
    assert.equal(await page.evaluate(() => window.fileReads), 0);
    assert.deepEqual(await callsOf(page, 'packUpload'), []);
    assert.deepEqual(await callsOf(page, 'packImport'), []);
  });
});

describe('import progress', () => {
  /** Records when the progress strip first shows, after the page's clock. */
  const watchProgress = (page) =>
    page.evaluate(() => {
      window.progressShownAt = null;
      new MutationObserver(() => {
        if (!document.getElementById('pack-progress').hidden) window.progressShownAt ??= performance.now();
      }).observe(document.getElementById('pack-progress'), { attributes: true });
    });
  const firstUploadAt = (page) =>
    page.evaluate(() => window.bridgeStub.calls.find(({ method }) => method === 'packUpload').at);

  test('an import quicker than half a second never shows its progress', async () => {
    const page = await desktop();
    await watchProgress(page);
    await dropFile(page, 'Quick.zip', 'PK');
    await noticeShown(page);
    await page.waitForTimeout(600);
    assert.equal(await page.evaluate(() => window.progressShownAt), null);
  });

  test('a longer one shows, after half a second, decoding N of M files from its own events', async () => {
    const page = await desktop();
    await watchProgress(page);
    await page.evaluate(() => window.bridgeStub.holdPackImport());
    // The half second counts from the drop: the first upload comes a moment after it.
    const droppedAt = await page.evaluate(() => performance.now());
    await dropFile(page, 'Slow.zip', 'PK');
    await page.waitForFunction(() => window.bridgeStub.callsOf('packImport').length === 1);
    const [[token]] = await callsOf(page, 'packImport');
    await page.evaluate((upload) => {
      window.bridgeStub.emit('pack-import-progress', { upload, done: 2, total: 5 });
      window.bridgeStub.emit('pack-import-progress', { upload: 'another-import', done: 7, total: 9 });
    }, token);
    await page.waitForFunction(() => window.progressShownAt !== null);
    const waited = (await page.evaluate(() => window.progressShownAt)) - droppedAt;
    assert.ok(waited >= 490 && waited < 1500, `shown after ${waited} ms`);
    assert.ok((await firstUploadAt(page)) >= droppedAt);
    assert.equal(await text(page, 'pack-progress-text'), 'Decoding 2 of 5 files');
    assert.equal(await page.getAttribute('#pack-progress-text', 'role'), 'status');
    const bar = page.getByRole('progressbar', { name: 'Decoding 2 of 5 files' });
    assert.deepEqual(await bar.evaluate((element) => [element.value, element.max]), [2, 5]);

    await page.evaluate(
      (upload) => window.bridgeStub.emit('pack-import-progress', { upload, done: 5, total: 5 }),
      token,
    );
    assert.equal(await text(page, 'pack-progress-text'), 'Decoding 5 of 5 files');
    await page.evaluate(() => window.bridgeStub.finishPackImport());
    await noticeShown(page);
    assert.equal(await page.isVisible('#pack-progress'), false);
  });

  test('a slow upload shows how much of the pack was read; a second import meanwhile is refused', async () => {
    const page = await desktop();
    await page.evaluate(() => {
      // Each chunk takes a while to reach the native half.
      const upload = window.plinkmoor.packUpload;
      window.plinkmoor.packUpload = (...args) =>
        new Promise((resolve) => setTimeout(resolve, 350)).then(() => upload(...args));
    });
    const large = path.join(scratch, 'Large.zip');
    await writeFile(large, bytes(12 * MiB));
    await page.setInputFiles('#import-pack-zip', large);
    await page.waitForFunction(() => !document.getElementById('pack-progress').hidden);
    assert.match(await text(page, 'pack-progress-text'), /^Reading the pack: (0|33|66)%$/);
    await dropFile(page, 'Other.zip', 'PK');
    assert.equal(await text(page, 'error'), 'A pack is being imported; wait until it is done.');
    await page.waitForFunction(() => document.getElementById('notice').textContent.startsWith('Large'), null, {
      timeout: 10000,
    });
    assert.equal(await page.isVisible('#pack-progress'), false);
  });
});

describe('typing with a pack selected', () => {
  test('keys typed on the page and the preview name their code to native playback', async () => {
    const page = await desktop({ packs: [CREAM_BOARD], settings: { sound: CREAM_BOARD.id } });
    await page.click('#typing');
    await page.keyboard.press('KeyA');
    await page.keyboard.press('Enter');
    await settle(page);
    assert.deepEqual(await plays(page), [
      [CREAM_BOARD.id, 'key', false, 'KeyA'],
      [CREAM_BOARD.id, 'key', true, 'KeyA'],
      [CREAM_BOARD.id, 'large', false, 'Enter'],
      [CREAM_BOARD.id, 'large', true, 'Enter'],
    ]);
    await page.evaluate(() => window.bridgeStub.calls.splice(0));
    await page.click('#preview');
    await page.waitForFunction(() => !document.getElementById('preview').disabled);
    assert.deepEqual(
      (await plays(page)).map(([, , , code]) => code),
      ['KeyP', 'KeyL', 'KeyI', 'KeyN', 'KeyK', 'Space', 'Enter'],
    );
    // A press on a card or the illustration is no key: the pack plays its most common sound.
    await page.evaluate(() => window.bridgeStub.calls.splice(0));
    await page.click('#current-art');
    await settle(page);
    assert.deepEqual(await plays(page), [
      [CREAM_BOARD.id, 'key', false],
      [CREAM_BOARD.id, 'key', true],
    ]);
  });
});

describe('accessibility', () => {
  test('axe finds nothing in the Imported section, the Import pack menu and the progress, in both themes', async () => {
    for (const theme of ['dark', 'light']) {
      const page = await desktop(
        { packs: [TYPEWRITERS, CREAM_BOARD], settings: { sound: CREAM_BOARD.id } },
        { storage: { 'plinkmoor-theme': theme } },
      );
      await page.emulateMedia({ reducedMotion: 'reduce' });
      await page.evaluate(AXE);
      await page.click('.segment[data-category="packs"]');
      await page.click('#import-pack');
      await page.evaluate(() => window.bridgeStub.holdPackImport());
      await dropFile(page, 'Slow.zip', 'PK');
      await page.waitForFunction(() => !document.getElementById('pack-progress').hidden);
      const violations = await page.evaluate(async () => {
        const results = await window.axe.run(document, { resultTypes: ['violations'] });
        return results.violations.flatMap((rule) => rule.nodes.map((node) => `${rule.id}: ${node.target.join(' ')}`));
      });
      assert.deepEqual(violations, [], theme);
      await harness.screenshot(page, `packs-${theme}`, { fullPage: true });
      await page.evaluate(() => window.bridgeStub.finishPackImport());
    }
  });
});
