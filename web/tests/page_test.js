#!/usr/bin/env node
// The page in a real browser: the system Chromium, headless, driven by
// puppeteer-core (web/node_modules, from npm ci in web/), loads the page
// from a server on 127.0.0.1 and
//  1. runs the essays example from files set through the file input:
//     the console is the golden console, both outputs download and are
//     the golden files byte for byte (the "; Run on" time aside), and the
//     design report the page asks for is shown, in a frame that runs no
//     script, with the figures and design lines of the console;
//  2. runs a faulty Keyword file: the fault is shown, its message and
//     marked character highlighted, and only what the run leaves behind
//     (KORVANT.$$$) is offered;
//  3. runs an example with one click; stops a run at once; runs the
//     panels example, whose words name its report: that report is shown
//     (the golden page byte for byte, the two subsets of the console) and
//     the page adds none; a run without the report, and --help alone;
//  4. opens the page from its file and runs an example there too;
// and asks for nothing but the page's own files.
//   node page_test.js PAGE_FOLDER OUT_FOLDER
// OUT_FOLDER keeps the downloads and web-page.png, the page after run 1.
'use strict';
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

const root = path.resolve(__dirname, '..', '..');
const [pageFolder, outFolder] = process.argv.slice(2).map((p) => path.resolve(p));
let puppeteer;
try {
  puppeteer = require(path.join(root, 'web', 'node_modules', 'puppeteer-core'));
} catch (e) {
  console.error('page_test.js: puppeteer-core is not installed; run npm ci in web/ first');
  process.exit(1);
}
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
if (!fs.existsSync(chromium)) {
  console.error(`page_test.js: no Chromium at ${chromium}; tools/prerequisites.sh installs it`);
  process.exit(1);
}

let failures = 0;
let checks = 0;
function check(ok, what, detail) {
  checks++;
  if (ok) return;
  failures++;
  console.log(`FAILED: ${what}`);
  if (detail) console.log(detail);
}

// the date and time of the "; Run on" line are the only bytes masked, as
// in the golden runs
const mask = (bytes) => Buffer.from(bytes).toString('latin1')
  .replace(/^; Run on \d{2}-\d{2}-\d{4} \d{2}:\d{2}:\d{2}(\r?)$/m, '; Run on ??-??-???? ??:??:??$1');
const golden = (name) => path.join(root, 'tests', 'golden', name);
const inputsOf = (name) => fs.readdirSync(path.join(golden(name), 'in')).sort()
  .map((f) => path.join(golden(name), 'in', f));
const goldenFile = (name, file) => {
  const full = path.join(golden(name), 'out', file);
  return fs.existsSync(full) ? fs.readFileSync(full, 'utf8') : null;
};
// The page shows the console as a terminal does; the golden run keeps it
// as one file (console) or as its two streams (stdout, stderr), and the
// page's last run is compared with whichever the case holds.
async function checkConsole(page, name, what) {
  const shown = await page.evaluate(() => ({
    text: document.getElementById('transcript').textContent,
    stdout: window.korvantLastRun.stdout,
    stderr: window.korvantLastRun.stderr,
  }));
  const whole = goldenFile(name, 'console');
  if (whole !== null) {
    check(shown.text === whole, `${what}: the console is the golden console`, `shown:\n${shown.text}`);
  } else {
    check(shown.stdout === (goldenFile(name, 'stdout') || ''),
      `${what}: standard output is the golden one`, `shown:\n${shown.stdout}`);
    check(shown.stderr === (goldenFile(name, 'stderr') || ''),
      `${what}: standard error is the golden one`, `shown:\n${shown.stderr}`);
  }
  check(shown.text.length === shown.stdout.length + shown.stderr.length &&
    (shown.stderr !== '' || shown.text === shown.stdout), `${what}: the page shows both streams whole`);
}

// The design lines of a console (the summary's figures, "Linked subsets",
// the warnings with their subsets, "Rating categories"), as the report
// must show them too.
function designLines(text) {
  const lines = text.split('\n');
  const after = (start) => {
    const line = lines.find((l) => l.startsWith(start));
    return line === undefined ? undefined : line.slice(start.length);
  };
  const counts = /Number of ratings = *(\d+) +Lines of data = *(\d+)/.exec(text) || [];
  const warnings = [];
  for (const line of lines) {
    if (line.startsWith('Warning: ') && / subsets that share no rating;/.test(line)) {
      warnings.push({ line, subsets: [] });
    }
    const subset = /^ +Subset (\d+): (\d+) elements: (.*)$/.exec(line);
    if (subset && warnings.length) {
      warnings[warnings.length - 1].subsets.push({ number: subset[1], size: subset[2], names: subset[3] });
    }
  }
  const categories = [];
  const list = after('Rating categories: ');
  if (list !== undefined) {
    for (const m of list.matchAll(/(.+?) \((\d+)\)(?:, |$)/g)) categories.push([m[1], m[2]]);
  }
  return {
    figures: {
      'Input file lines': (after('Input file lines:') || '').trim(),
      'Input file line groups': (after('Input file line groups:') || '').trim(),
      'Number of ratings': counts[1], 'Lines of data': counts[2],
    },
    linked: lines.includes('Linked subsets: 1'), warnings, categories,
  };
}

