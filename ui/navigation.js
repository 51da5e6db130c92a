// Moving between the views, and the page's outside links, which in the
// desktop program open in the default browser rather than in the window.
import { showError, showInfo } from './notices.js';
import { $, bridge } from './page-state.js';

const VIEW_TITLES = { sounds: 'Sound studio', settings: 'Preferences', about: 'About Plinkmoor' };
const LINK_TARGETS = { 'creator-link': 'creator', 'kofi-link': 'kofi', 'kofi-sidebar': 'kofi' };

export function navigate(view) {
  for (const name of Object.keys(VIEW_TITLES)) $(`${name}-view`).hidden = name !== view;
  for (const item of document.querySelectorAll('.nav-item')) {
    const active = item.dataset.view === view;
    item.classList.toggle('active', active);
    if (active) item.setAttribute('aria-current', 'page');
    else item.removeAttribute('aria-current');
  }
  $('breadcrumb-title').textContent = VIEW_TITLES[view];
  // A notice answers something done on the view being left.
  showInfo('');
}

export function mountNavigation() {
  for (const element of document.querySelectorAll('[data-view]')) {
    element.addEventListener('click', () => navigate(element.dataset.view));
  }
  $('brand').addEventListener('click', (event) => {
    event.preventDefault();
    navigate('sounds');
  });

  if (!bridge) return;
  for (const [id, target] of Object.entries(LINK_TARGETS)) {
    const link = $(id);
    link.addEventListener('click', (event) => {
      event.preventDefault();
      const site = link.getAttribute('href').replace(/^[a-z][a-z0-9+.-]*:\/\//i, '');
      bridge.openLink(target).catch(() => showError(`Could not open your browser. Visit ${site}.`));
    });
  }
}
