// The studio's current-sound panel and live panel: the selected sound's name,
// description and illustration (which plays like a key), the keyboard that
// lights with every key, and the typing box.
import { mountKeyboard } from './keyboard.js';
import { $, addView, entryOf, isSwitch, packOf, state } from './page-state.js';
import { pressable } from './playing.js';
import { layeredSwitchArt } from './switch-art.js';

// The sound whose illustration is drawn: a render redraws it only for another sound.
let drawnArt = null;

function draw() {
  const { sound } = state.settings;
  const entry = entryOf(sound);
  $('current-name').textContent = entry.name;
  $('current-description').textContent = entry.description;
  if (entry.own) $('current-type').textContent = 'Your sound';
  else if (entry.pack) $('current-type').textContent = 'Imported pack';
  else $('current-type').textContent = isSwitch(entry) ? `${entry.tag} switch` : 'Plinkmoor original';
  // A pack is recorded: it has no recipe to design from.
  $('design').disabled = Boolean(packOf(sound));
  if (drawnArt !== sound) {
    $('current-art').innerHTML = layeredSwitchArt(entry.color, 'current');
    drawnArt = sound;
  }
  document.documentElement.style.setProperty('--sound', entry.color);
}

export function mountStudio() {
  mountKeyboard($('keyboard'));
  $('clear').addEventListener('click', () => {
    $('typing').value = '';
    $('typing').focus();
  });
  pressable($('current-art'), () => state.settings.sound);
  addView(draw);
}
