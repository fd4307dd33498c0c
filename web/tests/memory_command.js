#!/usr/bin/env node
// The page's engine as a command, for the golden runs: runs
// korvant-engine.js in its memory file system exactly as the page's worker
// does, with the files of the current folder copied in and what the run
// leaves copied back (files it removed are removed here too).
//   node memory_command.js DIST_FOLDER [words]...
// Standard input is never read; the console goes to standard output and
// standard error byte for byte; the exit status is the run's.
'use strict';
const fs = require('fs');
const path = require('path');

const dist = path.resolve(process.argv[2]);
const createEngine = require(path.join(dist, 'korvant-engine.js'));
const { korvantRunInMemory } = require(path.join(dist, 'run_in_memory.js'));

// The folder's files, folders and symbolic links, by name relative to it.
function collect(folder, prefix, into) {
  for (const entry of fs.readdirSync(folder).sort()) {
    const full = path.join(folder, entry);
    const name = prefix + entry;
    const info = fs.lstatSync(full);
    if (info.isSymbolicLink()) {
      into.push({ name, link: fs.readlinkSync(full), bytes: new Uint8Array(0) });
    } else if (info.isDirectory()) {
      into.push({ name, bytes: null });
      collect(full, name + '/', into);
    } else if (info.isFile()) {
      into.push({ name, bytes: new Uint8Array(fs.readFileSync(full)) });
    }
  }
  return into;
}

const given = collect('.', '', []);
korvantRunInMemory(createEngine, {
  files: given,
  args: process.argv.slice(3),
  environment: process.env,
}, (bytes, stream) => fs.writeSync(stream, bytes)).then((result) => {
  const left = new Set(result.files.map((f) => f.name));
  for (const file of result.files) {
    const before = given.find((g) => g.name === file.name);
    if (before && before.bytes !== null && before.link === undefined &&
        Buffer.compare(Buffer.from(before.bytes), Buffer.from(file.bytes)) === 0) continue;
    if (before && before.link !== undefined) continue;  // read through the link
    fs.mkdirSync(path.dirname(file.name), { recursive: true });
    fs.writeFileSync(file.name, file.bytes);
  }
  for (const file of given) {
    if (file.bytes !== null && file.link === undefined && !left.has(file.name)) fs.unlinkSync(file.name);
  }
  process.exitCode = result.status;
}, (error) => {
  process.stderr.write(`memory_command.js: ${error && error.stack ? error.stack : error}\n`);
  process.exitCode = 99;
});
