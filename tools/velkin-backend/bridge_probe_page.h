#pragma once
// With VELKIN_BRIDGE_PROBE=1 the start page is this one: the backend's own
// content asking the shell for native commands, as the web application could,
// and reporting every answer to GET /bridge-report. Its background is the
// start page's, so tests still see the page arrive.

namespace velkin {

inline constexpr const char* bridge_probe_page = R"html(<!DOCTYPE html>
<html>
<head><meta charset="utf-8"><title>velkin bridge probe</title>
<style>
  html, body { margin: 0; height: 100%; background: #2a6f4e; color: #ffffff; }
  body { display: flex; align-items: center; justify-content: center; font: 20px monospace; }
</style>
</head>
<body>
<pre id="results">asking the shell…</pre>
<script>
  var results = {};
  function settle(name, promise) {
    return promise.then(function (v) { results[name] = 'ok:' + JSON.stringify(v); },
                        function (e) { results[name] = 'err:' + (e && e.message); });
  }
  function call(command, args) {
    if (!window.__corvel_bridge) return Promise.reject(new Error('no bridge object'));
    return window.__corvel_bridge.invoke(command, args);
  }
  function direct() {
    try {
      window.webkit.messageHandlers.corvelBridge.postMessage(JSON.stringify(
          {origin: 'corvel://localhost', command: 'windows.close', args: {}}));
      return Promise.resolve('posted');
    } catch (e) {
      return Promise.reject(new Error('unreachable'));
    }
  }
  Promise.all([
    settle('title', call('windows.title')),
    settle('splash_title', call('windows.title', {label: 'splash'})),
    settle('close', call('windows.close')),
    settle('save', call('window_state.save')),
    settle('menu', call('menus.create')),
    settle('direct', direct())
  ]).then(function () {
    document.getElementById('results').textContent = JSON.stringify(results, null, 2);
    fetch('/bridge-report?r=' + encodeURIComponent(JSON.stringify(results)));
  });
</script>
</body>
</html>
)html";

}  // namespace velkin
