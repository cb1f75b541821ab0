// The live preview: the hint form goes to the server's own preview as it is
// typed in, and the server's answer, escaped there, is put beside the form.
// The page works without it.
(function () {
  var form = document.querySelector('form.hint-form');
  var slot = document.getElementById('live-preview');
  if (!form || !slot || !window.fetch) return;
  var timer = 0, asked = 0;
  function ask() {
    var mine = ++asked;
    fetch(form.getAttribute('action') + '&fragment=1', {
      method: 'POST', credentials: 'same-origin',
      headers: {'Content-Type': 'application/x-www-form-urlencoded'},
      body: new URLSearchParams(new FormData(form)).toString()
    }).then(function (answer) { return answer.ok ? answer.text() : ''; })
      .then(function (html) { if (mine === asked) slot.innerHTML = html; })
      .catch(function () {});
  }
  form.addEventListener('input', function () { clearTimeout(timer); timer = setTimeout(ask, 300); });
})();
