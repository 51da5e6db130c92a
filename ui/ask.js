// A small modal question: a confirmation (an alert dialog whose safe answer
// has the focus) or a name to give. It answers through a callback that may
// refuse the answer with a text shown in the dialog, which then stays open.
import { $ } from './page-state.js';

let pending = null;

/**
 * Asks a question. options: { title, text, confirm (the button's label),
 * input (a prefilled value; absent for a confirmation), danger, accept(value) }.
 * accept may throw or reject with an Error whose message the dialog shows;
 * resolves to accept's result, or to null when the user cancels.
 */
export function ask({ title, text, confirm, input, danger = false, accept = (value) => value }) {
  const dialog = $('ask');
  $('ask-title').textContent = title;
  $('ask-text').textContent = text;
  $('ask-confirm').textContent = confirm;
  $('ask-confirm').classList.toggle('danger-fill', danger);
  $('ask-error').textContent = '';
  $('ask-field').hidden = input === undefined;
  $('ask-input').value = input ?? '';
  dialog.setAttribute('role', input === undefined ? 'alertdialog' : 'dialog');
  dialog.showModal();
  if (input === undefined) $('ask-cancel').focus();
  else $('ask-input').select();
  return new Promise((resolve) => {
    pending = { resolve, accept, asksValue: input !== undefined };
  });
}

function finish(answer) {
  const current = pending;
  pending = null;
  $('ask').close();
  current?.resolve(answer);
}

async function submit(event) {
  event.preventDefault();
  if (!pending || pending.busy) return;
  const value = pending.asksValue ? $('ask-input').value : true;
  pending.busy = true;
  $('ask-confirm').disabled = true;
  try {
    finish(await pending.accept(value));
  } catch (failure) {
    $('ask-error').textContent = failure instanceof Error ? failure.message : String(failure);
    if (pending) pending.busy = false;
    if (pending?.asksValue) $('ask-input').focus();
  } finally {
    $('ask-confirm').disabled = false;
  }
}

export function mountAsk() {
  $('ask-form').addEventListener('submit', submit);
  $('ask-cancel').addEventListener('click', () => finish(null));
  // Escape cancels: the dialog's own cancel event.
  $('ask').addEventListener('cancel', (event) => {
    event.preventDefault();
    finish(null);
  });
}
