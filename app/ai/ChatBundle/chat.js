// The chat page: the application calls the functions below and learns that
// they exist from the one message "chatReady". Answers are Markdown, drawn
// by the editor's own parser, so raw HTML stays text and nothing remote is
// loaded; questions are plain text.
'use strict';

(function () {
  const list = document.getElementById('messages');
  const empty = document.getElementById('empty');
  const SAFE_LINK = /^(https?:|mailto:)/i;
  let streaming = null; // { node, text }
  let bridge = null; // the application's side of the channel, once it is there

  function nearBottom() {
    const doc = document.scrollingElement || document.documentElement;
    return doc.scrollHeight - doc.scrollTop - doc.clientHeight < 80;
  }

  function scrollDown() {
    const doc = document.scrollingElement || document.documentElement;
    doc.scrollTop = doc.scrollHeight;
  }

  function hideEmpty() {
    empty.hidden = true;
    empty.textContent = '';
  }

  // Only links the system's browser may open get an address; following one
  // asks the application, which opens it outside and keeps this page.
  function enableLinks(root) {
    for (const a of root.querySelectorAll('a[data-href]')) {
      const url = a.dataset.href.trim();
      if (SAFE_LINK.test(url)) {
        a.setAttribute('href', url);
        a.setAttribute('rel', 'noopener noreferrer');
        if (a.dataset.title) a.title = a.dataset.title;
      }
    }
  }

  function renderBody(node, role, content) {
    if (role === 'user') {
      node.textContent = content;
      return;
    }
    window.EditorMarkdown.parse(content, node);
    enableLinks(node);
  }

  function bubble(id, role, content, createdAt) {
    const node = document.createElement('div');
    node.className = 'message ' + (role === 'user' ? 'user' : 'assistant');
    if (id) node.dataset.id = id;
    if (createdAt) {
      const when = new Date(createdAt);
      if (!isNaN(when)) node.title = when.toLocaleString();
    }
    renderBody(node, role, content);
    return node;
  }

  function loadMessages(messages) {
    hideEmpty();
    streaming = null;
    const fragment = document.createDocumentFragment();
    for (const m of messages || []) fragment.appendChild(bubble(m.id, m.role, m.content || '', m.createdAt));
    list.replaceChildren(fragment);
    scrollDown();
  }

  function addMessage(id, role, content, createdAt) {
    hideEmpty();
    const follow = nearBottom() || role === 'user';
    const node = bubble(id, role, content, createdAt);
    if (streaming) list.insertBefore(node, streaming.node);
    else list.appendChild(node);
    if (follow) scrollDown();
  }

  function startStream() {
    hideEmpty();
    if (streaming) streaming.node.remove();
    const node = document.createElement('div');
    node.className = 'message assistant streaming waiting';
    list.appendChild(node);
    streaming = { node, text: '' };
    scrollDown();
  }

  function appendChunk(text) {
    if (!streaming) startStream();
    const follow = nearBottom();
    streaming.text += text;
    streaming.node.classList.toggle('waiting', streaming.text.length === 0);
    renderBody(streaming.node, 'assistant', streaming.text);
    if (follow) scrollDown();
  }

  function finishStream(id, content) {
    const current = streaming;
    streaming = null;
    if (!current) {
      if (content) addMessage(id, 'assistant', content, '');
      return;
    }
    if (!content) {
      current.node.remove();
      return;
    }
    const follow = nearBottom();
    current.node.className = 'message assistant';
    if (id) current.node.dataset.id = id;
    renderBody(current.node, 'assistant', content);
    if (follow) scrollDown();
  }

  function clearFailedTurn() {
    for (const node of list.querySelectorAll('.turn-failed')) node.remove();
    for (const node of list.querySelectorAll('.message.failed')) node.classList.remove('failed');
  }

  // The question stays where it is, marked as unanswered, with Try Again
  // under it; the application asks it again.
  function failTurn(questionId, label) {
    clearFailedTurn();
    const question = [...list.querySelectorAll('.message.user')].find((m) => m.dataset.id === questionId);
    if (!question) return;
    question.classList.add('failed');
    const row = document.createElement('div');
    row.className = 'turn-failed';
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = label;
    button.addEventListener('click', () => {
      if (bridge && typeof bridge.retryTurn === 'function') bridge.retryTurn();
    });
    row.appendChild(button);
    question.after(row);
    if (nearBottom()) scrollDown();
  }

  function clearChat() {
    streaming = null;
    list.replaceChildren();
    hideEmpty();
  }

  function showEmpty(text) {
    if (list.childElementCount > 0) list.replaceChildren();
    streaming = null;
    empty.textContent = text;
    empty.hidden = false;
  }

  // A page made shorter (the error banner takes its top) keeps the newest
  // message in view when it showed it.
  let atBottom = true;
  window.addEventListener('scroll', () => { atBottom = nearBottom(); }, { passive: true });
  window.addEventListener('resize', () => { if (atBottom) scrollDown(); });

  Object.assign(window, {
    loadMessages, addMessage, startStream, appendChunk, finishStream, failTurn, clearFailedTurn, clearChat, showEmpty,
    scrollDown,
  });

  // Every function exists now: tell the application.
  if (window.qt && window.qt.webChannelTransport) {
    new QWebChannel(window.qt.webChannelTransport, (channel) => {
      bridge = channel.objects.bridge;
      if (bridge && typeof bridge.chatReady === 'function') bridge.chatReady();
    });
  }
})();
