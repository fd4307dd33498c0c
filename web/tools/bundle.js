#!/usr/bin/env node
// Assembles the web page in one folder from the built engine and the
// page's sources (run by the web build):
//   node bundle.js SOURCE_ROOT ENGINE_JS OUT_FOLDER
// - korvant-worker.js: the engine, run_in_memory.js and worker.js inside
//   one function, korvantWorker. The page loads it with a script tag and
//   starts a worker from that function's text, so the page also works
//   opened from a file, where a worker cannot be loaded by its address.
// - examples.js: the bundled examples (examples/, with the Keyword file
//   and words of their golden runs in tests/golden) as KORVANT_EXAMPLES.
// - index.html, page.js, page.css, run_in_memory.js, korvant-engine.js.
'use strict';
const fs = require('fs');
const path = require('path');

const [root, engineFile, out] = process.argv.slice(2).map((p) => path.resolve(p));
const web = path.join(root, 'web');
fs.mkdirSync(out, { recursive: true });
const read = (file) => fs.readFileSync(file, 'utf8');
// written only when changed, so that a build with nothing new does nothing
function write(name, text) {
  const file = path.join(out, name);
  if (fs.existsSync(file) && fs.readFileSync(file).equals(Buffer.from(text))) return;
  fs.writeFileSync(file, text);
}

const engine = read(engineFile);
const runner = read(path.join(web, 'run_in_memory.js'));
write('korvant-worker.js', [
  '// The KORVANT engine and the worker around it; made by web/tools/bundle.js.',
  'function korvantWorker() {',
  engine,
  runner,
  read(path.join(web, 'worker.js')),
  '}',
  '',
].join('\n'));
write('korvant-engine.js', engine);
write('run_in_memory.js', runner);
for (const name of ['index.html', 'page.js', 'page.css']) write(name, read(path.join(web, name)));

// examples.map: golden case, example folder; the case's cmd gives the words
const map = read(path.join(root, 'tests', 'golden', 'examples.map'))
  .split('\n').filter((l) => l.trim() && !l.startsWith('#')).map((l) => l.trim().split(/\s+/));
const examples = map.map(([golden, folder]) => {
  const words = read(path.join(root, 'tests', 'golden', golden, 'cmd')).split('\n').filter((w) => w !== '');
  const dir = path.join(root, 'examples', folder);
  const files = fs.readdirSync(dir).sort()
    .filter((name) => fs.statSync(path.join(dir, name)).isFile())
    .map((name) => ({ name, base64: fs.readFileSync(path.join(dir, name)).toString('base64') }));
  // the Keyword file is the first word that names one of the example's
  // files (options such as --report may come before it)
  const key = Math.max(0, words.findIndex((w) => files.some((f) => f.name === w)));
  return { folder, keywordFile: words[key], words: words.filter((w, i) => i !== key), files };
});
write('examples.js', '// The bundled examples; made by web/tools/bundle.js.\n' +
  `var KORVANT_EXAMPLES = ${JSON.stringify(examples, null, 1)};\n`);