// What the report's frame shows, read in the frame itself.
async function shownReport(page) {
  // The frame loads its document on its own once the run has ended: wait
  // (a minute at most) until it has loaded the report.
  let frame = null;
  for (let tries = 0; tries < 600 && frame === null; ++tries) {
    const found = page.frames().find((f) => f.url() === 'about:srcdoc');
    const loaded = found !== undefined && await found.evaluate(() =>
      document.readyState === 'complete' && document.querySelector('h2') !== null).catch(() => false);
    if (loaded) frame = found;
    else await new Promise((resolve) => setTimeout(resolve, 100));
  }
  if (!frame) return null;
  const inside = await frame.evaluate(() => ({
    text: document.body.innerText,
    figures: Object.fromEntries(Array.from(document.querySelectorAll('table.figures tr'))
      .map((row) => [row.cells[0].textContent, row.cells[1].textContent])),
    ok: (document.querySelector('#subsets .ok') || {}).textContent,
    warnings: Array.from(document.querySelectorAll('#subsets .warn')).map((box) => ({
      line: box.querySelector('p').textContent,
      rows: Array.from(box.querySelectorAll('tr')).slice(1)
        .map((row) => Array.from(row.cells).map((cell) => cell.textContent)),
    })),
    bars: Array.from(document.querySelectorAll('#categories rect title')).map((t) => t.textContent),
    // the report's own style sheet applies (the page's policy lets it)
    styled: getComputedStyle(document.querySelector('h2')).borderBottomStyle === 'solid',
  }));
  const outside = await page.evaluate(() => {
    const element = document.getElementById('report-frame');
    return {
      sandbox: element.getAttribute('sandbox'), srcdoc: element.srcdoc,
      visible: !document.getElementById('report-section').hidden && element.offsetHeight > 300,
    };
  });
  return Object.assign(inside, outside);
}

// The report shown holds the console's figures and design lines.
function checkReport(report, text, what) {
  check(report !== null, `${what}: the design report is shown`);
  if (report === null) return;
  check(report.visible, `${what}: the report's frame is in sight`);
  check(report.sandbox === '', `${what}: the report's frame is sandboxed, no script allowed`,
    `sandbox="${report.sandbox}"`);
  check(report.styled, `${what}: the report's own style applies in the frame`);
  const design = designLines(text);
  for (const [name, value] of Object.entries(design.figures)) {
    check(value !== undefined && report.figures[name] === value,
      `${what}: the report gives "${name}" as the console does`, `console ${value}, report ${report.figures[name]}`);
  }
  check(design.linked === (report.ok !== undefined && report.ok.startsWith('Linked subsets: 1.')) &&
    design.warnings.length === report.warnings.length,
    `${what}: the report links the facets as the console does`, JSON.stringify([design, report.ok, report.warnings]));
  design.warnings.forEach((warning, i) => {
    const shown = report.warnings[i] || { line: '', rows: [] };
    check(shown.line === warning.line, `${what}: the report gives the console's warning`, shown.line);
    for (const subset of warning.subsets) {
      const row = shown.rows.find((r) => r[0] === subset.number) || [];
      check(row[1] === subset.size && row[2] === subset.names,
        `${what}: subset ${subset.number} in the report as on the console`, JSON.stringify(row));
    }
  });
  const bars = design.categories.map(([category, count]) => `${category}: ${count}`);
  check(bars.length > 0 && JSON.stringify(report.bars) === JSON.stringify(bars),
    `${what}: the report's bars are the console's rating categories`, `bars: ${report.bars}\nconsole: ${bars}`);
}

// A server of the page's folder on 127.0.0.1 that logs what is asked.
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png' };
const asked = [];
const server = http.createServer((request, response) => {
  const name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
  asked.push(name);
  const file = path.join(pageFolder, name === '/' ? 'index.html' : name);
  if (!file.startsWith(pageFolder) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    response.writeHead(404);
    response.end();
    return;
  }
  response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
  response.end(fs.readFileSync(file));
});

