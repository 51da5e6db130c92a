// Recipes as the designer's numbers (ui/audio/recipe.js) and the synthesis
// module's recipe calls: a built-in sound's numbers render its very bank, a
// record goes to numbers and back, and the module refuses what is not a recipe.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import '../catalogue-hook.mjs';
import { pageHarness } from '../harness.mjs';

const { DESIGNER, builtInRecipe, numbersOf, recordOf, shownValue, storedValue } =
  await import('../../../ui/audio/recipe.js');

describe('numbers and records', () => {
  test('switches with and without click or ring, and originals, go to numbers and back to the same record', () => {
    for (const id of ['mx-blue', 'spring', 'mx-red', 'cream', 'typewriter']) {
      const record = builtInRecipe(id);
      const recipe = numbersOf(record);
      assert.equal(recipe.numbers.length, DESIGNER[recipe.kind].length, id);
      assert.deepEqual(numbersOf(recordOf(recipe)), recipe, `${id} survives the round trip`);
    }
  });

  test('a switch without click or ring starts them silent, at the designer starting values', () => {
    const { numbers } = numbersOf(builtInRecipe('mx-red'));
    const at = (key) => numbers[DESIGNER.switch.findIndex((control) => control.key === key)];
    assert.deepEqual(
      ['click.gain', 'click.freq', 'click.release', 'ring.gain', 'ring.partials.0', 'ring.decay'].map(at),
      [0, 3600, 0.5, 0, 0, 0.02],
    );
    const { profile } = recordOf(numbersOf(builtInRecipe('mx-red')));
    assert.deepEqual(profile.click, { gain: 0, freq: 3600, release: 0.5 });
    assert.equal(profile.body.wave, 'sine');
  });

  test('values out of range, of the wrong type or missing are held to the range', () => {
    const table = [
      // [key, stored value, number]
      ['body.freq', 99999, 2000],
      ['body.freq', -5, 40],
      ['body.freq', 'loud', 40],
      ['body.wave', 'triangle', 1],
      ['body.wave', 'square', 0],
    ];
    for (const [key, value, expected] of table) {
      const record = structuredClone(builtInRecipe('mx-red'));
      const [group, member] = key.split('.');
      record.profile[group][member] = value;
      const index = DESIGNER.switch.findIndex((control) => control.key === key);
      assert.equal(numbersOf(record).numbers[index], expected, `${key} = ${value}`);
    }
    const formula = numbersOf({ formula: { freq: 100, chirp: true } });
    const at = (key) => formula.numbers[DESIGNER.formula.findIndex((control) => control.key === key)];
    assert.equal(at('chirp'), 1);
    assert.equal(at('partial'), 0);
    assert.equal(at('duration'), 0.02, 'missing: the low end');
    assert.equal(recordOf(formula).formula.chirp, true);
  });

  test('shown values are stored times scale, at the step precision', () => {
    const decay = DESIGNER.switch.find((control) => control.key === 'tick.decay');
    assert.equal(shownValue(decay, 0.004), 4);
    assert.equal(shownValue(decay, 0.00123), 1.2);
    assert.equal(storedValue(decay, 4), 0.004);
    assert.equal(storedValue(decay, 400), 0.03, 'held to the range');
  });
});

describe('synthesis module', () => {
  const harness = pageHarness();
  let page;
  before(async () => {
    page = await harness.open();
  });
  const inPage = (fn, arg) =>
    page.evaluate(
      async ([source, value]) => {
        const synth = await import('/audio/synth.js');
        const recipe = await import('/audio/recipe.js');
        return new Function('synth', 'recipe', 'arg', `return (${source})(synth, recipe, arg);`)(synth, recipe, value);
      },
      [fn.toString(), arg],
    );

  test("a built-in sound's numbers render its very bank", async () => {
    const same = await inPage(async ({ renderBank, renderRecipe }, { builtInRecipe, numbersOf }) => {
      const results = {};
      for (const id of ['mx-blue', 'spring', 'mx-red', 'cream', 'typewriter']) {
        const built = await renderBank(id, 48000);
        const copy = (bank) => ({
          rate: bank.rate,
          upPitch: bank.upPitch,
          parts: bank.parts.map((part) => [part.phase, part.kind, part.seed, Array.from(part.samples)]),
        });
        const expected = JSON.stringify(copy(built));
        results[id] = JSON.stringify(copy(await renderRecipe(numbersOf(builtInRecipe(id)), 48000))) === expected;
      }
      return results;
    });
    assert.deepEqual(same, { 'mx-blue': true, spring: true, 'mx-red': true, cream: true, typewriter: true });
  });

  test('a change of one number changes the render and the picture', async () => {
    const result = await inPage(async ({ renderRecipe, recipePicture }, { builtInRecipe, numbersOf, DESIGNER }) => {
      const recipe = numbersOf(builtInRecipe('mx-red'));
      const longer = structuredClone(recipe);
      longer.numbers[DESIGNER.switch.findIndex((control) => control.key === 'body.decay')] = 0.25;
      const [a, b] = [await renderRecipe(recipe, 48000), await renderRecipe(longer, 48000)];
      const pictures = [
        await recipePicture(recipe, 'key', false, 120, 48000),
        await recipePicture(longer, 'key', false, 120, 48000),
      ];
      return {
        lengths: [a.parts[0].samples.length, b.parts[0].samples.length],
        columns: pictures.map(({ peaks }) => peaks.length),
        seconds: pictures.map(({ seconds }) => seconds),
        ordered: pictures[0].peaks.every(([low, high]) => low <= high && low >= -1.01 && high <= 1.01),
        audible: pictures[0].peaks.some(([, high]) => high > 0.05),
      };
    });
    assert.ok(result.lengths[1] > result.lengths[0], String(result.lengths));
    assert.deepEqual(result.columns, [120, 120]);
    assert.ok(result.seconds[1] > result.seconds[0], String(result.seconds));
    assert.ok(Math.abs(result.seconds[0] - result.lengths[0] / 44100) < 1e-6, 'the picture spans the played part');
    assert.equal(result.ordered, true);
    assert.equal(result.audible, true);
  });

  test('numbers of the wrong count or a rate out of range are refused with a clear text', async () => {
    const result = await inPage(async ({ renderRecipe, recipePicture }, { builtInRecipe, numbersOf }) => {
      const recipe = numbersOf(builtInRecipe('mx-red'));
      const attempt = (promise) =>
        promise.then(
          () => 'rendered',
          (error) => error.message,
        );
      return [
        await attempt(renderRecipe({ kind: 'switch', numbers: recipe.numbers.slice(1) }, 48000)),
        await attempt(renderRecipe({ kind: 'formula', numbers: recipe.numbers }, 48000)),
        await attempt(renderRecipe(recipe, 0)),
        await attempt(recipePicture(recipe, 'key', false, 100, 1e9)),
      ];
    });
    assert.deepEqual(result, [
      'Could not render this recipe at 48000 Hz',
      'Could not render this recipe at 48000 Hz',
      'Could not render this recipe at 0 Hz',
      'Could not draw this recipe',
    ]);
  });
});
