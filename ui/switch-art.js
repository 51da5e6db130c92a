// The isometric key-switch illustration shown on every sound card and in the
// current-sound panel. Only the stem and the lower block take the sound's
// colour; the upper housing, its edges, lines and shadows are painted through
// classes from the theme's switch colours, so a theme change recolours every
// illustration without redrawing it.

const DEFAULT_COLOR = '#d3bd8f';
const HEX = /^#[0-9a-f]{6}$/i;

// Screen point of an isometric (u, v) position at height z above the housing
// top (centre 120, 76). One unit along u or v moves 1.9 across and 0.95 down.
const K = 1.9;
const iso = (u, v, z) => [120 + (u - v) * K, 76 + ((u + v) * K) / 2 - z];
const num = (n) => +n.toFixed(2);
const pt = ([x, y]) => `${num(x)},${num(y)}`;
const poly = (points) => points.map(pt).join(' ');
const line = ([x1, y1], [x2, y2]) => `<line x1="${num(x1)}" y1="${num(y1)}" x2="${num(x2)}" y2="${num(y2)}"/>`;

// Cross-shaped stem: arm half-length and half-thickness in (u, v) units, height.
const ARM = 7.5;
const THICK = 2.4;
const STEM_HEIGHT = 22;
const CROSS = [
  [THICK, -ARM],
  [THICK, -THICK],
  [ARM, -THICK],
  [ARM, THICK],
  [THICK, THICK],
  [THICK, ARM],
  [-THICK, ARM],
  [-THICK, THICK],
  [-ARM, THICK],
  [-ARM, -THICK],
  [-THICK, -THICK],
  [-THICK, -ARM],
];

// Every edge of the cross lies on a line whose inner side holds the centre, so
// an edge faces the viewer exactly when its constant coordinate is positive.
// Far faces first, so nearer faces paint over them.
const stemSides = (() => {
  const faces = [];
  CROSS.forEach((a, i) => {
    const b = CROSS[(i + 1) % CROSS.length];
    const constantU = a[0] === b[0];
    const facing = constantU ? a[0] > 0 : a[1] > 0;
    if (!facing) return;
    const depth = (a[0] + a[1] + b[0] + b[1]) / 2;
    const quad = [iso(a[0], a[1], STEM_HEIGHT), iso(b[0], b[1], STEM_HEIGHT), iso(b[0], b[1], 0), iso(a[0], a[1], 0)];
    // Faces turned to the right (constant u) sit in the light's shadow.
    faces.push({ depth, points: poly(quad), shaded: constantU });
  });
  return faces.sort((x, y) => x.depth - y.depth);
})();

const stemTop = poly(CROSS.map(([u, v]) => iso(u, v, STEM_HEIGHT)));
const stemSeat = poly([iso(7, -7, 0), iso(7, 7, 0), iso(-7, 7, 0), iso(-7, -7, 0)]);
const stemGlints =
  line(iso(-ARM + 1, -THICK + 0.6, STEM_HEIGHT), iso(-THICK - 0.4, -THICK + 0.6, STEM_HEIGHT)) +
  line(iso(-THICK + 0.6, -ARM + 1, STEM_HEIGHT), iso(-THICK + 0.6, -THICK - 0.4, STEM_HEIGHT));

const channel = (hex, at) => parseInt(hex.slice(at, at + 2), 16);
const hex2 = (n) =>
  Math.round(Math.min(255, Math.max(0, n)))
    .toString(16)
    .padStart(2, '0');

/** The colour `hex` with each channel scaled by `factor` (0.65 gives a shade). */
const scaleColor = (hex, factor) =>
  `#${hex2(channel(hex, 1) * factor)}${hex2(channel(hex, 3) * factor)}${hex2(channel(hex, 5) * factor)}`;

const safeColor = (color) => (typeof color === 'string' && HEX.test(color) ? color.toLowerCase() : DEFAULT_COLOR);
// Ids become attribute values and url() references; keep them to plain name characters.
const safeId = (id) => String(id ?? '').replace(/[^A-Za-z0-9_-]/g, '') || 'switch';

