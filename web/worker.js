// The page's worker: one KORVANT run for the one message it is sent, so
// that a long run never holds up the page. The page makes a new worker for
// every run and ends it when the run is done or stopped.
//   in:  { files: [{ name, bytes }], args: [word, ...], folders, report }
//        (as korvantRunInMemory takes them)
//   out: { kind: 'console', bytes, stream } as the console is written,
//        then { kind: 'done', status, files: [{ name, bytes }], report }
//        (report: the bytes of the design report asked for, or null)
//        or { kind: 'failed', message } when the engine itself fails
'use strict';

self.onmessage = function (event) {
  korvantRunInMemory(KorvantEngine, event.data, function (bytes, stream) {
    self.postMessage({ kind: 'console', bytes: bytes, stream: stream }, [bytes.buffer]);
  }).then(function (result) {
    var moved = result.files.map(function (f) { return f.bytes.buffer; });
    if (result.report) moved.push(result.report.buffer);
    self.postMessage({ kind: 'done', status: result.status, files: result.files, report: result.report },
      moved);
  }, function (error) {
    self.postMessage({ kind: 'failed', message: String(error && error.message || error) });
  });
};
