// Lints the page, its tests and benchmarks, and the shell's page-side scripts.
import js from '@eslint/js';
import globals from 'globals';

// Plain scripts the page or a test loads before any module; they share the window's scope.
const CLASSIC_SCRIPTS = [
  'ui/bridge.js',
  'ui/theme.js',
  'resources/*.js',
  'bench/page/marks.js',
  'tests/page/fixtures/audio-watch.js',
  'tests/page/fixtures/bridge-stub.js',
  'tests/page/fixtures/mark-injected.js',
  'tests/page/fixtures/shell-stand-in.js',
];

export default [
  { ignores: ['build*/', 'node_modules/', 'dist/', 'test-artifacts/'] },
  js.configs.recommended,
  {
    files: [
      'ui/**/*.js',
      'resources/*.js',
      'tests/page/fixtures/**/*.js',
      'bench/page/**/*.js',
      'bench/agreement/**/*.js',
    ],
    languageOptions: { globals: globals.browser },
  },
  { files: CLASSIC_SCRIPTS, languageOptions: { sourceType: 'script' } },
  {
    // Node drives the browser from these; the functions they hand to page.evaluate run in the page.
    files: ['**/*.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  { files: ['eslint.config.js'], languageOptions: { globals: globals.node } },
];
