// The catalogue: every sound the user can choose, its display data and, for
// switches, the synthesis parameters. Sounds are data; nothing here computes.

/** Switch sounds render at this rate whatever the output device uses. */
export const RENDER_RATE = 44100;

/** Kind multipliers; iteration order (key, space, large) fixes seeds and bank layout. */
export const KINDS = deepFreeze({
  key: { freq: 1, decay: 1, gain: 1 },
  space: { freq: 0.72, decay: 1.6, gain: 1.1 },
  large: { freq: 0.85, decay: 1.3, gain: 1.1 },
});

/** Rendered variants per phase and kind. */
export const VARIANTS = deepFreeze({
  down: { key: 4, space: 1, large: 1 },
  up: { key: 2, space: 1, large: 1 },
});

/** The four formula sounds, in catalogue order. */
export const ORIGINALS = deepFreeze([
  {
    id: 'cream',
    name: 'Creamy keys',
    tag: 'Soft and mellow',
    description: 'A soft, rounded sound for everyday typing.',
    color: '#c7ba90',
  },
  {
    id: 'crisp',
    name: 'Crisp click',
    tag: 'Bright and precise',
    description: 'A bright click with a short, clean finish.',
    color: '#d8a589',
  },
  {
    id: 'typewriter',
    name: 'The typewriter',
    tag: 'Classic mechanical',
    description: 'A snappy mechanical sound with a metallic finish.',
    color: '#b2a2be',
  },
  {
    id: 'bubble',
    name: 'Bubble pop',
    tag: 'Light and playful',
    description: 'A light pop with a quick pitch drop.',
    color: '#90bbc5',
  },
]);

/** The twenty switches, named by stem colour, in catalogue order, one row each. */
// prettier-ignore
export const SWITCHES = deepFreeze([
  { id: 'mx-red', name: 'Red', type: 'Linear', feel: 'A light, clean clack with a smooth finish.', stem: '#d95155' },
  { id: 'mx-brown', name: 'Brown', type: 'Tactile', feel: 'A restrained tap with a rounded bottom-out.', stem: '#956647' },
  { id: 'mx-blue', name: 'Blue', type: 'Clicky', feel: 'A bright click with a crisp return.', stem: '#3980d9' },
  { id: 'creamy', name: 'Butter', type: 'Linear', feel: 'A warm, creamy clack with a rounded finish.', stem: '#d3bd8f' },
  { id: 'thock', name: 'Amber', type: 'Tactile', feel: 'A pronounced knock with a full, rounded body.', stem: '#df9637' },
  { id: 'marble', name: 'Graphite', type: 'Linear', feel: 'A low, smooth knock with a muted top end.', stem: '#515467' },
  { id: 'rain', name: 'Coral', type: 'Linear', feel: 'A lighter, brighter tap with a quick finish.', stem: '#e8806a' },
  { id: 'pop', name: 'Teal', type: 'Linear', feel: 'A clean, polished clack with a bright attack.', stem: '#36b5ab' },
  { id: 'bamboo', name: 'Blush', type: 'Linear', feel: 'A soft, balanced clack with a mellow release.', stem: '#dba9a0' },
  { id: 'soft', name: 'Lavender', type: 'Tactile', feel: 'A soft, rounded thock with a gentle return.', stem: '#a391bd' },
  { id: 'clicky', name: 'Navy', type: 'Clicky', feel: 'A sharp, bright click on press and release.', stem: '#3455a4' },
  { id: 'glass', name: 'Glass', type: 'Touch', feel: 'A dry, glassy tick, like tapping a touchscreen keyboard.', stem: '#a9c7e8' },
  { id: 'ivory', name: 'Ivory', type: 'Tactile', feel: 'A muffled, cushioned thock from a rubber dome under a spring.', stem: '#e6dcc6' },
  { id: 'bronze', name: 'Bronze', type: 'Tactile', feel: 'A sharp bump up top and a deep, hollow bottom-out.', stem: '#c08a4f' },
  { id: 'ink', name: 'Ink', type: 'Linear', feel: 'A deep, heavy body with a high, marbly clack.', stem: '#2b2e45' },
  { id: 'mist', name: 'Mist', type: 'Linear', feel: 'Damped top and bottom. Barely there, for shared rooms.', stem: '#c3ced8' },
  { id: 'sage', name: 'Sage', type: 'Clicky', feel: 'A dry vintage click with a little plate rattle.', stem: '#8fb39a' },
  { id: 'slate', name: 'Slate', type: 'Low profile', feel: 'A shallow, soft tap, like a laptop keyboard.', stem: '#7a8596' },
  { id: 'wood', name: 'Bamboo', type: 'Linear', feel: 'A hollow, woody tok, like typing on a bamboo case.', stem: '#b8a46a' },
  { id: 'spring', name: 'Vintage Spring', type: 'Clicky', feel: 'A sharp snap with a little metallic ping.', stem: '#a5aa96' },
]);

