#pragma once
// The stand-in's start page: a solid, unmistakable background and, in very
// large text, what the page sees of the shell's text scale and the display's
// pixel ratio, mirrored into the title so tests can read it from the window.

namespace velkin {

inline constexpr const char* start_page = R"html(<!DOCTYPE html>
<html lang="zh-Hant">
<head>
<meta charset="utf-8">
<title>velkin</title>
<style>
  html, body { margin: 0; height: 100%; background: #2a6f4e; color: #ffffff; }
  body { display: flex; flex-direction: column; align-items: center; justify-content: center;
         font-family: sans-serif; overflow: hidden; }
  #scale, #dpr { font-size: 96px; line-height: 1.1; }
  #name { font-size: 24px; }
</style>
</head>
<body>
<div id="name">velkin 檀集</div>
<div id="scale">scale=none</div>
<div id="dpr">dpr=1</div>
<script>
  // What the page sees of the shell's text scale: the custom property, and
  // the zoom as the viewport width in CSS pixels. Shown, put in the title and
  // reported to the stand-in (GET /report) whenever it changes. Nothing runs
  // while nothing changes, so the page is still.
  var last = '';
  function refresh() {
    var value = getComputedStyle(document.documentElement)
                    .getPropertyValue('--sys-text-scale').trim() || 'none';
    var dpr = String(window.devicePixelRatio);
    document.getElementById('scale').textContent = 'scale=' + value;
    document.getElementById('dpr').textContent = 'dpr=' + dpr;
    var title = 'velkin scale=' + value + ' dpr=' + dpr;
    if (document.title !== title) document.title = title;
    var report = 'scale=' + encodeURIComponent(value) + '&width=' + window.innerWidth + '&dpr=' + dpr;
    if (report !== last) {
      last = report;
      fetch('/report?' + report).catch(function () {});
    }
  }
  function soon() { refresh(); setTimeout(refresh, 300); }
  new MutationObserver(soon).observe(document.documentElement, {attributes: true});
  window.addEventListener('resize', soon);
  refresh();
</script>
</body>
</html>
)html";

}  // namespace velkin
