// Which of a sound's three key kinds a key code plays. The native half sorts
// the hook's keys by the same rule, so a key sounds alike from either side.

/** "space" for the space bar, "large" for Enter, NumpadEnter and Backspace, "key" for any other code. */
export function kindFor(code) {
  if (code === 'Space') return 'space';
  if (code === 'Enter' || code === 'NumpadEnter' || code === 'Backspace') return 'large';
  return 'key';
}