/** Switch types in the order the type filter offers them. */
export const SWITCH_TYPES = Object.freeze(['Linear', 'Tactile', 'Clicky', 'Touch', 'Low profile']);

// Row builder keeps the profile table readable as one line per switch group.
function profile({ tick, body, bottom, click, ring, up, loudness }) {
  const [tickFreq, tickQ, tickDecay, tickGain] = tick;
  const [bodyFreq, drop, bodyDecay, bodyGain, wave, noise, noiseFreq] = body;
  const [delay, bottomFreq, bottomGain] = bottom;
  const record = {
    tick: { freq: tickFreq, q: tickQ, decay: tickDecay, gain: tickGain },
    body: { freq: bodyFreq, drop, decay: bodyDecay, gain: bodyGain, wave, noise, noiseFreq },
    bottom: { delay, freq: bottomFreq, gain: bottomGain },
    up,
    loudness,
  };
  if (click) record.click = { freq: click[0], gain: click[1], release: click[2] };
  if (ring) record.ring = { partials: ring[0], decay: ring[1], gain: ring[2] };
  return record;
}

/**
 * Synthesis parameters per switch. A sound is a switch exactly when it has a
 * profile here. tick: [freq, q, decay, gain]; body: [freq, drop, decay, gain,
 * wave, noise, noiseFreq]; bottom: [delay, freq, gain]; click: [freq, gain,
 * release]; ring: [partials, decay, gain].
 */
