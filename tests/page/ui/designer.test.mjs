// The designer in the browser preview: its controls come from the catalogue's
// designer table, every change is heard (the draft's own bank) and drawn,
// Reset returns to the start, Save names, keeps and selects a sound of the
// user's own, Delete asks first and a deleted selection falls back with a
// notice; sound files import (or are refused with a clear line); axe finds
// nothing with the dialogs open; and a keyboard-only walk makes a sound.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, test } from 'node:test';
import '../catalogue-hook.mjs';
import { ROOT } from '../harness.mjs';
import { banner, openStudio, studioHarness, text, waitReady } from './support.mjs';

const { DESIGNER, builtInRecipe } = await import('../../../ui/audio/recipe.js');

const harness = studioHarness();
const AXE = await readFile(path.join(ROOT, 'node_modules', 'axe-core', 'axe.min.js'), 'utf8');
const STARTS = 'tests/page/fixtures/sound-starts.js';

async function studio(options = {}) {
  const page = await openStudio(harness, { viewport: { width: 1280, height: 900 }, ...options });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await waitReady(page);
  return page;
}

/** Selects `id` from its card and opens the designer on it; waits for its first picture. */
async function design(page, id, collection) {
  if (collection) await page.click(`.segment[data-category="${collection}"]`);
  await page.click(`.sound-card[data-sound="${id}"]`);
  await waitReady(page);
  await page.click('#design');
  await pictured(page);
}

const pictured = (page) =>
  page.waitForFunction(() => document.getElementById('designer-summary').textContent.startsWith('Key press'));

/** The designer's controls as shown: [group, label, kind, shown value text]. */
const controls = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('#designer-controls fieldset')].flatMap((set) =>
      [...set.querySelectorAll('input, select')].map((input) => [
        set.querySelector('legend').textContent,
        document.querySelector(`label[for="${input.id}"]`).textContent,
        input.type,
        input.type === 'range' ? document.getElementById(`${input.id}-value`).textContent : String(input.value),
        input.type === 'range' ? [Number(input.min), Number(input.max), Number(input.step)] : null,
      ]),
    ),
  );

const summary = (page) => text(page, 'designer-summary');
const pictureLabel = (page) => page.getAttribute('#designer-canvas', 'aria-label');

/** Moves a slider with the keyboard and waits until the picture shows the change. */
async function nudge(page, key, presses) {
  const before = await summary(page);
  await page.focus(`#design-${key.replaceAll('.', '-')}`);
  for (const press of presses) await page.keyboard.press(press);
  await page.waitForFunction((old) => document.getElementById('designer-summary').textContent !== old, before);
}

/** Saves the open design under `name` through the name dialog. */
async function saveAs(page, name) {
  await page.click('#designer-save');
  await page.fill('#ask-input', name);
  await page.click('#ask-confirm');
  await page.waitForFunction(() => !document.getElementById('designer').open);
}

const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('plinkmoor-user-sounds') ?? '[]'));
const notice = (page) => text(page, 'notice');

describe('controls', () => {
  test("a switch's controls are the table's, grouped in its order, with ranges in shown units", async () => {
    const page = await studio();
    await design(page, 'mx-blue');
    const shown = await controls(page);
    assert.deepEqual(
      shown.map(([group, label]) => [group, label]),
      DESIGNER.switch.map((control) => [control.group, control.label]),
    );
    const profile = builtInRecipe('mx-blue').profile;
    const table = Object.fromEntries(shown.map(([, label, ...rest]) => [label, rest]));
    assert.deepEqual(table['Body pitch'], ['range', `${profile.body.freq} Hz`, [40, 2000, 1]]);
    assert.deepEqual(table['Tick length'], ['range', `${profile.tick.decay * 1000} ms`, [0.5, 30, 0.1]]);
    assert.deepEqual(table['Body tone'], ['select-one', '0', null]);
    assert.equal(table['Click level (0: no click)'][1], String(profile.click.gain));
    assert.equal(await page.locator('#designer').getAttribute('aria-labelledby'), 'designer-title');
    assert.equal(await text(page, 'designer-title'), 'Design from Blue');
    assert.equal(
      await page.evaluate(() => document.activeElement.id),
      'design-body-freq',
      'the first control has the focus',
    );
    assert.deepEqual(
      await page.evaluate(() =>
        ['designer-delete', 'designer-share', 'designer-export'].map((id) => document.getElementById(id).hidden),
      ),
      [true, true, true],
      'a built-in sound cannot be deleted or shared, and the preview writes no WAV',
    );
  });

  test("an original's controls: switches are checkboxes", async () => {
    const page = await studio();
    await design(page, 'typewriter', 'originals');
    const shown = await controls(page);
    assert.deepEqual(
      shown.map(([group, label, kind]) => [group, label, kind]),
      DESIGNER.formula.map((control) => [
        control.group,
        control.label,
        control.unit === 'switch' ? 'checkbox' : 'range',
      ]),
    );
  });
});

