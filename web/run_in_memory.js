// One run of the KORVANT engine (korvant-engine.js) in a memory file system
// of its own: the files are put into an empty working folder, the program
// runs there with the words of its command line, and every file the folder
// holds afterwards comes back. Used by the page's worker and, under Node,
// by the tests.
//
//   korvantRunInMemory(createEngine, request, onConsole) -> Promise of
//     { status, files: [{ name, bytes }] }
//   createEngine: the engine's factory (KorvantEngine)
//   request: { files: [{ name, bytes: Uint8Array }], args: [word, ...],
//              environment: { NAME: value } (optional),
//              folders: [absolute folder, ...] (optional; made before the run,
//                        beside the working folder),
//              report: the name the run's --report word gives (optional) }
//   onConsole(bytes: Uint8Array, stream: 1 or 2): console text as it comes
//   -> result.report: the bytes of that file after the run, or null when
//      the run wrote none
//
// Names may hold folders ("sub/plan.lab"); a file whose bytes are null is
// a folder. Every run gets a new engine, so nothing of one run is left in
// the next.
'use strict';

var korvantWorkFolder = '/work';

function korvantRunInMemory(createEngine, request, onConsole) {
  var status = null;
  // console bytes are handed on per line, and at least every 50 ms while
  // the progress bar grows
  var pending = { 1: [], 2: [] };
  var lastSent = 0;
  var now = typeof performance === 'object' ? function () { return performance.now(); } : Date.now;
  function send(stream) {
    if (pending[stream].length === 0) return;
    var bytes = Uint8Array.from(pending[stream]);
    pending[stream] = [];
    lastSent = now();
    onConsole(bytes, stream);
  }
  function consoleByte(stream) {
    return function (code) {
      if (code === null || code === undefined) return;
      var other = stream === 1 ? 2 : 1;
      if (pending[other].length) send(other);  // the two streams in the order written
      pending[stream].push(code & 0xff);
      if (code === 10 || now() - lastSent > 50) send(stream);
    };
  }

  return createEngine({
    environment: request.environment,
    stdin: function () { return null; },
    stdout: consoleByte(1),
    stderr: consoleByte(2),
    print: function () {},
    printErr: function () {},
    // the end of main() hands back its status instead of ending the worker
    // or the node process
    quit: function (code, toThrow) { throw toThrow; },
    onExit: function (code) { status = code; },
  }).then(function (engine) {
    var FS = engine.FS;
    FS.mkdir(korvantWorkFolder);
    (request.folders || []).forEach(function (folder) { FS.mkdirTree(folder); });
    FS.chdir(korvantWorkFolder);
    var folders = [];
    (request.files || []).forEach(function (file) {
      var parts = file.name.split('/');
      for (var i = 1; i < parts.length; i++) {
        var folder = parts.slice(0, i).join('/');
        if (folders.indexOf(folder) < 0) {
          folders.push(folder);
          try { FS.mkdir(folder); } catch (e) { /* there already */ }
        }
      }
      if (file.bytes === null) {
        if (folders.indexOf(file.name) < 0) {
          folders.push(file.name);
          FS.mkdir(file.name);
        }
      } else if (file.link !== undefined) {
        FS.symlink(file.link, file.name);
      } else {
        FS.writeFile(file.name, file.bytes);
      }
    });
    var returned = engine.callMain(request.args || []);
    if (status === null) status = returned;
    send(1);
    send(2);
    return {
      status: status,
      files: korvantFilesIn(FS, korvantWorkFolder, ''),
      report: request.report ? korvantFileBytes(FS, request.report) : null,
    };
  });
}

// The bytes of a regular file, by its name from the working folder or its
// absolute path; null when there is none. The program trims the blanks
// around the name it is given.
function korvantFileBytes(FS, name) {
  var path = name.trim();
  try {
    if (!FS.isFile(FS.stat(path).mode)) return null;
    return FS.readFile(path);
  } catch (e) {
    return null;
  }
}

// Every regular file under `folder`, by its name relative to it, in name order.
function korvantFilesIn(FS, folder, prefix) {
  var found = [];
  FS.readdir(folder).sort().forEach(function (entry) {
    if (entry === '.' || entry === '..') return;
    var path = folder + '/' + entry;
    var mode = FS.lstat(path).mode;
    if (FS.isDir(mode)) {
      found = found.concat(korvantFilesIn(FS, path, prefix + entry + '/'));
    } else if (FS.isFile(mode)) {
      found.push({ name: prefix + entry, bytes: FS.readFile(path) });
    }
  });
  return found;
}

if (typeof module === 'object' && module.exports) {
  module.exports = { korvantRunInMemory: korvantRunInMemory };
}
