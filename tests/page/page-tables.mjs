#!/usr/bin/env node
// Prints the page's own tables as one line of JSON, for the native test that
// checks the native half agrees with them: the sound ids in catalogue order,
// the default settings, and the key kind of every code the keyboard view
// shows, the codes the kind rule names, and any codes given as arguments (the
// native test passes every code its own table names).
import './catalogue-hook.mjs';

// After the hook: the catalogue's module is served beside the page, not kept in ui/.
const { SOUND_IDS } = await import('../../ui/audio/catalogue.js');
const { kindFor } = await import('../../ui/key-kind.js');
const { rows } = await import('../../ui/keyboard.js');
const { DEFAULT_SETTINGS } = await import('../../ui/settings-defaults.js');

const codes = new Set([
  ...rows.flat().map((key) => key.code),
  'Space',
  'Enter',
  'NumpadEnter',
  'Backspace',
  ...process.argv.slice(2),
]);

// Every member, so a member only one half knows fails the native test.
const tables = {
  soundIds: [...SOUND_IDS],
  defaults: { ...DEFAULT_SETTINGS },
  keyboardCodes: rows.flat().map((key) => key.code),
  keyKinds: Object.fromEntries([...codes].map((code) => [code, kindFor(code)])),
};

process.stdout.write(`${JSON.stringify(tables)}\n`);