async function waitForRun(page) {
  await page.waitForFunction(() => document.body.dataset.lastStatus !== undefined, { timeout: 60000 });
  return page.evaluate(() => document.body.dataset.lastStatus);
}

async function main() {
  fs.rmSync(outFolder, { recursive: true, force: true });
  const downloads = path.join(outFolder, 'downloads');
  fs.mkdirSync(downloads, { recursive: true });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'korvant-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args, pipe: true });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1100, height: 900 });
    const foreign = [];
    page.on('request', (request) => {
      const url = request.url();
      if (!url.startsWith(origin) && !url.startsWith('blob:') && !url.startsWith('data:') &&
          !url.startsWith('file:')) foreign.push(url);
    });
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    // a style or script refused by the page's policy, in the page or its frame
    page.on('console', (message) => {
      if (/Content Security Policy/.test(message.text())) errors.push(message.text());
    });
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });

    // 1. the essays example through the file input
    await page.goto(`${origin}/index.html`);
    await page.waitForSelector('body[data-ready="yes"]');
    const input = await page.$('#file-input');
    await input.uploadFile(...inputsOf('example-essays'));
    await page.waitForFunction(() => document.querySelectorAll('#file-list tr').length === 2);
    const chosen = await page.evaluate(() => document.querySelector('input[name="keyword-file"]:checked').value);
    check(chosen === 'ESSAYS.KEY', 'the Keyword file is chosen among the files', `chosen: ${chosen}`);
    await page.click('#run-button');
    let status = await waitForRun(page);
    check(status === '0', 'essays: the run ends normally', `status ${status}`);
    await checkConsole(page, 'example-essays', 'essays');
    const bar = await page.evaluate(() => document.getElementById('progress-bar').value);
    check(bar === 77, 'essays: the progress bar is full at the end', `bar ${bar}`);
    const offered = await page.$$eval('#output-list a', (links) => links.map((a) => a.download));
    const expected = fs.readdirSync(path.join(golden('example-essays'), 'out', 'files')).sort();
    check(JSON.stringify(offered.slice().sort()) === JSON.stringify(expected.concat(['ESSAYS-report.html']).sort()),
      'essays: both outputs and the report are offered under their names', `offered: ${offered}`);
    const lastRun = await page.evaluate(() => window.korvantLastRun);
    check(JSON.stringify(lastRun.files) === JSON.stringify(['ESSAYS.KEY', 'essays-labels.txt', 'essays-ratings.txt', 'essays.txt']),
      'essays: the report the page asks for is written outside the folder of the run', `files: ${lastRun.files}`);
    const essaysReport = await shownReport(page);
    checkReport(essaysReport, await page.evaluate(() => document.getElementById('transcript').textContent), 'essays');
    const saveReport = await page.evaluate(() => {
      const link = document.getElementById('report-download');
      return { download: link.download, same: link.href === document.querySelector('#output-list a[download="ESSAYS-report.html"]').href };
    });
    check(saveReport.download === 'ESSAYS-report.html' && saveReport.same,
      'essays: the report section saves the report offered with the outputs', JSON.stringify(saveReport));
    for (const name of offered) await page.click(`#output-list a[download="${name}"]`);
    await waitForFiles(downloads, offered);
    for (const name of expected) {
      const got = path.join(downloads, name);
      const want = path.join(golden('example-essays'), 'out', 'files', name);
      check(fs.existsSync(got) && mask(fs.readFileSync(got)) === mask(fs.readFileSync(want)),
        `essays: the downloaded ${name} is the golden file`);
    }
    const savedReport = path.join(downloads, 'ESSAYS-report.html');
    check(fs.existsSync(savedReport) && essaysReport !== null &&
      fs.readFileSync(savedReport, 'utf8') === essaysReport.srcdoc &&
      essaysReport.srcdoc.startsWith('<!DOCTYPE html>'),
      'essays: the downloaded report is the page shown');
    await page.screenshot({ path: path.join(outFolder, 'web-page.png'), fullPage: true });

    // 2. faulty Keyword files show their fault: the message, the character
    // under the marker, the block of the report
    const faults = [
      { name: 'manual-fault-field', message: 'Unmatched character field: N < 1  (in line 1)',
        marked: 'N', starts: 'Current variable assignments:\nN = "3"\n\nUnmatched' },
      { name: 'manual-fault-keyword', message: 'Unknown or too abbreviated keyword  (in line 5)',
        marked: undefined, starts: 'Unknown or too abbreviated keyword  (in line 5)\nin: $SP = " "' },
    ];
    for (const expect of faults) {
      await page.reload();
      await page.waitForSelector('body[data-ready="yes"]');
      const given = inputsOf(expect.name);
      await (await page.$('#file-input')).uploadFile(...given);
      await page.waitForFunction((n) => document.querySelectorAll('#file-list tr').length === n, {}, given.length);
      await page.click('#run-button');
      status = await waitForRun(page);
      const what = `fault ${expect.name}`;
      check(status === '1', `${what}: the run ends with exit status 1`, `status ${status}`);
      await checkConsole(page, expect.name, what);
      const fault = await page.evaluate(() => ({
        message: (document.querySelector('#transcript .fault-message') || {}).textContent,
        marked: (document.querySelector('#transcript .fault mark') || {}).textContent,
        block: (document.querySelector('#transcript .fault') || {}).textContent,
        outputs: Array.from(document.querySelectorAll('#output-list a')).map((a) => a.download),
        status: document.getElementById('run-status').textContent,
        report: !document.getElementById('report-section').hidden || document.getElementById('report-frame') !== null,
      }));
      check(fault.message === expect.message, `${what}: the message is highlighted`, `message: ${fault.message}`);
      check(fault.marked === expect.marked, `${what}: the marked character`, `marked: ${fault.marked}`);
      check(fault.block !== undefined && fault.block.startsWith(expect.starts),
        `${what}: the fault block holds the report`, `block: ${fault.block}`);
      // what a fault leaves in the folder (KORVANT.$$$) is offered, as it stays on disk
      // (a fault that comes before the head file is made leaves none)
      const filesDir = path.join(golden(expect.name), 'out', 'files');
      const left = fs.existsSync(filesDir) ? fs.readdirSync(filesDir).sort() : [];
      check(JSON.stringify(fault.outputs.sort()) === JSON.stringify(left),
        `${what}: the files offered are those the run leaves`, `offered: ${fault.outputs}`);
      check(/fault/.test(fault.status), `${what}: the status says so`, fault.status);
      check(!fault.report, `${what}: no design report is shown`);
    }

    // 3. an example with one click, and a run stopped at once
    await page.reload();
    await page.waitForSelector('body[data-ready="yes"]');
    await page.click('#examples button');
    status = await waitForRun(page);
    check(status === '0', 'example button: the run ends normally', `status ${status}`);
    await checkConsole(page, 'example-essays', 'example button');
    await page.evaluate(() => {
      document.getElementById('run-button').click();
      document.getElementById('stop-button').click();
    });
    status = await waitForRun(page);
    const afterStop = await page.evaluate(() => ({
      outputs: document.querySelectorAll('#output-list a').length,
      runnable: !document.getElementById('run-button').disabled,
    }));
    check(status === 'stopped' && afterStop.outputs === 0 && afterStop.runnable,
      'stop: the run ends at once, offers no file, and the page can run again', JSON.stringify(afterStop));

    // the panels example names its report among its words: that one is
    // shown, the golden page byte for byte, with the console's subsets
    const panels = await page.$$eval('#examples button', (buttons) =>
      buttons.findIndex((b) => b.textContent.startsWith('panels: ')));
    check(panels >= 0, 'the panels example has a button');
    await (await page.$$('#examples button'))[Math.max(panels, 0)].click();
    status = await waitForRun(page);
    check(status === '0', 'panels: the run ends normally', `status ${status}`);
    await checkConsole(page, 'example-panels', 'panels');
    const panelsRun = await page.evaluate(() => ({
      words: document.getElementById('words').value,
      keywordFile: (document.querySelector('input[name="keyword-file"]:checked') || {}).value,
      offered: Array.from(document.querySelectorAll('#output-list a')).map((a) => a.download).sort(),
      text: document.getElementById('transcript').textContent,
      run: window.korvantLastRun,
    }));
    check(panelsRun.keywordFile === 'PANELS.KEY' && panelsRun.words === '--report panels-report.html',
      'panels: the Keyword file is chosen and the words name the report', JSON.stringify(panelsRun.words));
    const panelsFiles = fs.readdirSync(path.join(golden('example-panels'), 'out', 'files')).sort();
    check(JSON.stringify(panelsRun.offered) === JSON.stringify(panelsFiles) && panelsRun.run.report === 'panels-report.html',
      'panels: the outputs and the report named in the words are offered, and no report of the page',
      `offered: ${panelsRun.offered}`);
    const panelsReport = await shownReport(page);
    checkReport(panelsReport, panelsRun.text, 'panels');
    check(designLines(panelsRun.text).warnings.length === 1 && panelsReport !== null &&
      panelsReport.warnings.length === 1 && panelsReport.warnings[0].rows.length === 2,
      'panels: the report shows raters and essays in two subsets');
    check(panelsReport !== null &&
      panelsReport.srcdoc === fs.readFileSync(path.join(golden('example-panels'), 'out', 'files', 'panels-report.html'), 'utf8'),
      'panels: the report shown is the golden report');

    // without the design report: none is written, shown or offered
    await page.click('#report-check');
    await page.click('#examples button');
    status = await waitForRun(page);
    const without = await page.evaluate(() => ({
      args: window.korvantLastRun.args, report: window.korvantLastRun.report,
      shown: !document.getElementById('report-section').hidden,
      offered: Array.from(document.querySelectorAll('#output-list a')).map((a) => a.download).sort(),
    }));
    check(status === '0' && !without.args.includes('--report') && without.report === null && !without.shown &&
      JSON.stringify(without.offered) === JSON.stringify(expected),
      'no design report: the run writes none and the page shows none', JSON.stringify(without));
    await page.click('#report-check');

    // a file of the user's named like the page's report stays as it is;
    // the report is offered under a name of its own
    const likeReport = path.join(outFolder, 'ESSAYS-report.html');
    fs.writeFileSync(likeReport, '<p>an earlier report, kept by hand</p>\n');
    await page.reload();
    await page.waitForSelector('body[data-ready="yes"]');
    const withLike = inputsOf('example-essays').concat([likeReport]);
    await (await page.$('#file-input')).uploadFile(...withLike);
    await page.waitForFunction((n) => document.querySelectorAll('#file-list tr').length === n, {}, withLike.length);
    await page.click('#run-button');
    status = await waitForRun(page);
    const beside = await page.evaluate(() => ({
      offered: Array.from(document.querySelectorAll('#output-list a')).map((a) => a.download).sort(),
      report: window.korvantLastRun.report, files: window.korvantLastRun.files,
    }));
    check(status === '0' && beside.report === 'ESSAYS-report-2.html' &&
      JSON.stringify(beside.offered) === JSON.stringify(expected.concat(['ESSAYS-report-2.html']).sort()) &&
      beside.files.includes('ESSAYS-report.html'),
      'a file named like the report: left alone, the report offered under another name', JSON.stringify(beside));

    // --help alone is still the help: the page adds no --report to it
    await page.reload();
    await page.waitForSelector('body[data-ready="yes"]');
    await page.type('#words', '--help');
    await page.click('#run-button');
    status = await waitForRun(page);
    check(status === '0', '--help alone: the help, exit status 0', `status ${status}`);
    await checkConsole(page, 'help-option', '--help alone');
    await page.reload();
    await page.waitForSelector('body[data-ready="yes"]');
    await page.click('#examples button');
    await waitForRun(page);

    // what goes to standard error is shown too (a refused option, exit status 2)
    await page.type('#words', '-x');
    await page.click('#run-button');
    status = await waitForRun(page);
    const refused = await page.evaluate(() => ({
      text: document.getElementById('transcript').textContent, run: window.korvantLastRun }));
    check(status === '2' && refused.run.stderr === 'korvant: unknown option: -x (try --help)\n' &&
      refused.text === refused.run.stderr, 'a refused option: its line from standard error is shown',
      JSON.stringify(refused));

    check(foreign.length === 0, 'the page asks for nothing but its own files', foreign.join('\n'));
    const unknown = asked.filter((name) => !fs.existsSync(path.join(pageFolder, name)));
    check(unknown.length === 0, 'every file the page asks for is in its folder', unknown.join('\n'));

    // 4. opened from its file
    await page.goto(`file://${path.join(pageFolder, 'index.html')}`);
    await page.waitForSelector('body[data-ready="yes"]');
    await page.click('#examples button');
    status = await waitForRun(page);
    check(status === '0', 'from the file: an example runs', `status ${status}`);
    checkReport(await shownReport(page), await page.evaluate(() => document.getElementById('transcript').textContent),
      'from the file');
    check(errors.length === 0, 'no script error in the page', errors.join('\n'));
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

// Waits until each download is complete (no partial file left).
async function waitForFiles(folder, names) {
  for (let round = 0; round < 600; round++) {
    const there = fs.readdirSync(folder);
    if (names.every((n) => there.includes(n)) && !there.some((n) => n.endsWith('.crdownload'))) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

main().then(() => {
  console.log(`${checks - failures} passed, ${failures} failed`);
  process.exit(failures === 0 ? 0 : 1);
}, (error) => {
  console.log(`FAILED: ${error && error.stack ? error.stack : error}`);
  console.log(`${checks - failures} passed, ${failures + 1} failed`);
  process.exit(1);
});
