// The banner above the views: one message at a time, hidden while there is none.

/** Shows `message` in the banner; an empty message hides it. */
export function showNotice(message) {
  const banner = document.getElementById('error');
  banner.textContent = message;
  banner.hidden = !message;
}

/** The text of a failure, whether it came as an Error or as a plain value. */
export const messageOf = (failure) => (failure instanceof Error ? failure.message : String(failure));
