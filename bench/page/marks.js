// Marks, in window.benchMarks, when the studio's selected sound became ready
// to play and when every card left its loading state, in milliseconds since
// the page started loading. Runs before the page's own scripts.
(() => {
  'use strict';
  const marks = {};
  window.benchMarks = marks;
  const observer = new MutationObserver(() => {
    const note = document.getElementById('preview-note');
    if (!marks.selectedReady && note?.textContent === 'Ready to play') marks.selectedReady = performance.now();
    const cards = document.querySelectorAll('.sound-card');
    if (!marks.allReady && cards.length === 24 && !document.querySelector('.sound-card.loading')) {
      marks.allReady = performance.now();
    }
    if (marks.selectedReady && marks.allReady) observer.disconnect();
  });
  observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  document.addEventListener('DOMContentLoaded', () => {
    marks.loaded = performance.now();
  });
})();
