// The live keyboard: the board's layout, lit keys and the "Last key" well.
import assert from 'node:assert/strict';
import { before, beforeEach, describe, test } from 'node:test';
import { openStudio, studioHarness, text } from './support.mjs';

const harness = studioHarness();
let page;

// One page serves every test; each starts from a board with nothing held.
before(async () => {
  page = await openStudio(harness, { viewport: { width: 1280, height: 900 } });
});
beforeEach(async () => {
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.evaluate(() => window.dispatchEvent(new Event('blur')));
});

const lit = () => page.evaluate(() => [...document.querySelectorAll('.key.pressed')].map((key) => key.dataset.code));
const artPressed = () => page.evaluate(() => document.getElementById('current-art').classList.contains('pressed'));

describe('board', () => {
  test('six rows of sixteen units hold 84 distinct keys in a 64-column grid', async () => {
    const board = await page.evaluate(async () => {
      const { rows } = await import('/keyboard.js');
      const keys = [...document.querySelectorAll('#keyboard .keyboard-grid .key')];
      return {
        rowUnits: rows.map((row) => row.reduce((sum, key) => sum + key.units, 0)),
        rowLengths: rows.map((row) => row.length),
        codes: keys.map((key) => key.dataset.code),
        layoutCodes: rows.flat().map((key) => key.code),
        columns: getComputedStyle(document.querySelector('.keyboard-grid')).gridTemplateColumns.split(' ').length,
        badgeFirst: document.getElementById('keyboard').firstElementChild.textContent,
        spans: Object.fromEntries(keys.map((key) => [key.dataset.code, key.style.gridColumn])),
        classes: Object.fromEntries(
          ['Escape', 'F1', 'KeyA', 'Space', 'Enter', 'ShiftLeft', 'Backquote'].map((code) => [
            code,
            document.querySelector(`.key[data-code="${code}"]`).className,
          ]),
        ),
        f1: (() => {
          const key = document.querySelector('.key[data-code="F1"]');
          return { text: key.textContent, transform: getComputedStyle(key).textTransform };
        })(),
      };
    });
    assert.deepEqual(board.rowUnits, [16, 16, 16, 16, 16, 16]);
    assert.deepEqual(board.rowLengths, [16, 15, 15, 14, 14, 10]);
    assert.equal(board.codes.length, 84);
    assert.equal(new Set(board.codes).size, 84);
    assert.deepEqual(board.codes, board.layoutCodes);
    assert.equal(board.columns, 64);
    assert.equal(board.badgeFirst, 'plinkmoor');
    assert.equal(board.spans.Space, 'span 25');
    assert.equal(board.spans.Backspace, 'span 8');
    assert.equal(board.spans.CapsLock, 'span 7');
    assert.deepEqual(board.classes, {
      Escape: 'key key-accent key-word',
      F1: 'key key-mod key-word',
      KeyA: 'key key-alpha',
      Space: 'key key-alpha key-space',
      Enter: 'key key-accent key-word',
      ShiftLeft: 'key key-mod key-word',
      Backquote: 'key key-alpha',
    });
    assert.deepEqual(board.f1, { text: 'F1', transform: 'lowercase' });
  });

  test('the board scales as one picture with the window', async () => {
    const measure = async (width) => {
      await page.setViewportSize({ width, height: 900 });
      return page.evaluate(() => {
        const board = document.getElementById('keyboard').getBoundingClientRect();
        const key = document.querySelector('.key[data-code="KeyQ"]').getBoundingClientRect();
        return { width: key.width / board.width, height: key.height / board.width, square: key.width / key.height };
      });
    };
    const wide = await measure(1280);
    const narrow = await measure(600);
    for (const part of ['width', 'height']) assert.ok(Math.abs(wide[part] - narrow[part]) < 0.002, part);
    assert.ok(Math.abs(wide.square - 1) < 0.05);
  });
});

