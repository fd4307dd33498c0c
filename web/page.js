// The KORVANT page: the files of a run, its command-line words, the run in
// a worker with its console and progress, the files it writes and its
// design report.
'use strict';

(function () {
  var $ = function (id) { return document.getElementById(id); };

  // the files of the next run, in the order given: { name, bytes }
  var files = [];
  var keywordFile = '';
  var worker = null;
  var downloads = [];  // object URLs of the offered outputs, freed on the next run

  // The design report the page asks for is written beside the run's folder,
  // where no name of the user's files or of the outputs can meet it.
  var reportFolder = '/report';
  var reportPath = reportFolder + '/design-report.html';

  // ------------------------------------------------------------ files

  function isKeywordName(name) { return /\.key$/i.test(name); }

  function setFiles(list, chosenKeywordFile) {
    list.forEach(function (file) {
      files = files.filter(function (f) { return f.name !== file.name; });
      files.push(file);
    });
    if (chosenKeywordFile !== undefined) {
      keywordFile = chosenKeywordFile;
    } else if (!files.some(function (f) { return f.name === keywordFile; })) {
      var key = files.filter(function (f) { return isKeywordName(f.name); })[0] || files[0];
      keywordFile = key ? key.name : '';
    }
    showFiles();
  }

  function readPicked(fileList) {
    var picked = Array.prototype.slice.call(fileList);
    return Promise.all(picked.map(function (file) {
      return file.arrayBuffer().then(function (buffer) {
        return { name: file.name, bytes: new Uint8Array(buffer) };
      });
    })).then(function (list) { setFiles(list); });
  }

  function showFiles() {
    var body = $('file-list');
    body.textContent = '';
    files.forEach(function (file) {
      var row = document.createElement('tr');
      var name = document.createElement('td');
      name.className = 'name';
      name.textContent = file.name;
      var size = document.createElement('td');
      size.className = 'number';
      size.textContent = file.bytes.length.toLocaleString('en');
      var choice = document.createElement('td');
      var radio = document.createElement('input');
      radio.type = 'radio';
      radio.name = 'keyword-file';
      radio.value = file.name;
      radio.checked = file.name === keywordFile;
      radio.setAttribute('aria-label', 'Keyword file: ' + file.name);
      radio.addEventListener('change', function () { keywordFile = file.name; });
      choice.appendChild(radio);
      var remove = document.createElement('td');
      var button = document.createElement('button');
      button.type = 'button';
      button.className = 'remove';
      button.textContent = 'Remove';
      button.addEventListener('click', function () {
        files = files.filter(function (f) { return f !== file; });
        if (keywordFile === file.name) keywordFile = '';
        setFiles([]);
      });
      remove.appendChild(button);
      row.append(name, size, choice, remove);
      body.appendChild(row);
    });
    $('file-table').hidden = files.length === 0;
  }

  // ------------------------------------------------------------ words

  // The words after the Keyword file name, split at blanks outside double
  // quotes; the quotes stay, as the program reads its command line.
  function splitWords(text) {
    var words = [];
    var word = '';
    var quoted = false;
    for (var i = 0; i < text.length; i++) {
      var c = text[i];
      if (c === '"') quoted = !quoted;
      if (!quoted && /\s/.test(c)) {
        if (word) words.push(word);
        word = '';
      } else {
        word += c;
      }
    }
    if (word) words.push(word);
    return words;
  }

  // The file name a --report word among the words gives: undefined when
  // there is none, '' when --report ends the words (the program refuses it).
  function typedReport(words) {
    var name;
    words.forEach(function (word, i) {
      if (name !== undefined) return;
      if (word === '--report') name = i + 1 < words.length ? words[i + 1] : '';
      else if (word.indexOf('--report=') === 0) name = word.slice(9);
    });
    return name;
  }

  // --help, -h and --version are read as such only when they are the only
  // word: the page's own --report must not turn them into a run.
  function isLoneOption(args) {
    return args.length === 1 && ['--help', '-h', '--version'].indexOf(args[0]) >= 0;
  }

  // ------------------------------------------------------------ console

  // the console as shown (both streams in the order written), and each
  // stream's own text
  var decoders = null;
  var transcript = '';
  var streams = null;

  function appendConsole(bytes, stream) {
    var text = decoders[stream].decode(bytes, { stream: true });
    transcript += text;
    streams[stream] += text;
    $('transcript').appendChild(document.createTextNode(text));
    $('transcript').scrollTop = $('transcript').scrollHeight;
    showProgress(text);
  }

  // The phase from its console line, and the progress bar of Phase 6
  // (77 columns between ">" and "<"). Each piece of the console is looked
  // at once: the lines it ends, then the line it leaves open.
  var openLine = '';  // the console's last line, not ended yet
  var inPhase6 = false;

  function showProgress(text) {
    var progress = $('progress-bar');
    var lines = (openLine + text).split('\n');
    openLine = lines.pop();
    lines.forEach(function (line) {
      if (/^Phase \d: /.test(line)) {
        $('phase').textContent = line.replace(/\.\.$/, '');
        inPhase6 = /^Phase 6: /.test(line);
        progress.removeAttribute('value');  // a pass without a bar: busy
      } else if (inPhase6 && line[0] === '>') {
        progress.value = 77;
      }
    });
    if (inPhase6 && openLine[0] === '>' && openLine.length <= 80) {
      progress.value = openLine.length - 1;
    } else if (openLine.length > 4096) {
      openLine = openLine.slice(-80);  // a long line (a list of elements) is no phase line
    }
  }

  // The lines of a fault report at the end of the console: the variables,
  // the message, the marked text and the last lines worked on.
  function findFault(lines) {
    var end = lines.length - 1;
    var i = end;
    while (i > 0 && /^(Last keyword line: |   Last data line: )/.test(lines[i])) i--;
    var text = -1;
    var column = -1;
    if (i >= 2 && /^ *v$/.test(lines[i - 1])) {
      text = i;
      column = lines[i - 1].length - 1;
      i -= 2;
    } else if (i >= 1 && /^in: /.test(lines[i])) {
      text = i;
      i -= 1;
    }
    var message = i;
    var start = message;
    if (lines[message - 1] === '') {
      var j = message - 2;
      while (j >= 0 && lines[j] !== '' && lines[j] !== 'Current variable assignments:') j--;
      if (j >= 0 && lines[j] === 'Current variable assignments:') start = j;
    }
    return { start: start, message: message, text: text, column: column, end: end };
  }

  function showFault() {
    var lines = transcript.split('\n');
    var closed = lines[lines.length - 1] === '';
    if (closed) lines.pop();
    if (lines.length === 0) return;
    var fault = findFault(lines);
    var pre = $('transcript');
    pre.textContent = '';
    var before = lines.slice(0, fault.start).join('\n');
    if (fault.start > 0) pre.appendChild(document.createTextNode(before + '\n'));
    var block = document.createElement('span');
    block.className = 'fault';
    for (var n = fault.start; n <= fault.end; n++) {
      var line = lines[n];
      if (n === fault.message) {
        var strong = document.createElement('span');
        strong.className = 'fault-message';
        strong.textContent = line;
        block.appendChild(strong);
      } else if (n === fault.text && fault.column >= 0 && fault.column < line.length) {
        var mark = document.createElement('mark');
        mark.textContent = line[fault.column];
        block.append(line.slice(0, fault.column), mark, line.slice(fault.column + 1));
      } else {
        block.appendChild(document.createTextNode(line));
      }
      block.appendChild(document.createTextNode(n < fault.end || closed ? '\n' : ''));
    }
    pre.appendChild(block);
    pre.scrollTop = pre.scrollHeight;
  }

  // ------------------------------------------------------------ outputs

  function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    for (var i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
    return true;
  }

  function offer(name, bytes, type, note) {
    var url = URL.createObjectURL(new Blob([bytes], { type: type }));
    downloads.push(url);
    var item = document.createElement('li');
    var link = document.createElement('a');
    link.href = url;
    link.download = name.split('/').pop();
    link.textContent = name;
    var size = document.createElement('span');
    size.className = 'size';
    size.textContent = bytes.length.toLocaleString('en') + ' bytes';
    item.append(link, size);
    if (note) {
      var what = document.createElement('span');
      what.className = 'size';
      what.textContent = note;
      item.appendChild(what);
    }
    $('output-list').appendChild(item);
    return link;
  }

  // The name the page's own report is saved under: the Keyword file's
  // name with -report.html in place of its extension, numbered when a
  // file of the run has that name already.
  function ownReportName(taken) {
    var base = keywordFile.split('/').pop().replace(/\.[^.]*$/, '') || 'design';
    var used = taken.map(function (name) { return name.split('/').pop().toLowerCase(); });
    var name = base + '-report.html';
    for (var n = 2; used.indexOf(name.toLowerCase()) >= 0; n++) name = base + '-report-' + n + '.html';
    return name;
  }

  function sameName(a, b) { return a.trim().replace(/^(\.\/)+/, '') === b; }

  // What the run wrote: every file it left that is new or changed, and the
  // design report (report: { name, bytes, own }) wherever it was written.
  // Returns the report's link.
  function showOutputs(left, report) {
    var written = left.filter(function (file) {
      var given = files.filter(function (f) { return f.name === file.name; })[0];
      return !given || !sameBytes(given.bytes, file.bytes);
    });
    var reportLink = null;
    written.forEach(function (file) {
      var isReport = report && !report.own && sameName(report.name, file.name);
      var link = offer(file.name, file.bytes, isReport ? 'text/html' : 'text/plain',
        isReport ? 'design report, shown below' : '');
      if (isReport) reportLink = link;
    });
    if (report && !reportLink) {
      // the page's own, or one the words put outside the run's folder
      var name = report.own ? ownReportName(left.concat(files).map(function (f) { return f.name; }))
        : report.name.trim().split('/').pop();
      reportLink = offer(name, report.bytes, 'text/html', 'design report, shown below');
    }
    var any = written.length > 0 || reportLink !== null;
    $('no-outputs').hidden = any;
    if (!any) $('no-outputs').textContent = 'This run wrote no file.';
    return reportLink;
  }

  // The report in a frame of its own: sandboxed, so that nothing in it can
  // run a script, reach the page or go anywhere.
  function showReport(bytes, link) {
    var frame = document.createElement('iframe');
    frame.id = 'report-frame';
    frame.title = 'Design report';
    frame.setAttribute('sandbox', '');
    frame.setAttribute('referrerpolicy', 'no-referrer');
    frame.srcdoc = new TextDecoder('utf-8').decode(bytes);
    $('report').textContent = '';
    $('report').appendChild(frame);
    var save = $('report-download');
    save.href = link.href;
    save.download = link.download;
    save.textContent = 'save ' + link.download;
    $('report-section').hidden = false;
  }

  // ------------------------------------------------------------ the run

  function setStatus(text, kind) {
    var status = $('run-status');
    status.textContent = text;
    status.className = kind || '';
  }

  function clearRun() {
    downloads.forEach(function (url) { URL.revokeObjectURL(url); });
    downloads = [];
    $('output-list').textContent = '';
    $('no-outputs').hidden = false;
    $('no-outputs').textContent = 'The files a run writes are offered here for download.';
    $('transcript').textContent = '';
    $('report-section').hidden = true;
    $('report').textContent = '';
    $('report-download').removeAttribute('href');
    transcript = '';
    openLine = '';
    inPhase6 = false;
    streams = { 1: '', 2: '' };
    decoders = { 1: new TextDecoder('utf-8'), 2: new TextDecoder('utf-8') };
  }

  function finishRun() {
    if (worker) worker.terminate();
    worker = null;
    $('run-button').disabled = false;
    $('stop-button').disabled = true;
    document.body.classList.remove('running');
  }

  function startWorker() {
    var source = '(' + korvantWorker.toString() + ')();';
    var url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    var started = new Worker(url);
    URL.revokeObjectURL(url);
    return started;
  }

  function run() {
    if (worker) return;
    clearRun();
    var words = splitWords($('words').value);
    var args = (keywordFile ? [keywordFile] : []).concat(words);
    var request = { files: files, args: args };
    // the report the words ask for, else the page's own when it is wanted
    var report = null;
    var typed = typedReport(words);
    if (typed !== undefined) {
      if (typed.trim() !== '') report = { name: typed, own: false };
    } else if ($('report-check').checked && !isLoneOption(args)) {
      report = { name: reportPath, own: true };
      request.args = ['--report', reportPath].concat(args);
      request.folders = [reportFolder];
    }
    if (report) request.report = report.name;
    $('run-button').disabled = true;
    $('stop-button').disabled = false;
    document.body.classList.add('running');
    $('progress').hidden = false;
    $('phase').textContent = 'Starting';
    $('progress-bar').removeAttribute('value');
    setStatus('Running…');
    var started = Date.now();
    worker = startWorker();
    worker.onmessage = function (event) {
      var message = event.data;
      if (message.kind === 'console') {
        appendConsole(message.bytes, message.stream);
      } else if (message.kind === 'done') {
        [1, 2].forEach(function (stream) {
          var rest = decoders[stream].decode();
          transcript += rest;
          streams[stream] += rest;
        });
        finishRun();
        // the last run, for scripts and the page's tests
        window.korvantLastRun = {
          status: message.status, stdout: streams[1], stderr: streams[2],
          files: message.files.map(function (f) { return f.name; }),
          args: request.args, report: null,
        };
        var seconds = ((Date.now() - started) / 1000).toFixed(1);
        if (message.status === 0) {
          setStatus('Ended normally in ' + seconds + ' s (exit status 0)', 'ok');
          $('progress-bar').value = 77;
        } else {
          setStatus('Stopped by a fault (exit status ' + message.status + ')', 'fault');
          showFault();
        }
        $('progress').hidden = message.status !== 0;
        // a run that did not end normally wrote no report: a file of its
        // name is one that was there before
        var written = report && message.status === 0 && message.report
          ? { name: report.name, own: report.own, bytes: message.report } : null;
        var reportLink = showOutputs(message.files, written);
        if (written) {
          showReport(written.bytes, reportLink);
          window.korvantLastRun.report = reportLink.download;
        }
        document.body.dataset.lastStatus = String(message.status);
      } else if (message.kind === 'failed') {
        finishRun();
        setStatus('The program could not run: ' + message.message, 'fault');
        document.body.dataset.lastStatus = 'failed';
      }
    };
    worker.onerror = function (event) {
      finishRun();
      setStatus('The program could not run: ' + (event.message || 'worker error'), 'fault');
      document.body.dataset.lastStatus = 'failed';
    };
    delete document.body.dataset.lastStatus;
    worker.postMessage(request);
  }

  function stop() {
    if (!worker) return;
    finishRun();
    $('progress').hidden = true;
    setStatus('Stopped; no file was written', 'fault');
    document.body.dataset.lastStatus = 'stopped';
  }

  // ------------------------------------------------------------ examples

  function fromBase64(text) {
    var raw = atob(text);
    var bytes = new Uint8Array(raw.length);
    for (var i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }

  function showExamples() {
    var box = $('examples');
    (typeof KORVANT_EXAMPLES === 'undefined' ? [] : KORVANT_EXAMPLES).forEach(function (example) {
      var button = document.createElement('button');
      button.type = 'button';
      button.textContent = example.folder + ': ' + [example.keywordFile].concat(example.words).join(' ');
      button.addEventListener('click', function () {
        if (worker) return;
        files = [];
        setFiles(example.files.map(function (f) { return { name: f.name, bytes: fromBase64(f.base64) }; }),
          example.keywordFile);
        $('words').value = example.words.join(' ');
        run();
      });
      box.appendChild(button);
    });
  }

  // ------------------------------------------------------------ start

  $('file-input').addEventListener('change', function (event) {
    readPicked(event.target.files).then(function () { event.target.value = ''; });
  });
  var zone = $('drop-zone');
  ['dragenter', 'dragover'].forEach(function (name) {
    zone.addEventListener(name, function (event) {
      event.preventDefault();
      zone.classList.add('dragging');
    });
  });
  ['dragleave', 'drop'].forEach(function (name) {
    zone.addEventListener(name, function () { zone.classList.remove('dragging'); });
  });
  zone.addEventListener('drop', function (event) {
    event.preventDefault();
    readPicked(event.dataTransfer.files);
  });
  $('run-button').addEventListener('click', run);
  $('stop-button').addEventListener('click', stop);
  $('words').addEventListener('keydown', function (event) { if (event.key === 'Enter') run(); });
  showExamples();
  document.body.dataset.ready = 'yes';
})();
