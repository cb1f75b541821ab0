// What the browser tests share: velmora-publish run on a database of the
// test's own, its server on loopback ports, the system's Chromium kept off
// every network but loopback, the screenshots, and the library's request
// bytes sent over a raw socket. run_browser_tests.sh sets the variables
// read here.
import { execFile, spawn } from 'node:child_process';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

const kChromium = '/usr/bin/chromium';
const kPatienceMs = 10_000;  // for a server or browser to start, answer or end

// Each test's options: one that hangs fails on its own, well before
// CTest's time-out ends the whole run and says nothing of which one.
export const testLimits = { timeout: 120_000 };

function setting(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the tests through run_browser_tests.sh`);
  return value;
}

// puppeteer-core is installed in the build tree, not beside this file, and
// an import looks only beside the file.
let puppeteer;
function loadPuppeteer() {
  puppeteer ??= createRequire(path.join(setting('VELMORA_BROWSER_PACKAGES'), 'package.json'))('puppeteer-core');
  return puppeteer;
}

function withPatience(promise, what) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: nothing within ${kPatienceMs} ms`)), kPatienceMs);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// The network tests talk only to the servers they start, on loopback.
function assertLoopback(host) {
  if (net.isIPv4(host) && host.startsWith('127.')) return;
  throw new Error(`${host} is not a loopback address: the tests reach only their own servers`);
}

// One test's temporary folder and what runs on it; made by openSession,
// it goes with everything it started when the test ends, passed or not.
class Session {
  #cleanups = [];  // undone last first
  #browser;
  #screenshotsAtStart = screenshotsKept;

  constructor(folder) {
    this.folder = folder;
    this.database = path.join(folder, 'publish.db');
    this.#cleanups.push(() => rm(folder, { recursive: true, force: true }));
  }

  // A verb of the program on the test's database: its exit status and what
  // it wrote. A status other than 0 is an answer here, not an error. With
  // input, that text is its standard input, then its end (as a password
  // is given to user add).
  run(words, { input } = {}) {
    return new Promise((resolve, reject) => {
      const child = execFile(setting('VELMORA_PUBLISH_PROGRAM'), [...words, '--db', this.database],
                             { timeout: kPatienceMs }, (error, stdout, stderr) => {
                               if (error && typeof error.code !== 'number')
                                 reject(new Error(`velmora-publish ${words.join(' ')}: ${error.message}`));
                               else resolve({ status: error ? error.code : 0, stdout, stderr });
                             });
      // A verb that ends before reading it all is answered by its status.
      if (input !== undefined) child.stdin.on('error', () => {}).end(input);
    });
  }

  // A verb that must succeed; its standard output.
  async runOk(words, options = {}) {
    const { status, stdout, stderr } = await this.run(words, options);
    if (status !== 0) throw new Error(`velmora-publish ${words.join(' ')} ended with ${status}: ${stderr}`);
    return stdout;
  }

  // serve on a free loopback port, with the options given, once it says so.
  async serve(options = []) {
    const child = spawn(setting('VELMORA_PUBLISH_PROGRAM'),
                        ['serve', '--listen', '127.0.0.1:0', ...options, '--db', this.database],
                        { stdio: ['ignore', 'pipe', 'pipe'] });
    const server = new Server(child);
    this.#cleanups.push(() => server.stop());
    await server.listening('serving');
    return server;
  }

  // The system's Chromium, headless on a fresh profile; one a test.
  browser() {
    this.#browser ??= this.#launchBrowser();
    return this.#browser;
  }

  async #launchBrowser() {
    const folder = await mkdtemp(path.join(os.tmpdir(), 'velmora-chromium-'));
    this.#cleanups.push(() => rm(folder, { recursive: true, force: true }));
    const browser = await launchChromium(folder);
    this.#cleanups.push(() => closeChromium(browser));
    return browser;
  }

  // Every cleanup runs, whatever the others do; the first failure is said.
  async close() {
    const failures = [];
    while (this.#cleanups.length > 0) {
      try {
        await this.#cleanups.pop()();
      } catch (failure) {
        failures.push(failure);
      }
    }
    if (screenshotsKept === this.#screenshotsAtStart)
      failures.push(new Error('the test kept no screenshot: every browser test keeps one'));
    if (failures.length > 0) throw failures[0];
  }
}

// A session for the test t, closed after it.
export async function openSession(t) {
  const session = new Session(await mkdtemp(path.join(os.tmpdir(), 'velmora-browser-')));
  t.after(() => session.close());
  return session;
}

// A running serve. Every line it says on its standard output is kept in
// lines; one of the form "WORD on ADDR:PORT" names an address by WORD:
// "serving" for the feeds and reports, "console" for the console.
class Server {
  lines = [];
  #child;
  #errors = '';
  #waiting = new Set();  // the listening() calls not answered yet
  #ended;
  #running = true;

  constructor(child) {
    this.#child = child;
    child.stderr.setEncoding('utf8').on('data', text => { this.#errors += text; });
    readline.createInterface({ input: child.stdout }).on('line', line => {
      this.lines.push(line);
      for (const waiter of this.#waiting) waiter();
    });
    this.#ended = new Promise(resolve => {
      child.on('close', (code, signal) => resolve(code ?? signal));  // its output all read
      child.on('error', error => resolve(error.message));
    });
    this.#ended.then(() => {
      this.#running = false;
      for (const waiter of this.#waiting) waiter();
    });
  }

