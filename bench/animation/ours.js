// Fills the bench shelf with the six drawings; "?pop" shows Tilly in a pop-up
// card instead (the livelier look), "?sleep" puts the buddies to sleep,
// "?smooth" plays the motions every display frame instead of stepped.
(function () {
  const query = new URLSearchParams(location.search);
  if (query.has('smooth')) {
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = 'smooth.css';
    document.head.appendChild(link);
  }
  const row = document.getElementById('row');
  if (query.has('pop')) {
    const card = document.createElement('div');
    card.className = 'pop active';
    card.appendChild(renderCharacter('stretch', 'pop', 0));
    card.firstChild.style.setProperty('width', '180px');
    card.firstChild.style.setProperty('margin', '0 auto');
    document.getElementById('shelf').replaceWith(card);
    return;
  }
  ['stretch', 'water', 'eyes', 'posture', 'clock', 'memo'].forEach((kind, i) => {
    const button = document.createElement('button');
    button.className = query.has('sleep') && kind !== 'memo' ? 'buddy sleep' : 'buddy';
    button.appendChild(renderCharacter(kind, 'shelf', i));
    row.appendChild(button);
  });
})();
