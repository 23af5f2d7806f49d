// Markdown <-> editor DOM. The DOM of the editor is the document: blocks are
// p, h1-h6, ul/ol (li, li.task), pre.code, pre.raw (HTML kept as text),
// blockquote, div.callout, hr and table. Raw HTML is never parsed as HTML.
'use strict';

(function () {
  const PUNCT = /[!-/:-@[-`{-~]/;
  const ALNUM = /[\p{L}\p{N}]/u;

  function el(tag, cls) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    return e;
  }

  // ---------- inline: parse ----------

  function findCodeClose(src, from, n) {
    let j = from;
    while (j < src.length) {
      if (src[j] !== '`') { j++; continue; }
      let k = 0;
      while (src[j + k] === '`') k++;
      if (k === n) return j;
      j += k;
    }
    return -1;
  }

  // Where a backtick run at `j` and the code span it opens end; a run
  // without its closing one is plain text.
  function afterCodeSpan(src, j) {
    let n = 0;
    while (src[j + n] === '`') n++;
    const end = findCodeClose(src, j + n, n);
    return end >= 0 ? end + n : j + n;
  }

  // [label](url "title") starting at `i` (the '['); null when not a link.
  function matchLink(src, i) {
    let depth = 0, j = i;
    for (; j < src.length; j++) {
      const c = src[j];
      if (c === '\\') { j++; continue; }
      if (c === '`') {
        j = afterCodeSpan(src, j) - 1;
        continue;
      }
      if (c === '[') depth++;
      else if (c === ']' && --depth === 0) break;
    }
    if (j >= src.length || src[j + 1] !== '(') return null;
    const label = src.slice(i + 1, j);
    let k = j + 2, url = '';
    if (src[k] === '<') {
      const close = src.indexOf('>', k);
      if (close < 0 || src.slice(k, close).includes('\n')) return null;
      url = src.slice(k + 1, close);
      k = close + 1;
    } else {
      let parens = 0;
      const start = k;
      for (; k < src.length; k++) {
        const c = src[k];
        if (c === '\\' && k + 1 < src.length) { k++; continue; }
        if (/\s/.test(c)) break;
        if (c === '(') parens++;
        else if (c === ')') { if (parens === 0) break; parens--; }
      }
      url = src.slice(start, k);
    }
    let title = null;
    const rest = src.slice(k).match(/^[ \t]+"((?:[^"\\]|\\.)*)"[ \t]*\)/);
    if (rest) {
      title = rest[1].replace(/\\(["\\])/g, '$1');
      k += rest[0].length;
    } else {
      const close = src.slice(k).match(/^[ \t]*\)/);
      if (!close) return null;
      k += close[0].length;
    }
    return { label, url, title, end: k };
  }

  function isSpace(c) { return c === undefined || /\s/.test(c); }

  function findClose(src, from, delim) {
    const single = delim.length === 1;
    for (let j = from; j < src.length; j++) {
      const c = src[j];
      if (c === '\\') { j++; continue; }
      if (c === '`') {
        j = afterCodeSpan(src, j) - 1;
        continue;
      }
      if (src.startsWith(delim, j) && j > from && !isSpace(src[j - 1])) {
        if (single && (src[j + 1] === delim || src[j - 1] === delim)) continue;
        if (delim[0] === '_' && ALNUM.test(src[j + delim.length] || '')) continue;
        return j;
      }
    }
    return -1;
  }

  const MARK_TAG = { '**': 'strong', '__': 'strong', '*': 'em', '_': 'em', '~~': 's' };

  // Autolinks: "<scheme:rest>" and "<address@host>", as CommonMark reads them.
  const AUTOLINK_URI = /^<([A-Za-z][A-Za-z0-9+.-]{1,31}:[^\s<>\u0000-\u001f]*)>/;
  const AUTOLINK_EMAIL = /^<([A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*)>/;

  function matchAutolink(src, i) {
    const rest = src.slice(i, i + 2048);
    const uri = rest.match(AUTOLINK_URI);
    if (uri) return { text: uri[1], url: uri[1], end: i + uri[0].length };
    const email = rest.match(AUTOLINK_EMAIL);
    if (email) return { text: email[1], url: 'mailto:' + email[1], end: i + email[0].length };
    return null;
  }

  function parseInline(src, out) {
    let i = 0, text = '';
    const flush = () => {
      if (text) out.appendChild(document.createTextNode(text));
      text = '';
    };
    while (i < src.length) {
      const c = src[i];
      if (c === '\\' && i + 1 < src.length && PUNCT.test(src[i + 1])) {
        text += src[i + 1];
        i += 2;
        continue;
      }
      if (c === '`') {
        let n = 0;
        while (src[i + n] === '`') n++;
        const end = findCodeClose(src, i + n, n);
        if (end >= 0) {
          flush();
          let body = src.slice(i + n, end);
          if (body.length > 2 && body[0] === ' ' && body[body.length - 1] === ' ' && body.trim())
            body = body.slice(1, -1);
          const code = el('code');
          code.textContent = body;
          out.appendChild(code);
          i = end + n;
        } else {
          text += src.slice(i, i + n);
          i += n;
        }
        continue;
      }
      if (c === '!' && src[i + 1] === '[') {
        const m = matchLink(src, i + 1);
        if (m) {
          flush();
          const raw = el('span', 'md-raw');
          raw.contentEditable = 'false';
          raw.textContent = src.slice(i, m.end);
          out.appendChild(raw);
          i = m.end;
          continue;
        }
      }
      if (c === '<') {
        const m = matchAutolink(src, i);
        if (m) {
          flush();
          // As links below: no href, the host opens it.
          const a = el('a');
          a.dataset.href = m.url;
          a.dataset.autolink = '';
          a.textContent = m.text;
          out.appendChild(a);
          i = m.end;
          continue;
        }
      }
      if (c === '[') {
        const m = matchLink(src, i);
        if (m) {
          flush();
          // No href: a link in the editor never navigates or runs anything.
          const a = el('a');
          a.dataset.href = m.url;
          if (m.title !== null) a.dataset.title = m.title;
          parseInline(m.label, a);
          out.appendChild(a);
          i = m.end;
          continue;
        }
      }
      if (c === '*' || c === '_' || c === '~') {
        let matched = false;
        for (const delim of [c + c, c]) {
          if (delim === '~' || !src.startsWith(delim, i)) continue;
          const after = src[i + delim.length];
          if (isSpace(after)) continue;
          if (c === '_' && ALNUM.test(src[i - 1] || '')) continue;
          const close = findClose(src, i + delim.length, delim);
          if (close < 0) continue;
          flush();
          const mark = el(MARK_TAG[delim]);
          parseInline(src.slice(i + delim.length, close), mark);
          out.appendChild(mark);
          i = close + delim.length;
          matched = true;
          break;
        }
        if (matched) continue;
      }
      text += c;
      i++;
    }
    flush();
    return out;
  }

  // ---------- inline: serialize ----------

  const MARK_OF = { STRONG: 'strong', B: 'strong', EM: 'em', I: 'em', S: 's', DEL: 's', STRIKE: 's' };

  // Runs of (text, marks) of inline content: what must survive a round trip.
  function inlineRuns(node) {
    const runs = [];
    const walk = (n, marks) => {
      if (n.nodeType === Node.TEXT_NODE) {
        if (n.data) runs.push([n.data, marks]);
        return;
      }
      if (n.nodeType !== Node.ELEMENT_NODE) return;
      const tag = n.tagName;
      if (tag === 'BR') { runs.push(['\n', marks]); return; }
      if (tag === 'CODE') { runs.push([n.textContent, marks + '|code']); return; }
      if (n.classList.contains('md-raw')) { runs.push([n.textContent, marks + '|raw']); return; }
      let next = marks;
      if (MARK_OF[tag]) next += '|' + MARK_OF[tag];
      if (tag === 'A') next += '|a:' + (n.dataset.href || '') + ':' + (n.dataset.title ?? '');
      for (const child of n.childNodes) walk(child, next);
    };
    for (const child of node.childNodes) walk(child, '');
    const merged = [];
    for (const r of runs) {
      const last = merged[merged.length - 1];
      if (last && last[1] === r[1] && !r[1].endsWith('|raw') && !r[1].endsWith('|code')) last[0] += r[0];
      else merged.push([r[0], r[1]]);
    }
    return JSON.stringify(merged);
  }

  function escapeText(t, full, pipes) {
    let out = '';
    for (let i = 0; i < t.length; i++) {
      const c = t[i];
      const next = t[i + 1];
      if (c === '\\' && (full || next === undefined || PUNCT.test(next))) out += '\\\\';
      else if (full && '*_`[]~!'.includes(c)) out += '\\' + c;
      else if (pipes && c === '|') out += '\\|';
      else out += c;
    }
    return out;
  }

  function codeSpan(text) {
    let longest = 0;
    for (const m of text.matchAll(/`+/g)) longest = Math.max(longest, m[0].length);
    const fence = '`'.repeat(longest + 1);
    const pad = text.startsWith('`') || text.endsWith('`') || (text.length > 2 && text[0] === ' ' && text.endsWith(' ') && text.trim());
    return fence + (pad ? ' ' + text + ' ' : text) + fence;
  }

  function serializeNodes(nodes, full, pipes) {
    let out = '';
    for (const n of nodes) {
      if (n.nodeType === Node.TEXT_NODE) { out += escapeText(n.data, full, pipes); continue; }
      if (n.nodeType !== Node.ELEMENT_NODE) continue;
      const tag = n.tagName;
      if (tag === 'BR') { out += '\n'; continue; }
      if (tag === 'CODE') { if (n.textContent) out += codeSpan(n.textContent); continue; }
      if (n.classList.contains('md-raw')) { out += n.textContent; continue; }
      const inner = serializeNodes(n.childNodes, full, pipes);
      if (tag === 'A') {
        const url = n.dataset.href || '';
        if (n.dataset.autolink !== undefined && n.dataset.title === undefined) {
          // Kept in its short form while its text still is the address.
          const shown = n.textContent;
          const probe = matchAutolink('<' + shown + '>', 0);
          if (probe && probe.url === url && probe.end === shown.length + 2) { out += '<' + shown + '>'; continue; }
        }
        const dest = /[\s()<>]/.test(url) || url === '' ? '<' + url + '>' : url;
        const title = n.dataset.title !== undefined ? ' "' + n.dataset.title.replace(/(["\\])/g, '\\$1') + '"' : '';
        out += '[' + inner + '](' + dest + title + ')';
        continue;
      }
      const mark = MARK_OF[tag];
      if (!mark || !inner.trim()) { out += inner; continue; }
      // Delimiters must touch text: spaces at the ends move outside.
      const lead = inner.match(/^\s*/)[0];
      const trail = inner.match(/\s*$/)[0];
      const core = inner.slice(lead.length, inner.length - trail.length);
      const delim = mark === 'strong' ? '**' : mark === 's' ? '~~' : '*';
      out += lead + delim + core + delim + trail;
    }
    return out;
  }

  // Inline Markdown of an element's content, escaped only where needed: the
  // plain form is kept when it reads back as the same content.
  function serializeInline(node, pipes) {
    const plain = serializeNodes(node.childNodes, false, pipes);
    const probe = parseInline(pipes ? plain.replace(/\\\|/g, '|') : plain, el('div'));
    if (inlineRuns(probe) === inlineRuns(node)) return plain;
    return serializeNodes(node.childNodes, true, pipes);
  }

  // ---------- blocks: parse ----------

  const RE = {
    blank: /^\s*$/,
    fence: /^ {0,3}(`{3,}|~{3,})(.*)$/,
    heading: /^ {0,3}(#{1,6})(?:[ \t]+(.*?))?[ \t]*$/,
    hr: /^ {0,3}(?:(?:\*[ \t]*){3,}|(?:-[ \t]*){3,}|(?:_[ \t]*){3,})$/,
    quote: /^ {0,3}>/,
    list: /^( {0,3})([-+*]|\d{1,9}[.)])( +|$)(.*)$/,
    html: /^ {0,3}<(?:[A-Za-z][A-Za-z0-9-]*(?:[\s/>]|$)|\/[A-Za-z]|!--|![A-Za-z[]|\?)/,
    aligned: /^<(p|h[1-6]) align="(left|center|right)">/,
    delimRow: /^\s*\|?\s*:?-+:?\s*(?:\|\s*:?-+:?\s*)*\|?\s*$/,
  };

  function startsBlock(line) {
    return RE.fence.test(line) || RE.heading.test(line) || RE.hr.test(line) || RE.quote.test(line)
      || RE.list.test(line) || RE.html.test(line);
  }

  function splitRow(line) {
    let s = line.trim();
    if (s.startsWith('|')) s = s.slice(1);
    if (s.endsWith('|') && !s.endsWith('\\|')) s = s.slice(0, -1);
    const cells = [];
    let cur = '';
    for (let i = 0; i < s.length; i++) {
      if (s[i] === '\\' && s[i + 1] === '|') { cur += '\\|'; i++; continue; }
      if (s[i] === '|') { cells.push(cur.trim()); cur = ''; continue; }
      cur += s[i];
    }
    cells.push(cur.trim());
    return cells;
  }

  function indentOf(line) { return line.match(/^ */)[0].length; }

  function parseList(lines, i, parent) {
    const first = lines[i].match(RE.list);
    const ordered = /\d/.test(first[2]);
    const list = el(ordered ? 'ol' : 'ul');
    if (ordered) {
      const start = parseInt(first[2], 10);
      if (start !== 1) list.setAttribute('start', String(start));
    }
    const baseIndent = first[1].length;
    while (i < lines.length) {
      const m = lines[i].match(RE.list);
      if (!m || RE.hr.test(lines[i]) || /\d/.test(m[2]) !== ordered || m[1].length !== baseIndent) break;
      const gap = m[3].length;
      const contentIndent = m[1].length + m[2].length + (gap === 0 || gap > 4 ? 1 : gap);
      const body = [gap > 4 ? ' '.repeat(gap - 1) + m[4] : m[4]];
      i++;
      while (i < lines.length) {
        const line = lines[i];
        if (RE.blank.test(line)) {
          let k = i;
          while (k < lines.length && RE.blank.test(lines[k])) k++;
          if (k < lines.length && indentOf(lines[k]) >= contentIndent) {
            for (; i < k; i++) body.push('');
            continue;
          }
          break;
        }
        if (indentOf(line) >= contentIndent) { body.push(line.slice(contentIndent)); i++; continue; }
        if (RE.list.test(line) || startsBlock(line)) break;
        body.push(line); // a lazy continuation of the item's text
        i++;
      }
      const li = el('li');
      const task = !ordered && body[0].match(/^\[([ xX])\](?:[ \t]+(.*)|$)/);
      if (task) {
        li.className = 'task';
        li.dataset.checked = task[1] === ' ' ? 'false' : 'true';
        body[0] = task[2] || '';
      }
      const inner = document.createDocumentFragment();
      parseBlocks(body, inner);
      const lead = inner.firstChild;
      if (lead && lead.tagName === 'P' && !lead.className) {
        while (lead.firstChild) li.appendChild(lead.firstChild);
        inner.removeChild(lead);
      }
      li.appendChild(inner);
      list.appendChild(li);
      // Blank lines between items keep one list.
      let k = i;
      while (k < lines.length && RE.blank.test(lines[k])) k++;
      const nextItem = k < lines.length && lines[k].match(RE.list);
      if (k > i && nextItem && nextItem[1].length === baseIndent && /\d/.test(nextItem[2]) === ordered) i = k;
    }
    parent.appendChild(list);
    return i;
  }

  function parseBlocks(lines, parent) {
    let i = 0;
    while (i < lines.length) {
      const line = lines[i];
      if (RE.blank.test(line)) { i++; continue; }
      let m;
      if ((m = line.match(RE.fence))) {
        const ch = m[1][0];
        if (ch === '`' && m[2].includes('`')) m = null;
      }
      if (m) {
        const close = new RegExp('^ {0,3}' + (m[1][0] === '`' ? '`' : '~') + '{' + m[1].length + ',}[ \\t]*$');
        const body = [];
        i++;
        while (i < lines.length && !close.test(lines[i])) body.push(lines[i++]);
        i++;
        const pre = el('pre', 'code');
        pre.dataset.info = m[2];
        pre.dataset.fence = m[1];
        pre.textContent = body.join('\n');
        parent.appendChild(pre);
        continue;
      }
      if ((m = line.match(RE.heading))) {
        const h = el('h' + m[1].length);
        parseInline(m[2] || '', h);
        parent.appendChild(h);
        i++;
        continue;
      }
      if (RE.hr.test(line)) {
        parent.appendChild(el('hr'));
        i++;
        continue;
      }
      if (RE.quote.test(line)) {
        const body = [];
        while (i < lines.length && RE.quote.test(lines[i])) body.push(lines[i++].replace(/^ {0,3}> ?/, ''));
        const kind = body[0].match(/^\[!([A-Za-z]+)\][ \t]*$/);
        const box = kind ? el('div', 'callout') : el('blockquote');
        if (kind) {
          box.dataset.kind = kind[1];
          body.shift();
        }
        parseBlocks(body, box);
        parent.appendChild(box);
        continue;
      }
      if (RE.list.test(line)) {
        i = parseList(lines, i, parent);
        continue;
      }
      if (line.includes('|') && i + 1 < lines.length && RE.delimRow.test(lines[i + 1])) {
        const head = splitRow(line);
        const aligns = splitRow(lines[i + 1]).map((d) =>
          d.startsWith(':') && d.endsWith(':') ? 'center' : d.endsWith(':') ? 'right' : d.startsWith(':') ? 'left' : '');
        if (aligns.length === head.length) {
          const table = el('table');
          const thead = el('thead'), tbody = el('tbody');
          const row = (cells, tag) => {
            const tr = el('tr');
            for (let c = 0; c < head.length; c++) {
              const cell = el(tag);
              if (aligns[c]) cell.dataset.align = aligns[c];
              parseInline(cells[c] || '', cell);
              tr.appendChild(cell);
            }
            return tr;
          };
          thead.appendChild(row(head, 'th'));
          i += 2;
          while (i < lines.length && !RE.blank.test(lines[i]) && lines[i].includes('|')) tbody.appendChild(row(splitRow(lines[i++]), 'td'));
          table.append(thead, tbody);
          parent.appendChild(table);
          continue;
        }
      }
      if (RE.html.test(line)) {
        const body = [];
        while (i < lines.length && !RE.blank.test(lines[i])) body.push(lines[i++]);
        const text = body.join('\n');
        const a = text.match(RE.aligned);
        const closing = a && '</' + a[1] + '>';
        if (a && text.endsWith(closing)) {
          const block = el(a[1]);
          if (a[2] !== 'left') block.classList.add('align-' + a[2]);
          else block.dataset.align = 'left';
          parseInline(text.slice(a[0].length, text.length - closing.length), block);
          parent.appendChild(block);
        } else {
          const pre = el('pre', 'raw');
          pre.textContent = text;
          parent.appendChild(pre);
        }
        continue;
      }
      const body = [line];
      i++;
      while (i < lines.length && !RE.blank.test(lines[i]) && !startsBlock(lines[i])) body.push(lines[i++]);
      const p = el('p');
      parseInline(body.join('\n'), p);
      parent.appendChild(p);
    }
    return parent;
  }

  function parse(markdown, root) {
    root.replaceChildren();
    parseBlocks(markdown.replace(/\r\n?/g, '\n').split('\n'), root);
    return root;
  }

  // ---------- blocks: serialize ----------

  // A text line that would read back as the start of another block.
  function escapeLineStart(line) {
    if (RE.list.test(line)) {
      const m = line.match(/^( *)(\d+)([.)])/);
      if (m) return m[1] + m[2] + '\\' + line.slice(m[0].length - 1);
    }
    if (RE.fence.test(line) || RE.heading.test(line) || RE.hr.test(line) || RE.quote.test(line)
      || RE.list.test(line) || RE.html.test(line) || /^\s*\|/.test(line)) {
      const lead = line.match(/^ */)[0];
      return lead + '\\' + line.slice(lead.length);
    }
    return line;
  }

  function textBlock(node) {
    return serializeInline(node, false).split('\n').map(escapeLineStart).join('\n');
  }

  function alignOf(node) {
    for (const a of ['center', 'right']) if (node.classList.contains('align-' + a)) return a;
    return node.dataset.align === 'left' ? 'left' : '';
  }

  // Blank lines stay inside the quote.
  function quoteLines(text) {
    return text.split('\n').map((l) => (l ? '> ' + l : '>')).join('\n');
  }

  function indentLines(text, first, rest) {
    return text.split('\n').map((l, n) => (n === 0 ? first : l ? rest : '') + l).join('\n');
  }

  const BLOCK_TAGS = new Set(['P', 'DIV', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'UL', 'OL', 'PRE', 'BLOCKQUOTE', 'HR', 'TABLE', 'LI']);

  function serializeList(list) {
    const ordered = list.tagName === 'OL';
    let n = parseInt(list.getAttribute('start') || '1', 10);
    if (!Number.isFinite(n)) n = 1;
    const items = [];
    let lastMarkerWidth = 2;
    for (const child of list.children) {
      if (child.tagName === 'UL' || child.tagName === 'OL') {
        // A list nested straight in a list belongs to the item before it.
        const nested = serializeList(child);
        if (!nested) continue;
        const text = indentLines(nested, ' '.repeat(lastMarkerWidth), ' '.repeat(lastMarkerWidth));
        if (items.length) items[items.length - 1] += '\n' + text;
        else items.push(text);
        continue;
      }
      if (child.tagName !== 'LI') continue;
      let marker = ordered ? n++ + '. ' : '- ';
      if (!ordered && child.classList.contains('task')) marker += child.dataset.checked === 'true' ? '[x] ' : '[ ] ';
      const width = ordered ? marker.length : 2;
      lastMarkerWidth = width;
      const inline = document.createElement('p');
      const blocks = [];
      for (const part of child.childNodes) {
        if (part.nodeType === Node.ELEMENT_NODE && BLOCK_TAGS.has(part.tagName)) blocks.push(part);
        else if (!blocks.length) inline.appendChild(part.cloneNode(true));
      }
      let text = textBlock(inline);
      const rest = serializeBlocks(blocks);
      if (rest) text += (text ? '\n' : '') + rest;
      items.push(text ? indentLines(text, marker, ' '.repeat(width)) : marker.trimEnd());
    }
    return items.join('\n');
  }

  function serializeTable(table) {
    const rows = [...table.querySelectorAll('tr')];
    if (!rows.length) return '';
    const width = Math.max(...rows.map((r) => r.children.length));
    const cells = (r) => {
      const out = [];
      for (let c = 0; c < width; c++) out.push(r.children[c] ? serializeInline(r.children[c], true).replace(/\n/g, ' ') : '');
      return '| ' + out.join(' | ') + ' |';
    };
    const aligns = [];
    for (let c = 0; c < width; c++) {
      const a = rows[0].children[c] ? rows[0].children[c].dataset.align : '';
      aligns.push(a === 'center' ? ':---:' : a === 'right' ? '---:' : a === 'left' ? ':---' : '---');
    }
    return [cells(rows[0]), '| ' + aligns.join(' | ') + ' |', ...rows.slice(1).map(cells)].join('\n');
  }

  function serializeBlock(node) {
    if (node.nodeType === Node.TEXT_NODE) return node.data.trim() ? escapeLineStart(escapeText(node.data, false)) : '';
    if (node.nodeType !== Node.ELEMENT_NODE) return '';
    const tag = node.tagName;
    if (/^H[1-6]$/.test(tag) || tag === 'P' || tag === 'DIV' && !node.classList.contains('callout')) {
      const level = /^H/.test(tag) ? Number(tag[1]) : 0;
      if (tag === 'DIV' && [...node.children].some((c) => BLOCK_TAGS.has(c.tagName))) return serializeBlocks(node.childNodes);
      const align = alignOf(node);
      if (align) {
        const name = level ? 'h' + level : 'p';
        return '<' + name + ' align="' + align + '">' + serializeInline(node, false) + '</' + name + '>';
      }
      if (level) return '#'.repeat(level) + ' ' + serializeInline(node, false).replace(/\n/g, ' ');
      return textBlock(node);
    }
    if (tag === 'UL' || tag === 'OL') return serializeList(node);
    if (tag === 'PRE') {
      const text = node.textContent.replace(/\n$/, '');
      if (node.classList.contains('raw')) return text;
      let fence = node.dataset.fence || '```';
      const ch = fence[0];
      let longest = 0;
      for (const m of text.matchAll(ch === '`' ? /^ {0,3}`{3,}/gm : /^ {0,3}~{3,}/gm)) longest = Math.max(longest, m[0].trim().length);
      if (longest >= fence.length) fence = ch.repeat(longest + 1);
      return fence + (node.dataset.info || '') + '\n' + (text ? text + '\n' : '') + fence;
    }
    if (tag === 'BLOCKQUOTE') return quoteLines(serializeBlocks(node.childNodes));
    if (node.classList.contains('callout')) {
      const body = serializeBlocks(node.childNodes);
      return '> [!' + (node.dataset.kind || 'NOTE') + ']' + (body ? '\n' + quoteLines(body) : '');
    }
    if (tag === 'HR') return '---';
    if (tag === 'TABLE') return serializeTable(node);
    if (tag === 'LI') return serializeList(wrapItem(node));
    return textBlock(node);
  }

  function wrapItem(li) {
    const ul = el('ul');
    ul.appendChild(li.cloneNode(true));
    return ul;
  }

  function serializeBlocks(nodes, blockText = serializeBlock) {
    const parts = [];
    let inline = null;
    const flushInline = () => {
      if (inline) {
        const text = textBlock(inline);
        if (text.trim()) parts.push(text);
      }
      inline = null;
    };
    for (const n of nodes) {
      const isBlock = n.nodeType === Node.ELEMENT_NODE && (BLOCK_TAGS.has(n.tagName) || n.classList.contains('callout'));
      if (!isBlock) {
        if (n.nodeType === Node.TEXT_NODE || n.nodeType === Node.ELEMENT_NODE) {
          if (!inline) inline = el('p');
          inline.appendChild(n.cloneNode(true));
        }
        continue;
      }
      flushInline();
      const text = blockText(n);
      if (text.trim() || n.tagName === 'PRE') parts.push(text);
    }
    flushInline();
    return parts.join('\n\n');
  }

  function serialize(root) { return serializeBlocks(root.childNodes); }

  // The Markdown of `root`, keeping each top-level block's text until something
  // inside it changes: after a small edit of a long note only the edited block
  // is written again. `warm` fills the cache a slice at a time while idle.
  function blockCache(root) {
    const cache = new WeakMap();
    const forget = (records) => {
      for (const r of records) {
        for (let n = r.target; n && n !== root; n = n.parentNode) cache.delete(n);
        // A block edited while out of the document comes back as an added node.
        for (const n of r.addedNodes) cache.delete(n);
      }
    };
    const observer = new MutationObserver(forget);
    observer.observe(root, { childList: true, subtree: true, characterData: true, attributes: true });
    const blockText = (n) => {
      let text = cache.get(n);
      if (text === undefined) {
        text = serializeBlock(n);
        cache.set(n, text);
      }
      return text;
    };
    const isBlock = (n) => n.nodeType === Node.ELEMENT_NODE && (BLOCK_TAGS.has(n.tagName) || n.classList.contains('callout'));
    return {
      serialize() {
        forget(observer.takeRecords());
        return serializeBlocks(root.childNodes, blockText);
      },
      // Writes blocks not cached yet until `more()` says stop; true when all are.
      warm(more) {
        forget(observer.takeRecords());
        for (const n of root.childNodes) {
          if (!isBlock(n) || cache.has(n)) continue;
          if (!more()) return false;
          blockText(n);
        }
        return true;
      },
    };
  }

  window.EditorMarkdown = { parse, serialize, blockCache, parseInline, serializeInline };
})();
