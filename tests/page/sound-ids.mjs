// The catalogue's identifiers as the tests expect them, in catalogue order:
// written out here once, not read from the page, so a change to the page shows.
export const ORIGINAL_IDS = ['cream', 'crisp', 'typewriter', 'bubble'];
export const SWITCH_IDS = [
  'mx-red',
  'mx-brown',
  'mx-blue',
  'creamy',
  'thock',
  'marble',
  'rain',
  'pop',
  'bamboo',
  'soft',
  'clicky',
  'glass',
  'ivory',
  'bronze',
  'ink',
  'mist',
  'sage',
  'slate',
  'wood',
  'spring',
];
export const SOUND_IDS = [...ORIGINAL_IDS, ...SWITCH_IDS];
