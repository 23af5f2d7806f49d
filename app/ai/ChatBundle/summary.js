// The summary page: the application calls the five functions below and
// learns that they exist from the one message "summaryReady". Summaries are
// Markdown, drawn by the editor's own parser, so raw HTML stays text and
// nothing remote is loaded.
'use strict';

(function () {
  const root = document.getElementById('summary');
  const SAFE_LINK = /^(https?:|mailto:)/i;
  let streamed = null; // the text while streaming, else null

  // Only links the system's browser may open get an address; following one
  // asks the application, which opens it outside and keeps this page.
  function enableLinks(node) {
    for (const a of node.querySelectorAll('a[data-href]')) {
      const url = a.dataset.href.trim();
      if (SAFE_LINK.test(url)) {
        a.setAttribute('href', url);
        a.setAttribute('rel', 'noopener noreferrer');
        if (a.dataset.title) a.title = a.dataset.title;
      }
    }
  }

  function render(text) {
    const fragment = document.createElement('div');
    window.EditorMarkdown.parse(text || '', fragment);
    enableLinks(fragment);
    root.replaceChildren(...fragment.childNodes);
  }

  function setContent(text) {
    streamed = null;
    root.classList.remove('streaming', 'waiting');
    render(text);
  }

  function clear() {
    streamed = null;
    root.classList.remove('streaming', 'waiting');
    root.replaceChildren();
  }

  function startStreaming() {
    streamed = '';
    root.replaceChildren();
    root.classList.add('streaming', 'waiting');
  }

  function appendChunk(text) {
    if (streamed === null) startStreaming();
    streamed += text || '';
    root.classList.toggle('waiting', streamed.length === 0);
    render(streamed);
  }

  function finishStreaming(text) {
    setContent(text);
  }

  Object.assign(window, { setContent, clear, startStreaming, appendChunk, finishStreaming });

  // Every function exists now: tell the application.
  if (window.qt && window.qt.webChannelTransport) {
    new QWebChannel(window.qt.webChannelTransport, (channel) => {
      const bridge = channel.objects.bridge;
      if (bridge && typeof bridge.summaryReady === 'function') bridge.summaryReady();
    });
  }
})();
