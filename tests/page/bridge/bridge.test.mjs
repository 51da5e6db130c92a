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

  test('offers its members in order: no bank upload and no idle call, the native half renders its own banks', async () => {
    const page = await openWithShell();
    assert.deepEqual(await page.evaluate(() => Object.keys(window.plinkmoor)), [
      'getState',
      'update',
      'hide',
      'play',
      'audioStats',
      'openLink',
      'onKey',
      'onSettings',
      'onError',
      'onQuiet',
      'onAudioOutput',
      'onNotice',
      'onUserSounds',
      'saveUserSound',
      'deleteUserSound',
      'setDraft',
      'soundPicture',
      'importSound',
      'exportSoundText',
      'shareSound',
      'exportSoundWavs',
      'onPacks',
      'onPackImportProgress',
      'packUpload',
      'packImport',
      'removePack',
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
        bridge.play('pack-old-ibm', 'key', false, 'KeyA'),
        bridge.audioStats(),
        bridge.openLink('kofi'),
        bridge.saveUserSound({ name: 'Soft red', base: 'mx-red', profile: { up: 0.3 } }),
        bridge.deleteUserSound('my-soft-red'),
        bridge.setDraft({ base: 'cream', formula: { freq: 200 } }),
        bridge.setDraft(null),
        bridge.soundPicture('mx-red', 'key', false, 240),
        bridge.importSound('{"format":"plinkmoor-sound"}'),
        bridge.exportSoundText('cream'),
        bridge.shareSound('my-soft-red'),
        bridge.exportSoundWavs('mx-red'),
        bridge.packUpload('3f2a-9c', 'sounds/a.ogg', 'T2dnUw=='),
        bridge.packImport('3f2a-9c'),
        bridge.removePack('pack-old-ibm'),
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
        ['play_sound', { sound: 'pack-old-ibm', kind: 'key', up: false, code: 'KeyA' }],
        ['audio_stats', null],
        ['open_link', { target: 'kofi' }],
        ['save_user_sound', { sound: { name: 'Soft red', base: 'mx-red', profile: { up: 0.3 } } }],
        ['delete_user_sound', { id: 'my-soft-red' }],
        ['set_draft', { sound: { base: 'cream', formula: { freq: 200 } } }],
        ['set_draft', { sound: null }],
        ['sound_picture', { sound: 'mx-red', kind: 'key', up: false, columns: 240 }],
        ['import_sound', { text: '{"format":"plinkmoor-sound"}' }],
        ['export_sound_text', { id: 'cream' }],
        ['share_sound', { id: 'my-soft-red' }],
        ['export_sound_wavs', { sound: 'mx-red' }],
        ['pack_upload', { upload: '3f2a-9c', name: 'sounds/a.ogg', data: 'T2dnUw==' }],
        ['pack_import', { upload: '3f2a-9c' }],
        ['remove_pack', { id: 'pack-old-ibm' }],
      ],
    );
  });

  test('answers with what the native half answers', async () => {
    const page = await openWithShell();
    const state = { settings: { enabled: true }, hookError: '', audioOutput: true, packaged: true };
    const answer = await page.evaluate(async (record) => {
      window.shellStandIn.resolve('get_state', record);
      window.shellStandIn.resolve('play_sound', true);
      return [await window.plinkmoor.getState(), await window.plinkmoor.play('cream', 'key', false)];
    }, state);
    assert.deepEqual(answer, [state, true]);
  });

  test('native failures arrive as errors whose message is the native text', async () => {
    const page = await openWithShell();
    const messages = await page.evaluate(async () => {
      const stand = window.shellStandIn;
      stand.rejectWithText('play_sound', 'Unknown sound.');
      stand.rejectWithError('open_link', 'Unknown link.');
      stand.rejectWithText('set_settings', 'poisoned lock: another task failed inside');
      const failure = (promise) =>
        promise.then(
          () => 'resolved',
          (error) => [error instanceof Error, error.message],
        );
      return Promise.all([
        failure(window.plinkmoor.play('organ', 'key', false)),
        failure(window.plinkmoor.openLink('nowhere')),
        failure(window.plinkmoor.update({ volume: 1 })),
      ]);
    });
    assert.deepEqual(messages, [
      [true, 'Unknown sound.'],
      [true, 'Unknown link.'],
      [true, 'poisoned lock: another task failed inside'],
    ]);
  });

  test('events hand the callback only the payload; unsubscribing waits for the subscription', async () => {
    const page = await openWithShell();
    const seen = await page.evaluate(async () => {
      const stand = window.shellStandIn;
      const heard = {
        keys: [],
        settings: [],
        errors: [],
        quiet: [],
        outputs: [],
        notices: [],
        packs: [],
        progress: [],
      };
      const stopKeys = window.plinkmoor.onKey((payload) => heard.keys.push(payload));
      window.plinkmoor.onSettings((payload) => heard.settings.push(payload));
      window.plinkmoor.onError((payload) => heard.errors.push(payload));
      window.plinkmoor.onQuiet((payload) => heard.quiet.push(payload));
      window.plinkmoor.onAudioOutput((payload) => heard.outputs.push(payload));
      window.plinkmoor.onNotice((payload) => heard.notices.push(payload));
      window.plinkmoor.onPacks((payload) => heard.packs.push(payload));
      window.plinkmoor.onPackImportProgress((payload) => heard.progress.push(payload));
      if (typeof stopKeys !== 'function') throw new Error('no unsubscribe function');
      // Asked to stop before the subscription is in place: it still goes away.
      const stopping = stopKeys();
      await new Promise((resolve) => setTimeout(resolve, 60));
      await stopping;
      stand.emit('keystroke', { kind: 'key', code: 'KeyA', up: false, outcome: 'played' });
      stand.emit('settings', { enabled: false });
      stand.emit('app-error', 'Not a directory (os error 20)');
      stand.emit('quiet', { quiet: true });
      stand.emit('audio-output', { available: false });
      stand.emit('notice', 'settings.json could not be read; kept it as settings.json.bad.');
      stand.emit('packs', { packs: [{ id: 'pack-old-ibm', name: 'Old IBM', keys: 87, channels: 2 }] });
      stand.emit('pack-import-progress', { upload: '3f2a-9c', done: 2, total: 5 });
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
        packs: [{ packs: [{ id: 'pack-old-ibm', name: 'Old IBM', keys: 87, channels: 2 }] }],
        progress: [{ upload: '3f2a-9c', done: 2, total: 5 }],
      },
      listening: 0,
    });
  });
});
