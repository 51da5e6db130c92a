// The interface controller: keeps the page's copy of the settings, prepares and
// uploads every sound, routes what the page plays to native playback or the
// fallback player, and drives every control of the studio. Inside the desktop
// program it talks to the native half only through window.plinkmoor; without
// that object the page runs as a browser preview.
import { KeyboardAudio, SOUNDS } from "./audio.js";
import { mountKeyboard, resetKeys, visualize } from "./keyboard.js";
import { switchArt } from "./switch-art.js";

const DEFAULT_SETTINGS = Object.freeze({
  enabled: true,
  volume: 45,
  sound: "cream",
  variation: true,
  release: true,
  startup: false,
});
const PREVIEW_KEY = "plinkmoor-preview";
const PREVIEW_CODES = ["KeyP", "KeyL", "KeyI", "KeyN", "KeyK", "Space", "Enter"];
const VIEW_TITLES = { sounds: "Sound studio", settings: "Preferences", about: "About Plinkmoor" };
const LINK_TARGETS = { "creator-link": "creator", "kofi-link": "kofi", "kofi-sidebar": "kofi" };

const TEXT = {
  preparing: "Preparing sound\u2026",
  ready: "Ready to play",
  saveFailed: "Could not save preferences. ",
  prepareFailed: "Could not prepare this sound. Check your audio device and try again.",
  playFailed: "Audio could not play. Check your output device and try again.",
  trayInPreview: "Tray controls are available in the desktop app.",
  startFailed: "Could not initialize Plinkmoor: ",
  notPackaged: "Available in the packaged Windows app.",
};

const CHECK_MARK =
  '<svg viewBox="0 0 24 24" focusable="false"><path d="M5.5 12.5l4.2 4.2 8.8-9.4"/></svg>';

const $ = (id) => document.getElementById(id);

const state = {
  settings: { ...DEFAULT_SETTINGS },
  hookError: "",
  previewing: false,
  ready: false,
  selection: 0,
  category: "switches",
  native: false,
  sent: new Map(),
  localHeld: new Set(),
  saveQueue: Promise.resolve(),
  drawnArt: null,
};
const bridge = window.plinkmoor;
const audio = new KeyboardAudio();
const cards = new Map();

const messageOf = (failure) => (failure instanceof Error ? failure.message : String(failure));
const entryOf = (id) => SOUNDS[id] ?? SOUNDS[DEFAULT_SETTINGS.sound];
const isSwitch = (entry) => Boolean(entry.stem);
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const yieldToPage = () => wait(0);

/** The key kind a code plays: the space bar, the large keys, or any other key. */
function kindFor(code) {
  if (code === "Space") return "space";
  if (code === "Enter" || code === "NumpadEnter" || code === "Backspace") return "large";
  return "key";
}

function error(message) {
  const banner = $("error");
  banner.textContent = message;
  banner.hidden = !message;
}

function showVolume(volume) {
  const slider = $("volume");
  slider.value = String(volume);
  slider.style.setProperty("--fill", `${slider.value}%`);
  $("volume-value").textContent = `${volume}%`;
}

function listenerStatus() {
  if (!bridge) return "Browser preview";
  if (state.hookError) return "Keyboard unavailable";
  return state.settings.enabled ? "Listening across your apps" : "Sounds paused";
}

function render() {
  const { settings } = state;
  const entry = entryOf(settings.sound);

  $("current-name").textContent = entry.name;
  $("current-description").textContent = entry.description;
  $("current-type").textContent = isSwitch(entry) ? `${entry.tag} switch` : "Plinkmoor original";
  if (state.drawnArt !== settings.sound) {
    $("current-art").innerHTML = switchArt(entry.color, "current");
    state.drawnArt = settings.sound;
  }
  document.documentElement.style.setProperty("--sound", entry.color);

  $("preview-note").textContent = state.ready ? TEXT.ready : TEXT.preparing;
  $("preview").disabled = !state.ready || state.previewing;

  $("enabled").setAttribute("aria-checked", String(Boolean(settings.enabled)));
  $("enabled-label").textContent = settings.enabled ? "Sounds on" : "Paused";
  showVolume(settings.volume);
  $("variation").checked = Boolean(settings.variation);
  $("release").checked = Boolean(settings.release);
  $("startup").checked = Boolean(settings.startup);

  for (const [id, card] of cards) card.setAttribute("aria-pressed", String(id === settings.sound));
  $("listener-status").textContent = listenerStatus();
}

