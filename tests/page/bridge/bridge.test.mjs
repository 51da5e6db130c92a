// The desktop bridge (ui/bridge.js) over a stand-in for the shell's script
// interface, and its absence in a plain browser.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { pageHarness } from '../harness.mjs';

const harness = pageHarness();
const openWithShell = () =>
  harness.open('/tests/bridge.html', { initScripts: ['tests/page/fixtures/shell-stand-in.js'] });

describe('desktop bridge', () => {
  test('is absent in a plain browser, and nothing throws', async () => {
    const page = await harness.open('/tests/bridge.html');
    assert.equal(await page.evaluate(() => 'plinkmoor' in window), false);
  });

  test('offers its members in order', async () => {
    const page = await openWithShell();
    assert.deepEqual(await page.evaluate(() => Object.keys(window.plinkmoor)), [
      'getState',
      'update',
      'hide',
      'setBank',
      'play',
      'audioStats',
      'openLink',
      'idle',
      'onKey',
      'onSettings',
      'onError',
      'onQuiet',
      'onAudioOutput',
      'onNotice',
    ]);
  });

  test('maps each command operation onto its command and arguments', async () => {
    const page = await openWithShell();
    const calls = await page.evaluate(async () => {
      const bridge = window.plinkmoor;
      const pending = [
        bridge.getState(),
        bridge.update({ volume: 20 }),
        bridge.hide(),
        bridge.play('mx-red', 'space', true),
        bridge.audioStats(),
        bridge.openLink('kofi'),
        bridge.idle(),
      ];
      for (const operation of pending) if (!(operation instanceof Promise)) throw new Error('not a promise');
      await Promise.all(pending);
      return window.shellStandIn.calls;
    });
    assert.deepEqual(
      calls.map(({ command, args }) => [command, args ?? null]),
      [
        ['get_state', null],
        ['set_settings', { patch: { volume: 20 } }],
        ['hide_window', null],
        ['play_sound', { sound: 'mx-red', kind: 'space', up: true }],
        ['audio_stats', null],
        ['open_link', { target: 'kofi' }],
        ['page_idle', null],
      ],
    );
  });

  test('answers with what the native half answers', async () => {
    const page = await openWithShell();
    const state = { settings: { enabled: true }, hookError: '', nativeAudio: true, packaged: true };
    const answer = await page.evaluate(async (record) => {
      window.shellStandIn.resolve('get_state', record);
      window.shellStandIn.resolve('play_sound', true);
      return [await window.plinkmoor.getState(), await window.plinkmoor.play('cream', 'key', false)];
    }, state);
    assert.deepEqual(answer, [state, true]);
  });

  test('setBank sends exactly the bytes of the sample view and the layout in its header', async () => {
    const page = await openWithShell();
    const call = await page.evaluate(async () => {
      // The samples are a view into a larger block; only the view may travel.
      const block = new Float32Array([9, 9, 0.5, -0.25, 1, 9]);
      const samples = new Float32Array(block.buffer, 8, 3);
      await window.plinkmoor.setBank('mx-red', {
        parts: [
          [false, 'key', 2],
          [true, 'key', 1],
        ],
        samples,
        upPitch: 1,
        rate: 44100,
        extra: 'not sent',
      });
      return window.shellStandIn.calls[0];
    });
    const expected = [...new Uint8Array(new Float32Array([0.5, -0.25, 1]).buffer)];
    assert.equal(call.command, 'set_bank');
    assert.equal(call.args.type, '[object Uint8Array]');
    assert.deepEqual(call.args.bytes, expected);
    assert.deepEqual(call.options, {
      headers: { 'x-bank': '{"sound":"mx-red","rate":44100,"upPitch":1,"parts":[[false,"key",2],[true,"key",1]]}' },
    });
  });

  test('a switch bank header lists sound, rate, upPitch and ten parts in that order', async () => {
    const page = await openWithShell();
    const header = await page.evaluate(async () => {
      const parts = [
        [false, 'key', 3],
        [false, 'key', 3],
        [false, 'key', 3],
        [false, 'key', 3],
        [false, 'space', 3],
        [false, 'large', 3],
        [true, 'key', 3],
        [true, 'key', 3],
        [true, 'space', 3],
        [true, 'large', 3],
      ];
      await window.plinkmoor.setBank('thock', { rate: 44100, upPitch: 1, parts, samples: new Float32Array(30) });
      return window.shellStandIn.calls[0].options.headers['x-bank'];
    });
    const layout = JSON.parse(header);
    assert.deepEqual(Object.keys(layout), ['sound', 'rate', 'upPitch', 'parts']);
    assert.equal(layout.rate, 44100);
    assert.equal(layout.upPitch, 1);
    assert.equal(layout.parts.length, 10);
    assert.deepEqual(layout.parts[0], [false, 'key', 3]);
  });

  test('native failures arrive as errors whose message is the native text', async () => {
    const page = await openWithShell();
    const messages = await page.evaluate(async () => {
      const stand = window.shellStandIn;
      stand.rejectWithText('set_bank', 'Invalid part.');
      stand.rejectWithError('open_link', 'Unknown link.');
      stand.rejectWithText('set_settings', 'poisoned lock: another task failed inside');
      const failure = (promise) =>
        promise.then(
          () => 'resolved',
          (error) => [error instanceof Error, error.message],
        );
      return Promise.all([
        failure(
          window.plinkmoor.setBank('cream', { rate: 44100, upPitch: 1, parts: [], samples: new Float32Array(0) }),
        ),
        failure(window.plinkmoor.openLink('nowhere')),
        failure(window.plinkmoor.update({ volume: 1 })),
      ]);
    });
    assert.deepEqual(messages, [
      [true, 'Invalid part.'],
      [true, 'Unknown link.'],
      [true, 'poisoned lock: another task failed inside'],
    ]);
  });

  test('a bank it cannot read fails as a rejected promise, not by throwing', async () => {
    const page = await openWithShell();
    const outcome = await page.evaluate(() => {
      const pending = window.plinkmoor.setBank('cream');
      return pending.then(
        () => 'resolved',
        (error) => error instanceof TypeError,
      );
    });
    assert.equal(outcome, true);
    assert.deepEqual(await page.evaluate(() => window.shellStandIn.calls), []);
  });

  test('events hand the callback only the payload; unsubscribing waits for the subscription', async () => {
    const page = await openWithShell();
    const seen = await page.evaluate(async () => {
      const stand = window.shellStandIn;
      const heard = { keys: [], settings: [], errors: [], quiet: [], outputs: [], notices: [] };
      const stopKeys = window.plinkmoor.onKey((payload) => heard.keys.push(payload));
      window.plinkmoor.onSettings((payload) => heard.settings.push(payload));
      window.plinkmoor.onError((payload) => heard.errors.push(payload));
      window.plinkmoor.onQuiet((payload) => heard.quiet.push(payload));
      window.plinkmoor.onAudioOutput((payload) => heard.outputs.push(payload));
      window.plinkmoor.onNotice((payload) => heard.notices.push(payload));
      if (typeof stopKeys !== 'function') throw new Error('no unsubscribe function');
      // Asked to stop before the subscription is in place: it still goes away.
      const stopping = stopKeys();
      await new Promise((resolve) => setTimeout(resolve, 60));
      await stopping;
      stand.emit('keystroke', { kind: 'key', code: 'KeyA', up: false, native: true });
      stand.emit('settings', { enabled: false });
      stand.emit('app-error', 'Not a directory (os error 20)');
      stand.emit('quiet', { quiet: true });
      stand.emit('audio-output', { available: false });
      stand.emit('notice', 'settings.json could not be read; kept it as settings.json.bad.');
      return { heard, listening: stand.listening('keystroke') };
    });
    assert.deepEqual(seen, {
      heard: {
        keys: [],
        settings: [{ enabled: false }],
        errors: ['Not a directory (os error 20)'],
        quiet: [{ quiet: true }],
        outputs: [{ available: false }],
        notices: ['settings.json could not be read; kept it as settings.json.bad.'],
      },
      listening: 0,
    });
  });
});
