// Seeded uniform generator (Mulberry32). Renders take every random value from
// here, so equal seeds give equal sounds on every run and every engine.

/** Returns a function giving the next draw in [0, 1) for the 32-bit seed. */
export function seeded(seed) {
  let t = seed >>> 0;
  return () => {
    t = (t + 0x6d2b79f5) >>> 0;
    let r = Math.imul(t ^ (t >>> 15), t | 1);
    r = (r + Math.imul(r ^ (r >>> 7), r | 61)) ^ r;
    return ((r ^ (r >>> 14)) >>> 0) / 4294967296;
  };
}

/** The generator for seed as it stands after its first `skipped` draws. */
export function seededAfter(seed, skipped) {
  // The state only ever advances by the increment, so skipping is one step.
  return seeded((seed + Math.imul(skipped, 0x6d2b79f5)) >>> 0);
}