// ---- Settings ----

function save(patch) {
  if (bridge) return bridge.update(patch);
  window.localStorage.setItem(PREVIEW_KEY, JSON.stringify(state.settings));
  return undefined;
}

/**
 * Shows the change at once and queues its save behind the earlier ones. After
 * a failed save the page takes the native settings back, so it never shows a
 * value the native half refused. While that re-read keeps failing, the queue
 * stays failed: later saves are skipped and each retries the re-read.
 */
function update(patch) {
  state.settings = { ...state.settings, ...patch };
  render();
  state.saveQueue = state.saveQueue
    .then(() => save(patch))
    .catch(async (failure) => {
      error(TEXT.saveFailed + messageOf(failure));
      if (!bridge) return;
      const fresh = await bridge.getState();
      applySettings(fresh.settings);
    });
  // The chain itself reports through the banner; keep a failed tail from
  // being reported again as an unhandled rejection.
  state.saveQueue.catch(() => {});
  return state.saveQueue;
}

/**
 * Takes settings from the native half, the one way they come in after
 * start-up; a changed sound is prepared again so the page never reports
 * ready, or a failure, for a sound no longer selected.
 */
function applySettings(settings) {
  const previous = state.settings.sound;
  state.settings = settings;
  render();
  if (settings.sound !== previous) prepareSelected();
}

// ---- Preparing and uploading sounds ----

/**
 * Uploads a prepared sound's bank once; a failed upload is forgotten so a
 * later call retries. Nothing here awaits before the upload is stored, so a
 * second call at once shares it.
 */
async function sendBank(id) {
  if (!state.native) return;
  let upload = state.sent.get(id);
  if (!upload) {
    const bank = audio.exportBank(id);
    upload = bridge.setBank(id, bank).catch((failure) => {
      if (state.sent.get(id) === upload) state.sent.delete(id);
      throw failure;
    });
    state.sent.set(id, upload);
  }
  return upload;
}

/** Prepares the selected sound; only the newest call may mark the page ready or report. */
async function prepareSelected() {
  const ticket = ++state.selection;
  const sound = state.settings.sound;
  state.ready = false;
  render();
  try {
    await audio.init();
    await audio.prepare(sound);
    await sendBank(sound);
    if (ticket !== state.selection) return false;
    state.ready = true;
    render();
    return true;
  } catch {
    if (ticket === state.selection) error(TEXT.prepareFailed);
    return false;
  }
}

/** Renders and uploads every sound in the background; a card leaves its loading state when its sound is in place. */
async function prepareAll() {
  try {
    await audio.init();
  } catch {
    // Each sound's own chain meets the same failure and leaves its card loading.
  }
  for (const id of Object.keys(SOUNDS)) {
    audio
      .prepare(id)
      .then(() => sendBank(id))
      .then(() => cards.get(id)?.classList.remove("loading"))
      .catch(() => {});
    // Starting a switch's ten renders takes the main thread for a while (tens
    // of milliseconds each on a slow machine); let keys and clicks in between
    // rather than freezing the studio for the whole batch.
    await yieldToPage();
  }
}

// ---- Playing ----

function play(id, kind, up) {
  if (state.native) {
    bridge.play(id, kind, up).catch(() => {});
    return;
  }
  audio.play(id, state.settings.volume, kind, up, state.settings.variation);
}

function playOrReport(id, kind, up) {
  try {
    play(id, kind, up);
  } catch {
    error(TEXT.playFailed);
  }
}

/** Plays the selected sound when the rules allow: ready, and unless previewing, on and (for releases) releases on. */
function strike(kind = "key", up = false, preview = false) {
  if (!state.ready) return;
  if (!preview && (!state.settings.enabled || (up && !state.settings.release))) return;
  playOrReport(state.settings.sound, kind, up);
}

// Space and Enter on a sound card belong to the card, not to the typing sounds.
const isActivationKey = (event) => event.key === " " || event.key === "Enter" || event.code === "Space";
const onCard = (event) => event.target instanceof Element && event.target.closest(".sound-card") !== null;