export const PROFILES = deepFreeze({
  'mx-red': profile({
    tick: [2400, 1.2, 0.004, 0.4],
    body: [280, 0.7, 0.027, 0.7, 'sine', 0.4, 1700],
    bottom: [0.004, 1500, 0.35],
    up: 0.35,
    loudness: 0.65,
  }),
  'mx-brown': profile({
    tick: [1900, 1.5, 0.006, 0.5],
    body: [220, 0.75, 0.035, 0.8, 'triangle', 0.45, 1100],
    bottom: [0.005, 1300, 0.4],
    up: 0.4,
    loudness: 0.65,
  }),
  'mx-blue': profile({
    tick: [2900, 2, 0.004, 0.5],
    body: [290, 0.7, 0.025, 0.45, 'sine', 0.35, 1800],
    bottom: [0.005, 1800, 0.35],
    click: [3600, 0.9, 0.5],
    up: 0.55,
    loudness: 0.7,
  }),
  creamy: profile({
    tick: [1800, 1.2, 0.006, 0.45],
    body: [190, 0.55, 0.05, 0.9, 'sine', 0.6, 900],
    bottom: [0.007, 1100, 0.45],
    up: 0.35,
    loudness: 0.8,
  }),
  thock: profile({
    tick: [2400, 1.5, 0.008, 0.7],
    body: [150, 0.6, 0.065, 1, 'triangle', 0.8, 700],
    bottom: [0.01, 900, 0.6],
    up: 0.45,
    loudness: 0.85,
  }),
  marble: profile({
    tick: [2100, 2, 0.004, 0.4],
    body: [155, 0.65, 0.055, 1, 'sine', 0.45, 750],
    bottom: [0.004, 1900, 0.4],
    up: 0.3,
    loudness: 0.75,
  }),
  rain: profile({
    tick: [2300, 1, 0.005, 0.4],
    body: [250, 0.65, 0.03, 0.7, 'sine', 0.4, 1400],
    bottom: [0.001, 2800, 0.15],
    up: 0.3,
    loudness: 0.65,
  }),
  pop: profile({
    tick: [2600, 1.4, 0.004, 0.5],
    body: [310, 0.65, 0.032, 1, 'sine', 0.15, 800],
    bottom: [0.002, 1100, 0.2],
    up: 0.25,
    loudness: 0.75,
  }),
  bamboo: profile({
    tick: [1450, 3, 0.004, 0.6],
    body: [230, 0.7, 0.035, 0.8, 'sine', 0.25, 1800],
    bottom: [0.003, 850, 0.5],
    ring: [[780, 1560], 0.012, 0.06],
    up: 0.3,
    loudness: 0.7,
  }),
  soft: profile({
    tick: [950, 0.7, 0.003, 0.18],
    body: [180, 0.6, 0.04, 0.6, 'sine', 0.3, 500],
    bottom: [0.003, 650, 0.2],
    up: 0.2,
    loudness: 0.4,
  }),
  clicky: profile({
    tick: [3200, 2, 0.005, 0.6],
    body: [260, 0.6, 0.035, 0.5, 'sine', 0.4, 1500],
    bottom: [0.012, 1600, 0.4],
    click: [4200, 1, 0.7],
    up: 0.7,
    loudness: 0.75,
  }),
  glass: profile({
    tick: [2300, 1.3, 0.0035, 0.9],
    body: [1050, 0.88, 0.009, 0.5, 'sine', 0.18, 3200],
    bottom: [0.001, 3400, 0.3],
    up: 0.06,
    loudness: 0.6,
  }),
  ivory: profile({
    tick: [600, 0.6, 0.004, 0.05],
    body: [200, 0.55, 0.08, 1, 'sine', 1, 400],
    bottom: [0.004, 450, 0.4],
    up: 0.8,
    loudness: 0.7,
  }),
  bronze: profile({
    tick: [1400, 3, 0.008, 1],
    body: [210, 0.62, 0.04, 0.9, 'triangle', 0.6, 1200],
    bottom: [0.006, 1800, 0.9],
    ring: [[760], 0.02, 0.15],
    up: 0.5,
    loudness: 0.85,
  }),
  ink: profile({
    tick: [3000, 2.2, 0.005, 0.7],
    body: [105, 0.6, 0.08, 1, 'sine', 0.3, 600],
    bottom: [0.004, 3600, 1],
    ring: [[2400, 4300], 0.014, 0.3],
    up: 0.2,
    loudness: 0.8,
  }),
  mist: profile({
    tick: [600, 0.5, 0.002, 0.05],
    body: [200, 0.7, 0.02, 0.6, 'sine', 0.2, 350],
    bottom: [0.002, 400, 0.08],
    up: 0.1,
    loudness: 0.28,
  }),
  sage: profile({
    tick: [2800, 3, 0.004, 0.7],
    body: [300, 0.7, 0.025, 0.4, 'sine', 0.5, 2600],
    bottom: [0.003, 2200, 0.5],
    click: [2900, 0.8, 0.4],
    ring: [[3300, 6600], 0.02, 0.12],
    up: 0.45,
    loudness: 0.7,
  }),
  slate: profile({
    tick: [1900, 1, 0.003, 0.5],
    body: [420, 0.8, 0.012, 0.35, 'sine', 0.35, 2400],
    bottom: [0.001, 1700, 0.3],
    up: 0.25,
    loudness: 0.5,
  }),
  wood: profile({
    tick: [2200, 1.8, 0.004, 0.45],
    body: [380, 0.9, 0.022, 0.7, 'sine', 0.3, 1500],
    bottom: [0.003, 1100, 0.45],
    ring: [[640, 1310], 0.03, 0.45],
    up: 0.35,
    loudness: 0.75,
  }),
  spring: profile({
    tick: [3800, 2.5, 0.003, 0.85],
    body: [210, 0.8, 0.027, 0.55, 'triangle', 0.6, 2200],
    bottom: [0.004, 2700, 0.7],
    click: [5400, 0.9, 0.8],
    ring: [[1850, 3700], 0.045, 0.22],
    up: 0.6,
    loudness: 0.75,
  }),
});

/** The switch's profile, or undefined for an original (or any unknown id). */
export function profileOf(sound) {
  return Object.hasOwn(PROFILES, sound) ? PROFILES[sound] : undefined;
}

/** The display entry of a switch row: its type is the tag, its stem the colour. */
function switchEntry(row) {
  return {
    name: row.name,
    tag: row.type,
    description: row.feel.replace('bottom-out', 'finish'),
    color: row.stem,
    stem: row.stem,
  };
}

/** Display entries keyed by identifier: the four originals, then the twenty switches. */
export const SOUNDS = deepFreeze(
  Object.fromEntries([
    ...ORIGINALS.map(({ id, ...entry }) => [id, entry]),
    ...SWITCHES.map((row) => [row.id, switchEntry(row)]),
  ]),
);

/** All twenty-four identifiers in catalogue order. */
export const SOUND_IDS = Object.freeze(Object.keys(SOUNDS));

function deepFreeze(value) {
  if (value && typeof value === 'object') {
    for (const member of Object.values(value)) deepFreeze(member);
    Object.freeze(value);
  }
  return value;
}