describe('hearing and seeing a change', () => {
  test('a slider let go plays the draft and redraws the picture; Reset goes back to the start', async () => {
    const page = await studio({ initScripts: [STARTS] });
    await design(page, 'mx-red');
    const start = { summary: await summary(page), label: await pictureLabel(page) };
    assert.match(start.label, /^Waveform of a key press: \d+ ms long, peak \d+%, drawn over the starting sound's/);
    const pixels = () =>
      page.evaluate(() => {
        const canvas = document.getElementById('designer-canvas');
        const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        let sum = 0;
        for (let i = 3; i < data.length; i += 4) sum += data[i];
        return sum;
      });
    const startPixels = await pixels();
    await page.evaluate(() => window.soundStarts.splice(0));

    await nudge(page, 'body.decay', ['End']);
    assert.equal(await text(page, 'design-body-decay-value'), '300 ms');
    assert.notEqual(await summary(page), start.summary);
    assert.notEqual(await pixels(), startPixels, 'the picture was drawn again');
    // The sound played is one of the draft's own key presses.
    const heard = await page.evaluate(async () => {
      const { audio } = await import('/page-state.js');
      const bank = audio.readyBanks.get('draft');
      return window.soundStarts.map(({ buffer }) => bank.down.key.includes(buffer));
    });
    assert.deepEqual(heard, [true]);

    // A key typed while the designer is open plays the draft too.
    await page.focus('#designer-try');
    await page.keyboard.press('KeyA');
    const typed = await page.evaluate(async () => {
      const { audio } = await import('/page-state.js');
      const bank = audio.readyBanks.get('draft');
      const [press, release] = window.soundStarts.slice(-2).map(({ buffer }) => buffer);
      return [bank.down.key.includes(press), bank.up.key.includes(release)];
    });
    assert.deepEqual(typed, [true, true], 'press and release');

    await page.click('#designer-reset');
    await page.waitForFunction((old) => document.getElementById('designer-summary').textContent === old, start.summary);
    assert.equal(
      await text(page, 'design-body-decay-value'),
      `${builtInRecipe('mx-red').profile.body.decay * 1000} ms`,
    );

    // Escape closes the designer and lets the draft go; keys play the selected sound again.
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.getElementById('designer').open), false);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'design', 'focus returns to Design');
    assert.equal(await page.evaluate(async () => (await import('/page-state.js')).state.draft), null);
  });
});