function listenToLocalKeys() {
  document.addEventListener(
    "keydown",
    (event) => {
      if (event.repeat || state.localHeld.has(event.code)) return;
      if (isActivationKey(event) && onCard(event)) return;
      state.localHeld.add(event.code);
      strike(kindFor(event.code));
      visualize(event.code, false);
    },
    true,
  );
  document.addEventListener(
    "keyup",
    (event) => {
      if (isActivationKey(event) && onCard(event)) return;
      if (state.localHeld.delete(event.code)) strike(kindFor(event.code), true);
      visualize(event.code, true);
    },
    true,
  );
  // A key released while the window is away never reaches the page; start clean.
  const reset = () => {
    state.localHeld.clear();
    resetKeys();
  };
  window.addEventListener("blur", reset);
  document.addEventListener("visibilitychange", reset);
}

/**
 * Makes `element` sound like a key under the pointer. With `onSelect` it also
 * answers Space, Enter and clicks, and selects on release. Presses here sound
 * even while sounds are paused.
 */
function pressable(element, soundId, onSelect) {
  let down = false;
  const press = () => {
    if (down) return;
    down = true;
    element.classList.add("pressing");
    if (!state.native) audio.init().catch(() => {});
    playOrReport(soundId(), "key", false);
  };
  const release = () => {
    if (!down) return;
    down = false;
    element.classList.remove("pressing");
    if (state.settings.release) playOrReport(soundId(), "key", true);
  };
  element.addEventListener("pointerdown", (event) => {
    if (event.button === 0) press();
  });
  for (const type of ["pointerup", "pointerleave", "pointercancel", "blur"]) element.addEventListener(type, release);
  if (!onSelect) return;
  element.addEventListener("keydown", (event) => {
    if (!isActivationKey(event)) return;
    event.preventDefault();
    if (!event.repeat) press();
  });
  element.addEventListener("keyup", (event) => {
    if (!isActivationKey(event)) return;
    event.preventDefault();
    release();
    onSelect();
  });
  element.addEventListener("click", (event) => {
    // Assistive technology clicks without a pointer: give it the press sound too.
    if (event.detail === 0) playOrReport(soundId(), "key", false);
    onSelect();
  });
}

// ---- Cards, library and views ----

function buildCards() {
  for (const [id, entry] of Object.entries(SOUNDS)) {
    const kind = isSwitch(entry) ? `${entry.tag} switch` : "original";
    const card = document.createElement("button");
    card.type = "button";
    card.className = "sound-card loading";
    card.dataset.sound = id;
    card.setAttribute("aria-pressed", "false");
    card.setAttribute("aria-label", `${entry.name}, ${kind}. Press to hear, release to select.`);
    card.innerHTML =
      `<span class="card-art">${switchArt(entry.color, `card-${id}`)}</span>` +
      `<span class="selected-check" aria-hidden="true">${CHECK_MARK}</span>` +
      '<span class="card-copy"><span class="card-title-row"><span class="card-name"></span>' +
      '<span class="chip card-chip"></span></span><span class="card-description"></span></span>';
    card.querySelector(".card-name").textContent = entry.name;
    card.querySelector(".card-chip").textContent = isSwitch(entry) ? entry.tag : "Original";
    card.querySelector(".card-description").textContent = entry.description;
    pressable(card, () => id, () => {
      if (state.settings.sound === id) return;
      update({ sound: id });
      prepareSelected();
    });
    cards.set(id, card);
    $(isSwitch(entry) ? "switch-grid" : "sound-grid").append(card);
  }
}

function filter() {
  const query = $("search").value.trim().toLowerCase();
  const type = $("switch-type").value;
  const switches = state.category === "switches";
  let count = 0;
  for (const [id, card] of cards) {
    const entry = SOUNDS[id];
    const matches =
      isSwitch(entry) === switches &&
      `${entry.name} ${entry.tag}`.toLowerCase().includes(query) &&
      (!switches || type === "all" || entry.tag === type);
    card.hidden = !matches;
    if (matches) count += 1;
  }
  $("switch-grid").hidden = !switches;
  $("sound-grid").hidden = switches;
  $("switch-type").hidden = !switches;
  $("empty").hidden = count > 0;
  $("result-count").textContent = `${count} ${switches ? "switches" : "sounds"}`;
  for (const segment of document.querySelectorAll(".segment")) {
    segment.setAttribute("aria-pressed", String(segment.dataset.category === state.category));
  }
}

function navigate(view) {
  for (const name of Object.keys(VIEW_TITLES)) $(`${name}-view`).hidden = name !== view;
  for (const item of document.querySelectorAll(".nav-item")) {
    const active = item.dataset.view === view;
    item.classList.toggle("active", active);
    if (active) item.setAttribute("aria-current", "page");
    else item.removeAttribute("aria-current");
  }
  $("breadcrumb-title").textContent = VIEW_TITLES[view];
}