const picture = (inner, className = 'switch-illustration') =>
  `<svg class="${className}" viewBox="45 24 150 138" aria-hidden="true" focusable="false" xmlns="http://www.w3.org/2000/svg">
${inner}
</svg>`;

/**
 * The parts of one switch illustration in `color` (stem and lower block), back
 * to front: its gradients, the shadow and lower block, the upper housing with
 * the stem (which sinks under a press), and the highlights in front of both.
 * `id` prefixes the two gradient ids, which must be unique on the page.
 */
function switchParts(color, id) {
  const stem = safeColor(color);
  const prefix = safeId(id);
  const side = scaleColor(stem, 0.75);
  const deep = scaleColor(stem, 0.65);
  const body = `${prefix}-body`;
  const stemFill = `${prefix}-stem`;
  const sides = stemSides
    .map(
      ({ points, shaded }) =>
        `<polygon points="${points}" fill="url(#${stemFill})"/>` +
        (shaded ? `<polygon class="sw-stem-shade" points="${points}"/>` : ''),
    )
    .join('');

  return {
    defs: `<defs>
<linearGradient id="${body}" x1="0" y1="0" x2="1" y2="1"><stop offset="0" class="sw-stop-a"/><stop offset="1" class="sw-stop-b"/></linearGradient>
<linearGradient id="${stemFill}" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="${stem}"/><stop offset="1" stop-color="${deep}"/></linearGradient>
</defs>`,
    base: `<ellipse class="sw-shadow" cx="120" cy="145" rx="60" ry="9"/>
<g class="sw-lower">
<polygon points="60,110 120,140 120,152 60,122" fill="${side}"/>
<polygon points="120,140 180,110 180,122 120,152" fill="${side}"/>
<polygon points="60,110 120,80 180,110 120,140" fill="${stem}"/>
<polygon class="sw-shade" points="72,110 120,86 168,110 120,134"/>
</g>`,
    top: `<g class="switch-stem">
<polygon class="sw-body" points="82,76 120,95 158,76 164,110 120,132 76,110" fill="url(#${body})"/>
<polyline class="sw-edge" points="82,76 76,110 120,132 164,110 158,76"/>
<line class="sw-edge" x1="120" y1="95" x2="120" y2="132"/>
<polyline class="sw-line" points="77.2,103.2 120,124.6 162.8,103.2"/>
<polyline class="sw-line" points="80.8,82.8 120,102.4 159.2,82.8"/>
<polygon class="sw-top sw-edge" points="82,76 120,57 158,76 120,95"/>
<polygon points="${stemSeat}" fill="${stem}" fill-opacity="0.22"/>
${sides}
<polygon points="${stemTop}" fill="${stem}" stroke="${scaleColor(stem, 0.82)}" stroke-width="0.7" stroke-linejoin="round"/>
<g class="sw-glint">${stemGlints}</g>
</g>`,
    front: `<g class="sw-highlight"><line x1="84" y1="122" x2="104" y2="132"/><line x1="156" y1="122" x2="136" y2="132"/></g>`,
  };
}

/**
 * Mark-up of one switch illustration in `color` (stem and lower block).
 * `id` prefixes its two gradient ids, which must be unique on the page.
 */
export function switchArt(color = DEFAULT_COLOR, id = 'switch') {
  const { defs, base, top, front } = switchParts(color, id);
  return picture(`${defs}\n${base}\n${top}\n${front}`);
}

/**
 * The same illustration as three pictures stacked in one place, the middle one
 * holding the housing and stem: that one sinks as a layer of its own under a
 * press, without painting the picture again.
 */
export function layeredSwitchArt(color = DEFAULT_COLOR, id = 'switch') {
  const { defs, base, top, front } = switchParts(color, id);
  return `<div class="switch-illustration switch-layers">${picture(base, 'switch-layer')}${picture(
    `${defs}\n${top}`,
    'switch-layer switch-top-layer',
  )}${picture(front, 'switch-layer')}</div>`;
}
