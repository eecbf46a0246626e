// What the page says: one status line beside the buttons and, for what
// holds for the whole visit, a notice below them. A status line stays until
// the player's next action (a key or a click), so a note said just before a
// program starts is still there to read.
const status = document.getElementById('status');
const notice = document.getElementById('notice');
let shownAt = -1; // when the status line was set (the page's clock); -1: empty

export function showStatus(text, trouble) {
  status.textContent = text;
  status.classList.toggle('trouble', !!trouble);
  shownAt = text === '' ? -1 : performance.now();
}

export function showNotice(text) {
  notice.textContent = text;
  notice.hidden = text === '';
}

// An action that began after the line was set clears it; what the action
// itself then says stays.
function clearOnAction(event) {
  if (shownAt >= 0 && event.timeStamp > shownAt) showStatus('');
}

export function clearStatusOnActions() {
  document.addEventListener('keydown', clearOnAction, true);
  document.addEventListener('pointerdown', clearOnAction, true);
}

export function reasonOf(error) {
  return error && error.message ? error.message : String(error);
}
