// The touch keys under the picture on a touch screen: each sends its key as
// typed, on the press and without taking the keyboard from the picture; the
// keyboard button brings up the phone's own keyboard (for the m prompt).
// While the menu is in front, its pad (the arrows, Enter and back) stands
// in for the game's pads.

// The bytes a terminal sends for the keys that are no characters.
const NAMED_KEYS = { up: '\x1b[A', down: '\x1b[B', enter: '\r', escape: '\x1b' };
function touchScreen() {
  return window.matchMedia('(pointer: coarse)').matches || navigator.maxTouchPoints > 0;
}

// send(key) types a key; term is the widget whose field takes the keyboard.
export function setUpTouchKeys(send, term) {
  const keys = document.getElementById('touch');
  keys.hidden = !touchScreen();
  for (const button of keys.querySelectorAll('button[data-key]')) {
    button.addEventListener('pointerdown', event => {
      event.preventDefault();
      send(NAMED_KEYS[button.dataset.key] || button.dataset.key);
    });
    button.addEventListener('click', event => event.preventDefault());
  }
  document.getElementById('soft-keyboard').addEventListener('click', () => {
    term.textarea.readOnly = false;
    term.focus();
  });
}
