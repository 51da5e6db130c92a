// The two message strips above the views: the error banner (an alert) and the
// neutral notice for information (a status). Each shows one message at a
// time and can be put away by the user.

const STRIPS = Object.freeze({ error: 'error', info: 'notice' });

function show(strip, message) {
  const text = document.getElementById(strip);
  text.textContent = message;
  text.hidden = !message;
  document.getElementById(`${strip}-banner`).hidden = !message;
}

/** Shows `message` in the error banner; an empty message hides it. */
export function showError(message) {
  show(STRIPS.error, message);
}

/** Shows `message` in the neutral notice; an empty message hides it. */
export function showInfo(message) {
  show(STRIPS.info, message);
}

/** Wires the strips' close buttons. */
export function mountNotices() {
  for (const strip of Object.values(STRIPS)) {
    document.getElementById(`${strip}-close`).addEventListener('click', () => show(strip, ''));
  }
}

/** The text of a failure, whether it came as an Error or as a plain value. */
export const messageOf = (failure) => (failure instanceof Error ? failure.message : String(failure));
