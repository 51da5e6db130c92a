// The settings a first start uses, and a browser preview with nothing stored.
// They match the native half's defaults, so both start on the same sound.

export const DEFAULT_SETTINGS = Object.freeze({
  enabled: true,
  volume: 45,
  sound: 'cream',
  variation: true,
  release: true,
  startup: false,
});