async function runPreview() {
  if (state.previewing || !state.ready) return;
  const button = $("preview");
  state.previewing = true;
  render();
  button.setAttribute("aria-busy", "true");
  try {
    await audio.init();
    for (const code of PREVIEW_CODES) {
      strike(kindFor(code), false, true);
      visualize(code, false);
      await wait(70);
      visualize(code, true);
      await wait(45);
    }
  } catch {
    // A device that cannot start simply keeps the preview silent.
  } finally {
    state.previewing = false;
    render();
    button.removeAttribute("aria-busy");
  }
}

// ---- Controls ----

function wireControls() {
  for (const segment of document.querySelectorAll(".segment")) {
    segment.addEventListener("click", () => {
      state.category = segment.dataset.category;
      filter();
    });
  }
  $("search").addEventListener("input", filter);
  $("switch-type").addEventListener("change", filter);
  $("reset-search").addEventListener("click", () => {
    $("search").value = "";
    $("switch-type").value = "all";
    filter();
    $("search").focus();
  });

  $("enabled").addEventListener("click", () => update({ enabled: !state.settings.enabled }));

  const slider = $("volume");
  slider.addEventListener("input", () => {
    state.settings.volume = Number(slider.value);
    showVolume(state.settings.volume);
  });
  slider.addEventListener("change", () => {
    update({ volume: Number(slider.value) });
    strike("key", false, true);
  });

  for (const name of ["variation", "release", "startup"]) {
    const toggle = $(name);
    toggle.addEventListener("change", () => update({ [name]: toggle.checked }));
  }

  $("clear").addEventListener("click", () => {
    $("typing").value = "";
    $("typing").focus();
  });
  $("hide").addEventListener("click", () => {
    if (bridge) bridge.hide().catch(() => {});
    else error(TEXT.trayInPreview);
  });
  $("preview").addEventListener("click", runPreview);

  for (const element of document.querySelectorAll("[data-view]")) {
    element.addEventListener("click", () => navigate(element.dataset.view));
  }
  $("brand").addEventListener("click", (event) => {
    event.preventDefault();
    navigate("sounds");
  });

  // In the desktop program links open in the default browser, not in the window.
  if (bridge) {
    for (const [id, target] of Object.entries(LINK_TARGETS)) {
      const link = $(id);
      link.addEventListener("click", (event) => {
        event.preventDefault();
        const site = link.getAttribute("href").replace(/^[a-z][a-z0-9+.-]*:\/\//i, "");
        bridge.openLink(target).catch(() => error(`Could not open your browser. Visit ${site}.`));
      });
    }
  }

  pressable($("current-art"), () => state.settings.sound);
}

// ---- Start-up ----

async function startDesktop() {
  try {
    bridge.onKey((payload) => {
      if (!payload.native) strike(payload.kind, payload.up);
      visualize(payload.code, payload.up);
    });
    bridge.onSettings(applySettings);
    bridge.onError((message) => error(String(message)));
    const start = await bridge.getState();
    state.settings = start.settings;
    state.hookError = start.hookError ?? "";
    state.native = Boolean(start.nativeAudio);
    if (state.hookError) error(state.hookError);
    if (!start.packaged) {
      $("startup").disabled = true;
      $("startup-description").textContent = TEXT.notPackaged;
    }
    await prepareSelected();
    prepareAll();
  } catch (failure) {
    error(TEXT.startFailed + messageOf(failure));
  }
}

function storedPreviewSettings() {
  try {
    const stored = JSON.parse(window.localStorage.getItem(PREVIEW_KEY));
    if (stored && typeof stored === "object" && Object.hasOwn(SOUNDS, stored.sound)) {
      return { ...DEFAULT_SETTINGS, ...stored };
    }
  } catch {
    // Unreadable storage or text: the defaults stand.
  }
  return { ...DEFAULT_SETTINGS };
}

async function startPreview() {
  state.settings = storedPreviewSettings();
  $("startup").disabled = true;
  // Browsers start audio only after a gesture; the first one wakes the player.
  document.addEventListener("pointerdown", () => audio.init().catch(() => {}), { once: true, capture: true });
  await prepareSelected();
  prepareAll();
}

async function main() {
  mountKeyboard($("keyboard"));
  buildCards();
  wireControls();
  listenToLocalKeys();
  await (bridge ? startDesktop() : startPreview());
  render();
  navigate("sounds");
  filter();
}

main();
