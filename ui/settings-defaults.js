// The settings a first start uses, and a browser preview with nothing stored,
// and the rule that cleans up a stored record. Both match the native half, so
// the two start on the same sound and read a record alike.

export const DEFAULT_SETTINGS = Object.freeze({
  enabled: true,
  volume: 45,
  sound: 'cream',
  variation: true,
  release: true,
  startup: false,
  quietFullscreen: true,
});

const SWITCHES = Object.freeze(['enabled', 'variation', 'release', 'startup', 'quietFullscreen']);

/**
 * A settings record from `stored`, member by member as the native half reads
 * its file: a switch that is not a boolean, a volume that is not a finite
 * number and a sound not in `soundIds` take their defaults; the volume is
 * clamped to 0 to 100.
 */
export function normalizeSettings(stored, soundIds) {
  const record = stored !== null && typeof stored === 'object' && !Array.isArray(stored) ? stored : {};
  const settings = { ...DEFAULT_SETTINGS };
  for (const name of SWITCHES) if (typeof record[name] === 'boolean') settings[name] = record[name];
  if (typeof record.volume === 'number' && Number.isFinite(record.volume)) {
    settings.volume = Math.min(100, Math.max(0, record.volume));
  }
  if (typeof record.sound === 'string' && soundIds.includes(record.sound)) settings.sound = record.sound;
  return settings;
}
