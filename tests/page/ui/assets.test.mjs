// The page's images and the program's icons: the sizes the page, the tray
// and the Windows build rely on, and that each decodes as an image.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { ROOT } from '../harness.mjs';
import { studioHarness } from './support.mjs';

const harness = studioHarness();

function pngSize(file) {
  const bytes = readFileSync(path.join(ROOT, file));
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG', file);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

// Entries of a Windows icon directory; a width or height byte of 0 means 256.
function icoSizes(file) {
  const bytes = readFileSync(path.join(ROOT, file));
  assert.deepEqual([bytes.readUInt16LE(0), bytes.readUInt16LE(2)], [0, 1], file);
  return Array.from({ length: bytes.readUInt16LE(4) }, (_, i) => {
    const entry = 6 + i * 16;
    return [bytes[entry] || 256, bytes[entry + 1] || 256];
  });
}

describe('icons', () => {
  test('bitmaps have the sizes their users expect', () => {
    assert.deepEqual(pngSize('ui/assets/icon.png'), [256, 256]);
    assert.deepEqual(pngSize('resources/icon.png'), [256, 256]);
    assert.deepEqual(pngSize('resources/tray.png'), [32, 32]);
    assert.deepEqual(pngSize('resources/tray-24.png'), [24, 24]);
    assert.deepEqual(pngSize('resources/tray-22.png'), [22, 22]);
    assert.deepEqual(icoSizes('resources/plinkmoor.ico'), [
      [16, 16],
      [32, 32],
      [48, 48],
      [256, 256],
    ]);
  });

  test("the page's images all decode", async () => {
    const page = await harness.open('/tests/blank.html');
    const sizes = await page.evaluate(async () => {
      const load = (src) =>
        new Promise((resolve) => {
          const image = new Image();
          image.onload = () => resolve([image.naturalWidth, image.naturalHeight]);
          image.onerror = () => resolve(null);
          image.src = src;
        });
      return {
        icon: await load('/assets/icon.png'),
        logo: await load('/assets/logo.svg'),
        maker: await load('/assets/orlenhaus-logo.svg'),
      };
    });
    assert.deepEqual(sizes, { icon: [256, 256], logo: [64, 64], maker: [48, 48] });
  });
});