describe('saving, selecting and deleting', () => {
  test('Save names the sound, keeps it and selects it; it lasts a reload; Delete asks first and falls back', async () => {
    const page = await studio();
    await design(page, 'mx-red');
    await nudge(page, 'body.freq', ['Home']);
    await page.click('#designer-save');
    assert.equal(await page.inputValue('#ask-input'), 'My Red', 'prefilled from the starting sound');
    assert.equal(await page.getAttribute('#ask', 'role'), 'dialog');
    await page.fill('#ask-input', '  ');
    await page.click('#ask-confirm');
    assert.equal(await text(page, 'ask-error'), 'Give the sound a name.');
    assert.equal(
      await page.evaluate(() => document.getElementById('ask').open),
      true,
      'a refused name keeps the dialog',
    );
    await page.fill('#ask-input', 'Deep red');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => !document.getElementById('designer').open);

    assert.equal(await text(page, 'current-name'), 'Deep red');
    assert.equal(await text(page, 'current-type'), 'Your sound');
    assert.equal(await notice(page), 'Deep red is saved and selected.');
    const card = page.locator('.sound-card[data-sound="my-deep-red"]');
    assert.equal(await card.getAttribute('aria-checked'), 'true');
    assert.equal(await card.isVisible(), true, 'the library shows My sounds');
    assert.equal(await card.locator('.card-chip').textContent(), 'Yours');
    assert.equal(await page.getAttribute('.segment[data-category="mine"]', 'aria-pressed'), 'true');
    const [kept] = await stored(page);
    assert.equal(kept.id, 'my-deep-red');
    assert.equal(kept.base, 'mx-red');
    assert.equal(kept.profile.body.freq, 40);

    // The same name again is a new sound with an id of its own.
    await design(page, 'mx-red', 'switches');
    await saveAs(page, 'Deep red');
    assert.deepEqual(
      (await stored(page)).map(({ id }) => id),
      ['my-deep-red', 'my-deep-red-2'],
    );

    await page.reload();
    await waitReady(page);
    assert.equal(await text(page, 'current-name'), 'Deep red');

    // Designing a sound of one's own edits it in place.
    await page.click('.segment[data-category="mine"]');
    await page.click('.sound-card[data-sound="my-deep-red-2"]');
    await waitReady(page);
    await page.click('#design');
    await pictured(page);
    assert.equal(await text(page, 'designer-title'), 'Design: Deep red');
    assert.equal(await page.isVisible('#designer-delete'), true);
    await page.click('#designer-save');
    assert.equal(await page.inputValue('#ask-input'), 'Deep red');
    await page.fill('#ask-input', 'Deeper red');
    await page.click('#ask-confirm');
    await page.waitForFunction(() => !document.getElementById('designer').open);
    assert.deepEqual(
      (await stored(page)).map(({ id, name }) => [id, name]),
      [
        ['my-deep-red', 'Deep red'],
        ['my-deep-red-2', 'Deeper red'],
      ],
      'renamed in place, id kept',
    );

    // Delete asks: an alert dialog whose Cancel has the focus; Escape keeps the sound.
    await page.click('#design');
    await pictured(page);
    await page.click('#designer-delete');
    assert.equal(await page.getAttribute('#ask', 'role'), 'alertdialog');
    assert.equal(await text(page, 'ask-title'), 'Delete Deeper red?');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'ask-cancel');
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.getElementById('designer').open), true);
    assert.equal((await stored(page)).length, 2);
    await page.click('#designer-delete');
    await page.click('#ask-confirm');
    await page.waitForFunction(() => !document.getElementById('designer').open);

    // It was the selected sound: the default plays and the page says so.
    assert.equal(await notice(page), 'Deeper red was deleted; Plinkmoor plays Creamy keys now.');
    assert.equal(await text(page, 'current-name'), 'Creamy keys');
    assert.deepEqual(
      (await stored(page)).map(({ id }) => id),
      ['my-deep-red'],
    );
    assert.equal(await page.locator('.sound-card[data-sound="my-deep-red-2"]').count(), 0);
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('plinkmoor-preview')).sound), 'cream');
  });

  test('the 33rd sound is refused with a clear line; stored entries that are not sounds are left out', async () => {
    const profile = builtInRecipe('mx-red').profile;
    const sounds = Array.from({ length: 32 }, (_, i) => ({ id: `my-s${i}`, name: `S${i}`, base: 'mx-red', profile }));
    sounds.splice(3, 0, { id: 'my-broken', name: 'Broken', base: 'mx-red' }, 'nonsense');
    const page = await studio({
      storage: {
        'plinkmoor-user-sounds': JSON.stringify(sounds),
        'plinkmoor-preview': JSON.stringify({ sound: 'my-s4' }),
      },
    });
    assert.equal(await text(page, 'current-name'), 'S4', 'a stored user sound may be the selected one');
    assert.equal(await page.locator('#my-grid .sound-card').count(), 32 - 2);
    await design(page, 'cream', 'originals');
    await page.click('#designer-save');
    await page.click('#ask-confirm');
    // 30 kept here (the two bad entries took places of the 32 read); two more fit.
    assert.equal(await page.evaluate(() => document.getElementById('designer').open), false);
    await design(page, 'cream', 'originals');
    await saveAs(page, 'Second');
    await design(page, 'cream', 'originals');
    await page.click('#designer-save');
    await page.click('#ask-confirm');
    assert.equal(
      await text(page, 'ask-error'),
      'You have 32 sounds of your own, the most Plinkmoor keeps. Delete one to make room.',
    );
    await page.click('#ask-cancel');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'designer-save');
    assert.equal((await stored(page)).length, 32);
  });
});