  // The address WORD names, from the lines said so far; undefined if none.
  address(word) {
    for (const line of this.lines) {
      const said = /^(\S+) on (\d+\.\d+\.\d+\.\d+):(\d+)$/.exec(line);
      if (said && said[1] === word) {
        const host = said[2], port = Number(said[3]);
        return { host, port, origin: `http://${host}:${port}` };
      }
    }
    return undefined;
  }

  // The feeds' address: http://127.0.0.1:PORT.
  get origin() {
    return this.address('serving').origin;
  }

  // The address WORD names once the server says it; an error if it ends
  // or keeps silent instead.
  listening(word) {
    let waiter;
    const said = new Promise((resolve, reject) => {
      waiter = () => {
        const address = this.address(word);
        if (address) resolve(address);
        else if (!this.#running)
          reject(new Error(`serve ended without saying "${word} on": ${this.#errors}`));
      };
      this.#waiting.add(waiter);
      waiter();
    });
    return withPatience(said, `serve saying "${word} on"`).finally(() => this.#waiting.delete(waiter));
  }

  // Its exit status (or the signal that ended it) after a SIGTERM; killed,
  // and an error, if it does not end within the patience.
  async stop() {
    if (this.#running) this.#child.kill('SIGTERM');
    try {
      return await withPatience(this.#ended, 'serve ending on SIGTERM');
    } catch (failure) {
      this.#child.kill('SIGKILL');
      await this.#ended;
      throw failure;
    }
  }

  // What it wrote to its standard error.
  get errors() {
    return this.#errors;
  }
}

// Nothing leaves the machine: names resolve to nothing but the loopback
// address, no proxy is asked, and none of the browser's own traffic (updates,
// first-run tasks, background fetches) is started. Its home is inside the
// folder, so that it writes nothing elsewhere.
async function launchChromium(folder) {
  const home = path.join(folder, 'home');
  await mkdir(home);
  const args = [
    '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
    '--no-proxy-server',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-domain-reliability',
    '--disable-sync',
    '--no-first-run',
    '--no-default-browser-check',
  ];
  // The sandbox refuses to start as root; as anyone else it stays on.
  if (process.getuid() === 0) args.push('--no-sandbox');
  return loadPuppeteer().launch({
    executablePath: kChromium,
    headless: true,
    pipe: true,  // no debugging port another program could connect to
    userDataDir: path.join(folder, 'profile'),
    args,
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'),
           XDG_CACHE_HOME: path.join(home, '.cache') },
    timeout: kPatienceMs,
  });
}

// Closed, or killed if it does not close in time.
async function closeChromium(browser) {
  try {
    await withPatience(browser.close(), 'Chromium closing');
  } catch (failure) {
    browser.process()?.kill('SIGKILL');
    throw failure;
  }
}

// The page as NAME.png in the screenshot folder. A name is kept once a
// run: a second screenshot of that name is an error, not a lost picture.
let screenshotsKept = 0;
export async function screenshot(page, name) {
  if (!/^[A-Za-z0-9_-]+$/.test(name)) throw new Error(`"${name}" is not a screenshot name: letters, digits, - and _`);
  const file = path.join(setting('VELMORA_BROWSER_SCREENSHOTS'), `${name}.png`);
  await writeFile(file, await page.screenshot({ fullPage: true }), { flag: 'wx' });
  screenshotsKept += 1;
  return file;
}

// The library's request for target; its Host line ends in a bare LF.
export function libraryRequest(target) {
  return `GET ${target} HTTP/1.0\r\nReferer: zorvu\r\nHost: 127.0.0.1\n\r\n`;
}

// Everything the server at address ({host, port}, as Server.address gives)
// sends to request until it closes the connection, as bytes. A string
// request goes one byte a character, as the library sends its bytes; the
// connection is not half-closed, as the library does not.
export async function rawRequest({ host, port }, request) {
  assertLoopback(host);
  if (typeof request === 'string' && /[^\x00-\xff]/.test(request))
    throw new Error('a raw request is bytes: characters up to \\xff only');
  const bytes = typeof request === 'string' ? Buffer.from(request, 'latin1') : request;
  return new Promise((resolve, reject) => {
    const chunks = [];
    const socket = net.connect({ host, port }, () => socket.write(bytes));
    socket.setTimeout(kPatienceMs, () => socket.destroy(new Error(`no end of the answer from ${host}:${port}`)));
    socket.on('data', chunk => chunks.push(chunk));
    socket.on('error', reject);
    socket.on('close', hadError => { if (!hadError) resolve(Buffer.concat(chunks)); });
  });
}

// The rows of the first table after the heading (an h2 of the page's main)
// whose text is heading, each keyed by its column headings; undefined when
// there is none.
export function tableAfter(page, heading) {
  return page.evaluate(heading => {
    let table = [...document.querySelectorAll('main h2')].find(h2 => h2.innerText.trim() === heading);
    while (table && table.tagName !== 'TABLE') table = table.nextElementSibling;
    if (!table) return undefined;
    const headings = [...table.querySelectorAll('thead th')].map(th => th.innerText.trim());
    return [...table.querySelectorAll('tbody tr')].map(row =>
      Object.fromEntries([...row.cells].map((cell, i) => [headings[i], cell.innerText.trim()])));
  }, heading);
}