describe('held keys', () => {
  test('shift then A lights both and lists "shift + A"; both shifts list "shift" twice', async () => {
    await page.keyboard.down('ShiftLeft');
    await page.keyboard.down('KeyA');
    assert.deepEqual(await lit(), ['KeyA', 'ShiftLeft']);
    assert.equal(await text(page, 'last-key'), 'shift + A');
    await page.keyboard.down('ShiftRight');
    assert.equal(await text(page, 'last-key'), 'shift + A + shift');
    await page.keyboard.up('KeyA');
    assert.equal(await text(page, 'last-key'), 'shift + shift');
    await page.keyboard.up('ShiftLeft');
    await page.keyboard.up('ShiftRight');
    assert.equal(await text(page, 'last-key'), 'Ready');
    assert.deepEqual(await lit(), []);
  });

  test('the space bar reads "Space" and the large illustration looks pressed while held', async () => {
    await page.keyboard.down('Space');
    assert.equal(await text(page, 'last-key'), 'Space');
    assert.deepEqual(await lit(), ['Space']);
    assert.equal(await artPressed(), true);
    await page.keyboard.up('Space');
    assert.equal(await artPressed(), false);
  });

  for (const code of ['NumpadEnter', 'Numpad7', 'ContextMenu', 'MetaRight', 'NumLock', 'ScrollLock']) {
    test(`${code} has no key: nothing lights, the well shows the code until it is released`, async () => {
      await page.keyboard.down(code);
      assert.deepEqual(await lit(), []);
      assert.equal(await text(page, 'last-key'), code);
      assert.equal(await artPressed(), true);
      await page.keyboard.up(code);
      assert.equal(await text(page, 'last-key'), 'Ready');
      assert.equal(await artPressed(), false);
    });
  }

  test('codes the board does not draw (ISO, Japanese keys) light nothing and do not fail', async () => {
    const seen = await page.evaluate(async () => {
      const { visualize } = await import('/keyboard.js');
      const shown = [];
      for (const code of ['IntlBackslash', 'IntlRo', 'IntlYen', 'KanaMode', 'Convert', 'NonConvert', 'Pause']) {
        visualize(code, false);
        shown.push([document.querySelectorAll('.key.pressed').length, document.getElementById('last-key').textContent]);
        visualize(code, true);
      }
      return shown;
    });
    assert.deepEqual(seen, [
      [0, 'IntlBackslash'],
      [0, 'IntlRo'],
      [0, 'IntlYen'],
      [0, 'KanaMode'],
      [0, 'Convert'],
      [0, 'NonConvert'],
      [0, 'Pause'],
    ]);
    assert.equal(await text(page, 'last-key'), 'Ready');
  });

  test('F1 is listed with its label; a second press adds no entry; a stray release leaves the rest', async () => {
    const shown = await page.evaluate(async () => {
      const { visualize } = await import('/keyboard.js');
      const well = () => document.getElementById('last-key').textContent;
      const seen = [];
      visualize('F1', false);
      seen.push(well());
      visualize('KeyQ', false);
      visualize('F1', false);
      seen.push(well());
      visualize('KeyZ', true);
      seen.push(well());
      visualize('', false);
      seen.push(well());
      return seen;
    });
    assert.deepEqual(shown, ['F1', 'F1 + Q', 'F1 + Q', 'F1 + Q']);
  });

  test('Fn is drawn but no key the page receives ever lights it', async () => {
    assert.equal(await page.locator('.key[data-code="Fn"]').count(), 1);
    // Synthetic events reach the page's listeners like real ones, without
    // letting browser shortcuts (F5, F11 ...) act on the test browser.
    const litCodes = await page.evaluate(async () => {
      const codes = (await import('/keyboard.js')).rows
        .flat()
        .map((key) => key.code)
        .filter((code) => code !== 'Fn');
      const seen = new Set();
      for (const code of [...codes, 'NumpadEnter', 'MetaRight', 'ContextMenu']) {
        document.body.dispatchEvent(new KeyboardEvent('keydown', { code, bubbles: true }));
        for (const key of document.querySelectorAll('.key.pressed')) seen.add(key.dataset.code);
        document.body.dispatchEvent(new KeyboardEvent('keyup', { code, bubbles: true }));
      }
      return [...seen];
    });
    assert.equal(litCodes.length, 83);
    assert.equal(litCodes.includes('Fn'), false);
    assert.equal(await page.locator('.key.pressed').count(), 0);
  });

  test('while the document is hidden, transitions are ignored entirely', async () => {
    const after = await page.evaluate(async () => {
      const { visualize } = await import('/keyboard.js');
      visualize('KeyA', false);
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
      visualize('KeyB', false);
      visualize('KeyA', true);
      const state = {
        lit: [...document.querySelectorAll('.key.pressed')].map((key) => key.dataset.code),
        well: document.getElementById('last-key').textContent,
      };
      delete document.hidden;
      return state;
    });
    assert.deepEqual(after, { lit: ['KeyA'], well: 'A' });
  });

  test('losing the window focus unlights every key and empties the well', async () => {
    await page.keyboard.down('KeyD');
    await page.keyboard.down('NumpadEnter');
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    assert.deepEqual(await lit(), []);
    assert.equal(await text(page, 'last-key'), 'Ready');
    assert.equal(await artPressed(), false);
    await page.keyboard.up('KeyD');
    await page.keyboard.up('NumpadEnter');
    assert.equal(await text(page, 'last-key'), 'Ready');
  });
});