describe('import', () => {
  const file = (name, body) => ({ name, mimeType: 'application/json', buffer: Buffer.from(body) });
  const good = (name = 'Shared red', version = 1) =>
    JSON.stringify({
      format: 'plinkmoor-sound',
      version,
      name,
      base: 'mx-red',
      profile: builtInRecipe('mx-red').profile,
    });

  test('a good file becomes a sound of the user own, shown and selectable; bad ones are refused', async () => {
    const page = await studio();
    await page.click('.segment[data-category="mine"]');
    assert.equal(await text(page, 'empty-title'), 'No sounds of your own yet');
    assert.equal(await page.isVisible('#empty-other'), false, 'an invitation, not a pointer elsewhere');
    await page.setInputFiles('#import-file', file('shared.plinkmoor-sound', good()));
    await page.waitForFunction(() => document.querySelector('.sound-card[data-sound="my-shared-red"]'));
    assert.equal(await notice(page), 'Shared red was imported; it is in My sounds.');
    assert.equal(await page.isVisible('.sound-card[data-sound="my-shared-red"]'), true);
    await page.click('.sound-card[data-sound="my-shared-red"]');
    await waitReady(page);
    assert.equal(await text(page, 'current-name'), 'Shared red');

    const refused = [
      [
        'not-json.plinkmoor-sound',
        'hello',
        'not-json.plinkmoor-sound was not imported: This file is not a Plinkmoor sound file (it is not JSON).',
      ],
      [
        'other.plinkmoor-sound',
        '{"format":"other","version":1}',
        'other.plinkmoor-sound was not imported: This file is not a Plinkmoor sound file.',
      ],
      [
        'v2.plinkmoor-sound',
        good('Later', 2),
        'v2.plinkmoor-sound was not imported: This sound file has version 2; Plinkmoor reads version 1.',
      ],
      [
        'empty.plinkmoor-sound',
        '{"format":"plinkmoor-sound","version":1,"name":"Hollow"}',
        'empty.plinkmoor-sound was not imported: This is not a sound recipe.',
      ],
      [
        'big.plinkmoor-sound',
        good().replace('{', `{"pad":"${'x'.repeat(70000)}",`),
        'big.plinkmoor-sound is over 64 KiB; a Plinkmoor sound file is far smaller.',
      ],
    ];
    for (const [name, body, message] of refused) {
      await page.setInputFiles('#import-file', file(name, body));
      await page.waitForFunction((expected) => document.getElementById('error').textContent === expected, message);
    }
    assert.equal((await stored(page)).length, 1, 'nothing refused was kept');
  });

  test('a file dropped on the window imports; the window does not navigate to it', async () => {
    const page = await studio();
    const prevented = await page.evaluate(async (body) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([body], 'dropped.plinkmoor-sound'));
      const over = new DragEvent('dragover', { dataTransfer: transfer, cancelable: true, bubbles: true });
      const drop = new DragEvent('drop', { dataTransfer: transfer, cancelable: true, bubbles: true });
      document.querySelector('.hero').dispatchEvent(over);
      document.querySelector('.hero').dispatchEvent(drop);
      return [over.defaultPrevented, drop.defaultPrevented];
    }, good('Dropped'));
    assert.deepEqual(prevented, [true, true]);
    await page.waitForFunction(() => document.querySelector('.sound-card[data-sound="my-dropped"]'));
    assert.equal(await banner(page), null);
  });
});

