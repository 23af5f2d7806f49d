// The note editor page: a contenteditable document kept as Markdown, talking
// to the application through the "editor" channel object.
'use strict';

(function () {
  const root = document.getElementById('editor');
  const menu = document.getElementById('slash-menu');
  const Md = window.EditorMarkdown;

  let channel = null;
  const state = {
    sessionId: null,
    userRevision: 0,
    dirty: false,
    postedMarkdown: null,
    flushTimer: 0,
    strings: {},
    placeholder: '',
  };

  // The handler may be absent; a message without one is dropped.
  function post(message) {
    const handler = channel && channel.objects && channel.objects.editor;
    if (handler && typeof handler.postMessage === 'function') handler.postMessage(message);
  }

  const blocks = Md.blockCache(root);
  function markdown() { return blocks.serialize(); }

  // Block texts are written ahead in idle time, so the first save or
  // checkpoint after opening a long note does not write it all.
  let warming = 0;
  function warmBlocks() {
    if (warming || typeof requestIdleCallback !== 'function') return;
    const step = (deadline) => {
      warming = 0;
      // A slice ended by the timeout still writes a few blocks.
      let budget = 8;
      const more = () => deadline.timeRemaining() > 2 || budget-- > 0;
      if (!blocks.warm(more)) warming = requestIdleCallback(step, { timeout: 200 });
    };
    warming = requestIdleCallback(step, { timeout: 200 });
  }

  function updatePlaceholder() {
    const blocks = root.children;
    const empty = !root.textContent && root.querySelectorAll('hr,table,li,pre,.md-raw').length === 0 && blocks.length <= 1;
    root.classList.toggle('is-empty', empty);
  }

  function ensureBlock() {
    if (!root.firstChild) {
      const p = document.createElement('p');
      p.appendChild(document.createElement('br'));
      root.appendChild(p);
    }
  }

  // A change is posted once its Markdown differs from the last posted one.
  function flush() {
    clearTimeout(state.flushTimer);
    state.flushTimer = 0;
    if (!state.dirty || !state.sessionId) return;
    state.dirty = false;
    const md = markdown();
    if (md === state.postedMarkdown) return;
    state.userRevision += 1;
    state.postedMarkdown = md;
    post({ type: 'userChanged', payload: { sessionId: state.sessionId, revision: state.userRevision, markdown: md } });
  }

  function changed() {
    clearSearch();
    ensureBlock();
    updatePlaceholder();
    state.dirty = true;
    if (!state.flushTimer) state.flushTimer = setTimeout(flush, 60);
  }

  // ---------- selection helpers ----------

  const TEXT_BLOCK = 'p,h1,h2,h3,h4,h5,h6,li,pre,td,th,div';

  function currentBlock() {
    const sel = window.getSelection();
    if (!sel.rangeCount) return null;
    let node = sel.getRangeAt(0).startContainer;
    if (node.nodeType !== Node.ELEMENT_NODE) node = node.parentElement;
    if (!node || !root.contains(node)) return null;
    const block = node.closest(TEXT_BLOCK);
    return block && block !== root && root.contains(block) ? block : null;
  }

  function placeCaret(node, atEnd) {
    const range = document.createRange();
    range.selectNodeContents(node);
    range.collapse(!atEnd);
    const sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
  }

  function rename(node, tag) {
    const next = document.createElement(tag);
    while (node.firstChild) next.appendChild(node.firstChild);
    for (const c of node.classList) if (c.startsWith('align-')) next.classList.add(c);
    node.replaceWith(next);
    return next;
  }

  function isEmptyBlock(block) { return !block.textContent && !block.querySelector('hr,table,.md-raw'); }

  // ---------- block commands ----------

  function topBlock(block) {
    let node = block;
    while (node.parentElement && node.parentElement !== root && !node.parentElement.matches('blockquote,.callout,li'))
      node = node.parentElement;
    return node;
  }

  function toParagraphBlock(block) {
    if (!block) {
      ensureBlock();
      return root.lastElementChild;
    }
    if (block.tagName === 'LI') {
      const list = block.parentElement;
      const p = document.createElement('p');
      while (block.firstChild && !/^(UL|OL)$/.test(block.firstChild.tagName || '')) p.appendChild(block.firstChild);
      const after = document.createElement(list.tagName);
      let sibling = block.nextElementSibling;
      while (sibling) {
        const next = sibling.nextElementSibling;
        after.appendChild(sibling);
        sibling = next;
      }
      list.after(p);
      if (after.children.length) p.after(after);
      block.remove();
      if (!list.children.length) list.remove();
      return p;
    }
    if (block.tagName === 'PRE') {
      const p = document.createElement('p');
      p.textContent = block.textContent;
      block.replaceWith(p);
      return p;
    }
    if (/^(TD|TH)$/.test(block.tagName)) return null;
    return block.tagName === 'P' ? block : rename(block, 'p');
  }

  function makeList(block, ordered, task) {
    let li;
    if (block && block.tagName === 'LI') {
      li = block;
      const list = li.parentElement;
      const want = ordered ? 'OL' : 'UL';
      const target = list.tagName === want ? list : rename(list, want);
      for (const item of target.children) {
        if (task) {
          item.classList.add('task');
          if (!item.dataset.checked) item.dataset.checked = 'false';
        } else {
          item.classList.remove('task');
          delete item.dataset.checked;
        }
      }
      return li;
    }
    const p = toParagraphBlock(block);
    if (!p) return null;
    const list = document.createElement(ordered ? 'ol' : 'ul');
    li = document.createElement('li');
    if (task) {
      li.className = 'task';
      li.dataset.checked = 'false';
    }
    while (p.firstChild) li.appendChild(p.firstChild);
    if (!li.firstChild) li.appendChild(document.createElement('br'));
    list.appendChild(li);
    p.replaceWith(list);
    return li;
  }

  function wrapIn(block, container) {
    const p = toParagraphBlock(block);
    if (!p) return null;
    const top = topBlock(p);
    top.replaceWith(container);
    container.appendChild(top === p ? p : top);
    return p;
  }

  function insertAfter(block, node) {
    const anchor = block ? topBlock(block) : null;
    if (anchor && isEmptyBlock(anchor) && anchor.parentElement === root) anchor.replaceWith(node);
    else if (anchor) anchor.after(node);
    else root.appendChild(node);
  }

  function setAlign(block, align) {
    if (!block || !/^(P|H[1-6])$/.test(block.tagName)) return block;
    block.classList.remove('align-center', 'align-right');
    delete block.dataset.align;
    if (align !== 'left') block.classList.add('align-' + align);
    return block;
  }

  const COMMANDS = [
    ['text', (b) => toParagraphBlock(b)],
    ['heading1', (b) => { const p = toParagraphBlock(b); return p && rename(p, 'h1'); }],
    ['heading2', (b) => { const p = toParagraphBlock(b); return p && rename(p, 'h2'); }],
    ['heading3', (b) => { const p = toParagraphBlock(b); return p && rename(p, 'h3'); }],
    ['bulletList', (b) => makeList(b, false, false)],
    ['numberedList', (b) => makeList(b, true, false)],
    ['taskList', (b) => makeList(b, false, true)],
    ['table', (b) => {
      const table = document.createElement('table');
      table.innerHTML = '<thead><tr><th></th><th></th></tr></thead><tbody><tr><td></td><td></td></tr></tbody>';
      insertAfter(b, table);
      return table.querySelector('th');
    }],
    ['codeBlock', (b) => {
      const pre = document.createElement('pre');
      pre.className = 'code';
      const p = toParagraphBlock(b);
      if (!p) return null;
      pre.textContent = p.textContent;
      p.replaceWith(pre);
      return pre;
    }],
    ['quote', (b) => wrapIn(b, document.createElement('blockquote'))],
    ['callout', (b) => {
      const box = document.createElement('div');
      box.className = 'callout';
      box.dataset.kind = 'NOTE';
      return wrapIn(b, box);
    }],
    ['divider', (b) => {
      const hr = document.createElement('hr');
      insertAfter(b, hr);
      const p = document.createElement('p');
      p.appendChild(document.createElement('br'));
      hr.after(p);
      return p;
    }],
    ['alignLeft', (b) => setAlign(b, 'left')],
    ['alignCenter', (b) => setAlign(b, 'center')],
    ['alignRight', (b) => setAlign(b, 'right')],
  ];

  function runCommand(name) {
    const entry = COMMANDS.find((c) => c[0] === name);
    if (!entry || root.contentEditable !== 'true') return false;
    const target = entry[1](currentBlock());
    if (target) placeCaret(target, true);
    changed();
    return true;
  }

  // ---------- slash menu ----------

  const slash = { open: false, items: [], index: 0, range: null };

  function slashQuery() {
    const sel = window.getSelection();
    if (!sel.rangeCount || !sel.isCollapsed) return null;
    const range = sel.getRangeAt(0);
    const node = range.startContainer;
    if (node.nodeType !== Node.TEXT_NODE || !root.contains(node) || node.parentElement.closest('pre,code')) return null;
    const before = node.data.slice(0, range.startOffset);
    const m = before.match(/(?:^|\s)\/([^\s/]{0,24})$/);
    if (!m) return null;
    const start = range.startOffset - m[1].length - 1;
    const r = document.createRange();
    r.setStart(node, start);
    r.setEnd(node, range.startOffset);
    return { query: m[1].toLowerCase(), range: r };
  }

  function closeMenu() {
    slash.open = false;
    menu.hidden = true;
  }

  function renderMenu() {
    menu.replaceChildren();
    if (!slash.items.length) {
      const empty = document.createElement('div');
      empty.className = 'empty';
      empty.textContent = state.strings.noResults || 'No results';
      menu.appendChild(empty);
    }
    slash.items.forEach((name, n) => {
      const item = document.createElement('div');
      item.className = 'item' + (n === slash.index ? ' selected' : '');
      const title = document.createElement('div');
      title.className = 'title';
      title.textContent = state.strings[name + 'Title'] || name;
      const desc = document.createElement('div');
      desc.className = 'description';
      desc.textContent = state.strings[name + 'Description'] || '';
      item.append(title, desc);
      item.addEventListener('mousedown', (e) => {
        e.preventDefault();
        slash.index = n;
        chooseMenuItem();
      });
      menu.appendChild(item);
    });
  }

  function updateMenu() {
    const q = slashQuery();
    if (!q) { closeMenu(); return; }
    slash.range = q.range;
    slash.items = COMMANDS.map((c) => c[0]).filter((name) => {
      const text = ((state.strings[name + 'Title'] || name) + ' ' + (state.strings[name + 'Description'] || '')).toLowerCase();
      return text.includes(q.query);
    });
    slash.index = Math.min(slash.index, Math.max(0, slash.items.length - 1));
    slash.open = true;
    renderMenu();
    const rect = q.range.getBoundingClientRect();
    menu.style.left = Math.max(4, rect.left + window.scrollX) + 'px';
    menu.style.top = rect.bottom + window.scrollY + 4 + 'px';
    menu.hidden = false;
  }

  function chooseMenuItem() {
    const name = slash.items[slash.index];
    if (slash.range) slash.range.deleteContents();
    closeMenu();
    if (name) runCommand(name);
    else changed();
  }

  // ---------- keys ----------

  function handleEnter(shift) {
    if (slash.open) { chooseMenuItem(); return true; }
    const block = currentBlock();
    if (block && block.tagName === 'PRE') {
      document.execCommand('insertText', false, '\n');
      return true;
    }
    if (shift) {
      document.execCommand('insertLineBreak');
      return true;
    }
    if (block && block.tagName === 'LI' && isEmptyBlock(block)) {
      document.execCommand('outdent');
      return true;
    }
    const box = block && block.parentElement && block.parentElement.closest('blockquote,.callout');
    if (block && box && isEmptyBlock(block) && block === box.lastElementChild) {
      block.remove();
      const p = document.createElement('p');
      p.appendChild(document.createElement('br'));
      box.after(p);
      placeCaret(p, false);
      changed();
      return true;
    }
    if (block && /^(TD|TH)$/.test(block.tagName)) return true;
    document.execCommand('insertParagraph');
    const next = currentBlock();
    if (next && next.tagName === 'LI' && next.classList.contains('task')) next.dataset.checked = 'false';
    if (next && /^H[1-6]$/.test(next.tagName) && isEmptyBlock(next)) placeCaret(rename(next, 'p'), false);
    return true;
  }

  function moveCell(block, back) {
    const cells = [...block.closest('table').querySelectorAll('th,td')];
    const at = cells.indexOf(block) + (back ? -1 : 1);
    if (at < 0) return true;
    if (at >= cells.length) {
      const row = block.closest('tr');
      const fresh = document.createElement('tr');
      for (let c = 0; c < row.children.length; c++) fresh.appendChild(document.createElement('td'));
      block.closest('table').querySelector('tbody').appendChild(fresh);
      placeCaret(fresh.firstChild, false);
      changed();
      return true;
    }
    placeCaret(cells[at], true);
    return true;
  }

  function handleTab(shift) {
    const block = currentBlock();
    if (!block) return false;
    if (/^(TD|TH)$/.test(block.tagName)) return moveCell(block, shift);
    if (block.tagName === 'LI') {
      document.execCommand(shift ? 'outdent' : 'indent');
      return true;
    }
    if (block.tagName === 'PRE' && !shift) {
      document.execCommand('insertText', false, '  ');
      return true;
    }
    return false;
  }

  window.handleNativeKeyEvent = function (key, command, shift, control, option) {
    if (root.contentEditable !== 'true' || command || control || option) return false;
    if (key === 'Enter') return handleEnter(shift);
    if (key === 'Tab') return handleTab(shift);
    return false;
  };

  root.addEventListener('keydown', (e) => {
    if (!slash.open) return;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const n = slash.items.length;
      if (n) slash.index = (slash.index + (e.key === 'ArrowDown' ? 1 : n - 1)) % n;
      renderMenu();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      closeMenu();
    }
  });

  root.addEventListener('input', () => {
    changed();
    updateMenu();
  });

  root.addEventListener('click', (e) => {
    const li = e.target.closest && e.target.closest('li.task');
    if (!li || root.contentEditable !== 'true') return;
    if (e.clientX - li.getBoundingClientRect().left > 22) return;
    li.dataset.checked = li.dataset.checked === 'true' ? 'false' : 'true';
    changed();
  });

  // A link opens on Ctrl+click (Cmd+click), or on a click when the note
  // cannot be edited; a plain click in an editable note places the caret.
  // The page never navigates: the host decides what may open, and only a
  // click of the user's asks it.
  root.addEventListener('click', (e) => {
    const a = e.target.closest && e.target.closest('a');
    if (!a || !root.contains(a)) return;
    e.preventDefault();
    if (!e.isTrusted || e.button !== 0) return;
    if (!(e.ctrlKey || e.metaKey) && root.contentEditable === 'true') return;
    const url = a.dataset.href;
    if (url) post({ type: 'openLink', payload: { url } });
  });

  // Pasted content arrives as plain text, so no foreign markup enters the document.
  root.addEventListener('paste', (e) => {
    e.preventDefault();
    const text = e.clipboardData.getData('text/plain');
    document.execCommand('insertText', false, text);
  });
  root.addEventListener('drop', (e) => e.preventDefault());

  root.addEventListener('focus', () => post({ type: 'editorFocused' }));
  root.addEventListener('blur', () => {
    flush();
    closeMenu();
    post({ type: 'editorBlurred' });
  });

  // ---------- search ----------

  const search = { query: '', hits: [], index: -1, advanced: false };

  function clearSearch() {
    if (!search.hits.length) return;
    for (const mark of root.querySelectorAll('mark.search-hit')) {
      const parent = mark.parentNode;
      while (mark.firstChild) parent.insertBefore(mark.firstChild, mark);
      mark.remove();
      parent.normalize();
    }
    search.hits = [];
    search.index = -1;
  }

  function highlight(query) {
    clearSearch();
    if (!query) return;
    const needle = query.toLowerCase();
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    const nodes = [];
    while (walker.nextNode()) nodes.push(walker.currentNode);
    for (const node of nodes) {
      let text = node;
      let at = text.data.toLowerCase().indexOf(needle);
      while (at >= 0) {
        const match = text.splitText(at);
        text = match.splitText(needle.length);
        const mark = document.createElement('mark');
        mark.className = 'search-hit';
        match.replaceWith(mark);
        mark.appendChild(match);
        search.hits.push(mark);
        at = text.data.toLowerCase().indexOf(needle);
      }
    }
  }

  function showHit(index) {
    if (!search.hits.length) return;
    const n = search.hits.length;
    search.index = ((index % n) + n) % n;
    search.hits.forEach((h, k) => h.classList.toggle('current', k === search.index));
    search.hits[search.index].scrollIntoView({ block: 'center' });
  }

  // ---------- the bridge ----------

  function configureSession(config) {
    const fresh = config.sessionId !== state.sessionId;
    if (!fresh) flush();
    if (fresh) {
      state.sessionId = config.sessionId;
      state.userRevision = 0;
    }
    state.strings = config.strings || {};
    state.placeholder = config.placeholder || '';
    root.dataset.placeholder = state.placeholder;
    root.contentEditable = config.editable ? 'true' : 'false';
    // The same text keeps the document, and with it the caret.
    if (fresh || config.markdown !== markdown()) {
      clearSearch();
      Md.parse(config.markdown, root);
      ensureBlock();
    }
    state.dirty = false;
    state.postedMarkdown = config.markdown;
    closeMenu();
    updatePlaceholder();
    const revision = config.revision;
    const sessionId = config.sessionId;
    const acknowledge = () => {
      post({ type: 'contentApplied', payload: { sessionId, revision } });
      warmBlocks();
    };
    // After the next frame; a hidden page draws none, so a timer stands in.
    if (document.hidden) setTimeout(acknowledge, 0);
    else requestAnimationFrame(() => setTimeout(acknowledge, 0));
    return true;
  }

  function setSearchQuery(query) {
    const q = String(query);
    if (q && q === search.query && search.hits.length) {
      showHit(search.index + 1);
      search.advanced = true;
      return true;
    }
    search.query = q;
    search.advanced = false;
    highlight(q);
    showHit(0);
    return true;
  }

  function searchPrevious() {
    showHit(search.index - (search.advanced ? 2 : 1));
    search.advanced = false;
    return true;
  }

  // Synchronous: the body as it is now, at a revision of its own when it
  // holds edits not posted yet.
  function checkpointSnapshot() {
    const md = markdown();
    if (state.dirty) {
      state.dirty = false;
      if (md !== state.postedMarkdown) {
        state.userRevision += 1;
        state.postedMarkdown = md;
        post({ type: 'userChanged', payload: { sessionId: state.sessionId, revision: state.userRevision, markdown: md } });
      }
    }
    return { sessionId: state.sessionId || '', revision: state.userRevision, markdown: md };
  }

  window.editorBridge = { configureSession, setSearchQuery, searchPrevious, checkpointSnapshot, runCommand };

  document.execCommand('defaultParagraphSeparator', false, 'p');
  ensureBlock();
  updatePlaceholder();

  function connect() {
    if (typeof QWebChannel !== 'function' || !window.qt || !qt.webChannelTransport) {
      post({ type: 'ready' });
      return;
    }
    new QWebChannel(qt.webChannelTransport, (ch) => {
      channel = ch;
      post({ type: 'ready' });
    });
  }
  connect();
})();
