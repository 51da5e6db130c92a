// What a keystroke costs the studio, read from Chromium's own trace: the
// layouts it asks for and the layers it paints while keys light and go out.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { openStudio, studioHarness, waitAllPrepared } from './support.mjs';

const harness = studioHarness();
let page;
let cdp;

before(async () => {
  page = await openStudio(harness, { bridge: {}, viewport: { width: 1280, height: 900 } });
  await waitAllPrepared(page);
  cdp = await page.context().newCDPSession(page);
  await cdp.send('DOM.getDocument');
});

// Layout invalidations name the node laid out again; paints name the node
// whose layer was painted again.
const CATEGORIES = ['devtools.timeline', 'disabled-by-default-devtools.timeline.invalidationTracking'];

/** The trace events recorded while `run` goes. */
async function traced(run) {
  const events = [];
  const collect = ({ value }) => events.push(...value);
  cdp.on('Tracing.dataCollected', collect);
  const complete = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
  await cdp.send('Tracing.start', { transferMode: 'ReportEvents', traceConfig: { includedCategories: CATEGORIES } });
  try {
    await run();
  } finally {
    await cdp.send('Tracing.end');
    await complete;
    cdp.off('Tracing.dataCollected', collect);
  }
  return events;
}

/** For each node an event names, the node's description when it lies inside one of `selectors`. */
async function namedInside(events, selectors) {
  const found = [];
  for (const event of events) {
    const data = event.args?.data;
    if (!data?.nodeId) continue;
    let object;
    try {
      ({ object } = await cdp.send('DOM.resolveNode', { backendNodeId: data.nodeId }));
    } catch {
      continue; // a node gone since (a replaced text) was not part of the board
    }
    const { result } = await cdp.send('Runtime.callFunctionOn', {
      objectId: object.objectId,
      functionDeclaration: `function (selectors) {
        const element = this.nodeType === Node.ELEMENT_NODE ? this : this.parentElement;
        return Boolean(element?.closest(selectors));
      }`,
      arguments: [{ value: selectors }],
      returnByValue: true,
    });
    if (result.value) found.push(`${event.name}: ${data.nodeName} ${data.reason ?? ''}`.trim());
  }
  return found;
}

/** Key events from the native hook, each followed by two frames so the page draws it. */
const strokes = (codes) =>
  page.evaluate(async (list) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    for (const up of [false, true]) {
      for (const code of list) {
        window.bridgeStub.emit('keystroke', { kind: 'key', code, up, outcome: 'played' });
        await frame();
        await frame();
      }
    }
  }, codes);

describe('a keystroke', () => {
  test('lighting and releasing keys lays out and paints nothing on the board or the illustration', async () => {
    // Letters, a wide word key, an accent key and the space bar, held together then released.
    const codes = ['KeyQ', 'KeyJ', 'Backspace', 'Enter', 'Space', 'F5'];
    await strokes(codes); // the first strokes may build the layers once
    const events = await traced(() => strokes(codes));
    const lit = events.filter((event) => event.name === 'LayoutInvalidationTracking' || event.name === 'Paint');
    assert.ok(
      events.some((event) => event.name === 'Paint'),
      'the trace holds paints (the "Last key" well changes)',
    );
    assert.deepEqual(await namedInside(lit, '#keyboard, #current-art'), []);
    assert.equal(await page.locator('.key.pressed').count(), 0);
  });
});