describe('accessibility', () => {
  /** axe's violations on the page as it stands, one line per rule and element. */
  const violations = (page) =>
    page.evaluate(async () => {
      const results = await window.axe.run(document, { resultTypes: ['violations'] });
      return results.violations.flatMap((rule) =>
        rule.nodes.map((node) => `${rule.id}: ${node.target.join(' ')}: ${node.failureSummary.replace(/\s+/g, ' ')}`),
      );
    });

  for (const theme of ['dark', 'light']) {
    test(`the designer and its questions, ${theme} theme: no violations; screenshots`, async () => {
      const profile = { ...builtInRecipe('spring').profile };
      const page = await studio({
        storage: {
          'plinkmoor-theme': theme,
          'plinkmoor-user-sounds': JSON.stringify([{ id: 'my-spring', name: 'My spring', base: 'spring', profile }]),
          'plinkmoor-preview': JSON.stringify({ sound: 'my-spring' }),
        },
      });
      await page.evaluate(() => document.fonts.ready);
      await page.evaluate(AXE);
      await page.click('.segment[data-category="mine"]');
      assert.deepEqual(await violations(page), [], 'the library with My sounds');
      await page.fill('#search', 'no such sound');
      assert.equal(await text(page, 'empty-title'), 'No sounds found');
      await page.fill('#search', '');
      await page.click('#design');
      await pictured(page);
      await nudge(page, 'ring.decay', ['End']);
      assert.deepEqual(await violations(page), [], 'the designer');
      await harness.screenshot(page, `designer-${theme}`);
      await page.setViewportSize({ width: 600, height: 900 });
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
      await harness.screenshot(page, `designer-600-${theme}`);
      await page.setViewportSize({ width: 1280, height: 900 });
      await page.click('#designer-save');
      assert.deepEqual(await violations(page), [], 'the name dialog');
      await harness.screenshot(page, `designer-name-${theme}`);
      await page.click('#ask-cancel');
      await page.click('#designer-delete');
      assert.deepEqual(await violations(page), [], 'the delete question');
      await harness.screenshot(page, `designer-delete-${theme}`);
    });
  }

  test('a card menu opens from the keyboard and offers Design', async () => {
    const page = await studio();
    await page.click('.segment[data-category="originals"]');
    await page.focus('.sound-card[data-sound="cream"]');
    await page.keyboard.press('Shift+F10');
    assert.equal(await page.getAttribute('#card-menu', 'role'), 'menu');
    assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Design…');
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.sound), 'cream');
    await page.keyboard.press('Shift+F10');
    await page.keyboard.press('Enter');
    await pictured(page);
    assert.equal(await text(page, 'designer-title'), 'Design from Creamy keys');
  });
});

describe('keyboard alone', () => {
  test('a new user creates, names and selects a sound of their own', async () => {
    const page = await studio();
    const started = performance.now();
    const focused = () => page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);
    const tabTo = async (id, limit = 60) => {
      for (let i = 0; i < limit && (await focused()) !== id; i++) await page.keyboard.press('Tab');
      assert.equal(await focused(), id, `Tab reaches #${id}`);
    };
    // Choose a switch with the arrows, then design from it.
    await page.keyboard.press('Tab');
    await tabTo('search');
    await page.keyboard.press('Tab'); // the type filter
    await page.keyboard.press('Tab'); // the chosen card of the switches
    await page.keyboard.press('ArrowRight');
    await page.waitForFunction(() => document.getElementById('current-name').textContent === 'Brown');
    await page.keyboard.press('Shift+Tab');
    await tabTo('design');
    await page.keyboard.press('Enter');
    await pictured(page);
    // Lower the body pitch, lengthen the body, make it louder.
    assert.equal(await focused(), 'design-body-freq');
    for (let i = 0; i < 10; i++) await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('Tab');
    await page.keyboard.press('ArrowRight');
    await tabTo('design-body-decay');
    await page.keyboard.press('PageUp');
    await tabTo('designer-save');
    await page.keyboard.press('Enter');
    assert.equal(await focused(), 'ask-input');
    await page.keyboard.press('End');
    await page.keyboard.type(' 2');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => !document.getElementById('designer').open);
    const seconds = (performance.now() - started) / 1000;
    console.log(`keyboard-only walk: a sound of one's own made, named and selected in ${seconds.toFixed(1)} s`);
    assert.equal(await text(page, 'current-name'), 'My Brown 2');
    assert.equal(await page.getAttribute('.sound-card[data-sound="my-my-brown-2"]', 'aria-checked'), 'true');
    assert.equal(await focused(), 'design', 'the focus is back where the designer was opened');
    const [kept] = await stored(page);
    assert.equal(kept.base, 'mx-brown');
    assert.notEqual(kept.profile.body.freq, builtInRecipe('mx-brown').profile.body.freq);
    assert.ok(seconds < 60, `${seconds} s`);
  });
});
