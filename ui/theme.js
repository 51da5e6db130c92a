// Applies the saved theme before the first paint, so a light-theme user never
// sees a dark flash, and wires the theme button once the document exists.
// A classic script in the head; everything stays inside this block.
(() => {
  'use strict';

  const KEY = 'plinkmoor-theme';
  const root = document.documentElement;

  const readTheme = () => {
    try {
      return window.localStorage.getItem(KEY) === 'light' ? 'light' : 'dark';
    } catch {
      // Storage can be switched off or blocked; the default theme still works.
      return 'dark';
    }
  };

  const writeTheme = (theme) => {
    try {
      window.localStorage.setItem(KEY, theme);
    } catch {
      // Not remembered this time; the page itself has already switched.
    }
  };

  const other = (theme) => (theme === 'light' ? 'dark' : 'light');
  const current = () => (root.dataset.theme === 'light' ? 'light' : 'dark');

  root.dataset.theme = readTheme();

  const wireButton = () => {
    const button = document.getElementById('theme');
    if (!button) return;
    const label = () => button.setAttribute('aria-label', `Switch to ${other(current())} theme`);
    label();
    button.addEventListener('click', () => {
      const next = other(current());
      root.dataset.theme = next;
      writeTheme(next);
      label();
    });
  };

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', wireButton, { once: true });
  } else {
    wireButton();
  }
})();
