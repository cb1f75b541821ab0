// The console as a person uses it in a browser: signing in by keyboard, the
// pages of a signed-in user, what it refuses without a session or without
// the form's token, signing out, a hint changed from its values and ended
// now, the audit list's pages, and its pages on a phone's screen. The
// screenshots named console-applications, console-schedule and
// console-phone are the guide's.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import test from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';

import { libraryRequest, openSession, rawRequest, screenshot, tableAfter, testLimits } from './harness.mjs';

const kUser = 'editor';
const kSessionCookie = 'velmora_session';
const kDesktop = { width: 1280, height: 800 };
const kPhone = { width: 390, height: 844, isMobile: true, hasTouch: true };
const kPatienceMs = 10_000;  // for serve to take a change of the database into its feeds

// A test's console: a user with a password of this run, the applications
// and hints the verbs give, serve with its console, and a page at desktop
// size. Nothing is signed in yet.
async function openConsole(t, verbs = []) {
  const session = await openSession(t);
  const password = randomBytes(18).toString('base64url');
  await session.runOk(['user', 'add', kUser], { input: `${password}\n` });
  for (const words of verbs) await session.runOk(words);
  const server = await session.serve(['--console', '127.0.0.1:0']);
  const consoleAt = await server.listening('console');
  const page = await (await session.browser()).newPage();
  await page.setViewport(kDesktop);
  return { session, server, consoleAt, page, password };
}

// The login page once the browser has made every request of its own for
// it (its style sheet, its icon), as it has by the time a person types.
function openLogin({ consoleAt, page }) {
  return page.goto(`${consoleAt.origin}/login`, { waitUntil: 'networkidle0' });
}

// What the page says is wrong, if anything.
async function problemSaid(page) {
  return (await page.$eval('.problem', element => element.innerText).catch(() => '')).trim();
}

// Through the login form; the answer the browser lands on.
async function signIn(opened) {
  const { page, password } = opened;
  await openLogin(opened);
  await page.type('#name', kUser);
  await page.type('#password', password);
  const [response] = await Promise.all([page.waitForNavigation(), page.click('form[action="/login"] button')]);
  assert.equal(response.status(), 200, `signing in does not open the applications page: "${await problemSaid(page)}"`);
  return response;
}

// Clicks selector and waits for the page it opens; that page's answer.
async function submit(page, selector) {
  const [response] = await Promise.all([page.waitForNavigation(), page.click(selector)]);
  return response;
}

function text(page, selector) {
  return page.$eval(selector, element => element.innerText.trim());
}

// The rows of the page's tables, each keyed by its own table's column headings.
function tableRows(page) {
  return page.$$eval('main table tbody tr', rows => rows.map(row => {
    const headings = [...row.closest('table').querySelectorAll('thead th')].map(heading => heading.innerText.trim());
    return Object.fromEntries([...row.cells].map((cell, i) => [headings[i], cell.innerText.trim()]));
  }));
}

async function rowOf(page, column, value) {
  const rows = await tableRows(page);
  const row = rows.find(candidate => candidate[column] === value);
  assert.ok(row, `no row with ${column} "${value}": ${JSON.stringify(rows)}`);
  return row;
}

async function assertOnLogin(page, what) {
  assert.equal(new URL(page.url()).pathname, '/login', `${what} does not land on the login page`);
  assert.equal(await text(page, 'h1'), 'Sign in', what);
}

async function sessionCookie(page) {
  return (await page.cookies()).find(cookie => cookie.name === kSessionCookie);
}

function applicationsListed(session) {
  return session.runOk(['app', 'list']).then(listed => listed.split('\n').map(line => line.split('\t')[0]));
}

// The feed of app as the library gets it, once it has the line: serve
// takes a change of the database into its feeds on its next poll.
async function feedHolding(server, app, line) {
  const request = libraryRequest(`/feed?app=${encodeURIComponent(app)}`);
  const deadline = Date.now() + kPatienceMs;
  for (;;) {
    const answer = (await rawRequest(server.address('serving'), request)).toString('latin1');
    const body = answer.slice(answer.indexOf('\r\n\r\n') + 4);
    if (answer.startsWith('HTTP/1.0 200 OK\r\n') && body.split(/\r?\n/).includes(line)) return answer;
    if (Date.now() > deadline) throw new Error(`the feed of ${app} has no line "${line}" yet: ${answer}`);
    await delay(50);
  }
}

// A request to the console with only the session cookie given, as another
// program than the browser would send it; the answer's text.
async function consoleRequest(consoleAt, target, cookieValue) {
  const request = `GET ${target} HTTP/1.1\r\nHost: ${consoleAt.host}:${consoleAt.port}\r\n` +
                  `Cookie: ${kSessionCookie}=${cookieValue}\r\nConnection: close\r\n\r\n`;
  return (await rawRequest(consoleAt, request)).toString('latin1');
}

test('signing in with the keyboard alone, the password wrong then right', testLimits, async t => {
  const opened = await openConsole(t);
  const { page, password } = opened;
  await openLogin(opened);

  const typeAndSend = async typed => {
    await page.focus('#name');
    await page.keyboard.type(kUser);
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'password', 'Tab does not reach the password');
    await page.keyboard.type(typed);
    const [response] = await Promise.all([page.waitForNavigation(), page.keyboard.press('Enter')]);
    return response;
  };

  const refused = await typeAndSend(`${password}x`);
  assert.equal(await problemSaid(page), 'The name or the password is wrong.');
  assert.equal(refused.status(), 401);
  assert.equal(await sessionCookie(page), undefined, 'a wrong password set a session cookie');
  await screenshot(page, 'console-login-refused');

  const accepted = await typeAndSend(password);
  assert.equal(accepted.status(), 200, `the right password: "${await problemSaid(page)}"`);
  assert.equal(new URL(page.url()).pathname, '/');
  assert.equal(await text(page, 'h1'), 'Applications');
  const cookie = await sessionCookie(page);
  assert.ok(cookie, 'no session cookie after signing in');
  assert.equal(cookie.httpOnly, true, 'the session cookie is not HttpOnly');
  assert.equal(cookie.sameSite, 'Strict', 'the session cookie is not SameSite=Strict');
  assert.ok(!(await page.evaluate(() => document.cookie)).includes(kSessionCookie),
            'the page\'s scripts can read the session cookie');
  await screenshot(page, 'console-signed-in');
});

test('an application added through the form, its hint shown as text and served', testLimits, async t => {
  const opened = await openConsole(t);
  const { session, server, consoleAt, page } = opened;
  await signIn(opened);
  const app = 'Console Tool';  // a space: the link and the redirect encode it
  await page.type('#app-name', app);
  const added = await submit(page, 'form[action="/apps"] button');
  assert.equal(added.status(), 200);
  const opens = new URL(page.url());
  assert.equal(opens.pathname, '/app');
  assert.equal(opens.searchParams.get('name'), app);
  assert.equal(await text(page, 'h1'), app);

  // Markup in a hint's text is the host's to show as it is, never the console's page.
  const line1 = '<script>window.pwned=1</script><b>bold</b>';
  await session.runOk(['hint', 'add', app, '--id', 'markup-hint', '--line1', line1,
                       '--url', 'http://shop.example/offer']);
  await page.reload();
  const row = await rowOf(page, 'Id', 'markup-hint');
  assert.equal(row.Lines.split('\n')[0], line1);
  assert.equal(row.State, 'live\nhosts may hold it for ever (it never ends)');
  assert.equal(await page.evaluate(() => window.pwned), undefined);
  assert.equal(await page.$('main table b, main table script'), null, 'the hint\'s markup became elements');
  await screenshot(page, 'console-schedule-markup-as-text');

  const feed = await feedHolding(server, app, `line1:${line1}`);
  assert.ok(feed.includes('\nid:markup-hint'), feed);
});

test('the library\'s reports raise the applications page\'s counts', testLimits, async t => {
  const app = 'Counted Tool';
  const opened = await openConsole(t, [
    ['app', 'add', app],
    ['hint', 'add', app, '--id', 'counted-hint', '--line1', 'Counted sale', '--url', 'http://shop.example/counted'],
  ]);
  const { server, page } = opened;
  await signIn(opened);
  const before = await rowOf(page, 'Application', app);
  assert.deepEqual([before.Downloads, before.Clicks, before['Live hints']], ['0', '0', '1']);

  const reports = [...Array(3).fill('primary'), ...Array(2).fill('hint')];
  for (const action of reports) {
    const id = action === 'hint' ? 'counted-hint' : '0';  // a download reports 0
    const target = `/report?id=${id}&app=${encodeURIComponent(app)}&action=${action}`;
    const answer = (await rawRequest(server.address('serving'), libraryRequest(target))).toString('latin1');
    assert.ok(answer.startsWith('HTTP/1.0 200 OK\r\n'), `${action}: ${answer}`);
  }
  await page.reload();
  const after = await rowOf(page, 'Application', app);
  assert.deepEqual([after.Downloads, after.Clicks], ['3', '2']);
  await screenshot(page, 'console-applications-counted');
});

test('without a session the pages ask to sign in, and a form without its token is refused', testLimits, async t => {
  const opened = await openConsole(t, [['app', 'add', 'Kept Tool']]);
  const { session, consoleAt, page } = opened;
  for (const target of ['/', '/audit', '/app?name=Kept%20Tool']) {
    await page.goto(`${consoleAt.origin}${target}`);
    await assertOnLogin(page, `${target} without a session`);
  }
  await screenshot(page, 'console-login');

  await signIn(opened);
  // The token taken away, or one character of it changed.
  const tampers = [
    { how: 'removed', app: 'Tokenless Tool' },
    { how: 'replaced', app: 'Forged Tool' },
  ];
  for (const { how, app } of tampers) {
    await page.goto(`${consoleAt.origin}/`);
    await page.evaluate(how => {
      const token = document.querySelector('form[action="/apps"] input[name="csrf"]');
      if (how === 'removed') token.remove();
      else token.value = (token.value[0] === 'A' ? 'B' : 'A') + token.value.slice(1);
    }, how);
    await page.type('#app-name', app);
    const answer = await submit(page, 'form[action="/apps"] button');
    assert.equal(answer.status(), 403, `the token ${how}`);
    assert.equal(await text(page, 'h1'), 'Refused');
    assert.match(await text(page, '[role="alert"]'), /did not come from this console's page/);
    await screenshot(page, `console-form-refused-token-${how}`);
    assert.ok(!(await applicationsListed(session)).includes(app), `the token ${how}, ${app} was added`);
  }
});

test('after signing out the session is gone, in the browser and at the server', testLimits, async t => {
  const opened = await openConsole(t);
  const { consoleAt, page } = opened;
  await signIn(opened);
  const token = (await sessionCookie(page)).value;
  assert.match(await consoleRequest(consoleAt, '/', token), /^HTTP\/1\.\d 200 /);

  const left = await submit(page, 'header button');
  assert.equal(left.status(), 200);
  await assertOnLogin(page, 'signing out');
  assert.equal(await sessionCookie(page), undefined, 'the session cookie is kept after signing out');
  await page.goto(`${consoleAt.origin}/`);
  await assertOnLogin(page, '/ after signing out');
  await screenshot(page, 'console-signed-out');

  // The old cookie, sent again, no longer opens a page.
  const replayed = await consoleRequest(consoleAt, '/', token);
  assert.match(replayed, /^HTTP\/1\.\d 303 /);
  assert.match(replayed, /\r\nLocation: \/login\r\n/i);
});

test('the audit list names who added an application in the console', testLimits, async t => {
  const opened = await openConsole(t);
  const { consoleAt, page } = opened;
  await signIn(opened);
  const app = 'Audited Tool';
  await page.type('#app-name', app);
  await submit(page, 'form[action="/apps"] button');
  await page.goto(`${consoleAt.origin}/audit`);
  assert.equal(await text(page, 'h1'), 'Audit list');
  const row = await rowOf(page, 'Application', app);
  assert.equal(row.What, 'app add');
  assert.equal(row.Who, kUser);
  assert.match(row.After, /windows-1252/);
  await screenshot(page, 'console-audit');
});

test('the applications and schedule pages on a desktop and on a phone', testLimits, async t => {
  const app = 'Garden Planner';
  const url = 'http://shop.example/garden';
  const opened = await openConsole(t, [
    ['app', 'add', app],
    ['app', 'add', 'Recipe Box', '--codepage', 'windows-1251'],
    ['hint', 'add', app, '--id', 'spring-sale', '--line1', 'Spring sale: 30% off seeds',
     '--line2', 'Until the end of April', '--url', url],
    ['hint', 'add', app, '--id', 'summer-club', '--line1', 'Join the summer club', '--url', url,
     '--start', '6/1/2099'],
    ['hint', 'add', app, '--id', 'winter-guide', '--line1', 'The winter guide is out', '--url', url,
     '--start', '1/1/2001', '--end', '2/1/2001', '--force'],
    ['hint', 'add', app, '--id', 'old-banner', '--line1', 'Try the new planner', '--url', url],
    ['hint', 'end', app, '--id', 'old-banner'],
  ]);
  const { server, consoleAt, page } = opened;
  for (const action of ['primary', 'backup', 'hint']) {
    const id = action === 'hint' ? 'spring-sale' : '0';  // a download reports 0
    const target = `/report?id=${id}&app=${encodeURIComponent(app)}&action=${action}`;
    const answer = (await rawRequest(server.address('serving'), libraryRequest(target))).toString('latin1');
    assert.ok(answer.startsWith('HTTP/1.0 200 OK\r\n'), `${action}: ${answer}`);
  }
  await signIn(opened);
  const schedule = `${consoleAt.origin}/app?name=${encodeURIComponent(app)}`;

  const counted = await rowOf(page, 'Application', app);
  assert.deepEqual([counted.Downloads, counted.Clicks], ['2', '1']);
  await screenshot(page, 'console-applications');
  await page.goto(schedule);
  const hints = (await tableRows(page)).filter(row => row.State !== undefined);
  const states = Object.fromEntries(hints.map(row => [row.Id, row.State.split('\n')[0]]));
  assert.deepEqual(states, { 'spring-sale': 'live', 'summer-club': 'scheduled', 'winter-guide': 'ended',
                             'old-banner': 'ending' });
  await screenshot(page, 'console-schedule');

  await page.setViewport(kPhone);
  const pages = [
    { target: `${consoleAt.origin}/`, name: 'console-phone' },
    { target: schedule, name: 'console-phone-schedule' },
  ];
  for (const { target, name } of pages) {
    await page.goto(target);
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= kPhone.width, `${target} is ${width} px wide on a ${kPhone.width} px screen`);
    await screenshot(page, name);
  }
});

test('the hint form previews the hint as it is typed in, from the server\'s own rules', testLimits, async t => {
  const opened = await openConsole(t, [['app', 'add', 'Live Tool']]);
  const { page, consoleAt } = opened;
  await signIn(opened);
  await page.goto(`${consoleAt.origin}/app?name=Live%20Tool`);
  await page.type('#hint-id', 'autumn');
  await page.type('#hint-line1', 'Autumn <sale>');
  await page.type('#hint-url', 'shop.example/autumn');
  await page.waitForFunction(
    () => (document.querySelector('#live-preview #click-opens')?.innerText ?? '').includes('http://shop.example/autumn'),
    { timeout: kPatienceMs });
  assert.equal(await text(page, '#live-preview #hint-preview p'), 'Autumn <sale>');
  // A date the library reads as invalid is said so before anything is saved.
  await page.click('#hint-end', { clickCount: 3 });
  await page.type('#hint-end', '13/45/2030');
  await page.waitForFunction(
    () => (document.querySelector('#live-preview #feed-problems')?.innerText ?? '').includes('end'),
    { timeout: kPatienceMs });
  assert.equal(await page.$('#live-preview script, #live-preview sale'), null);
  await screenshot(page, 'console-live-preview');
  const listed = await opened.session.runOk(['hint', 'list', 'Live Tool', '--draft']);
  assert.ok(!listed.includes('autumn'), 'a preview saved the hint');
});

// The values of the hint form's fields, by name.
function hintFormValues(page) {
  return page.$$eval('form.hint-form input:not([type="hidden"])',
                     inputs => Object.fromEntries(inputs.map(input => [input.name, input.value])));
}

async function hintOf(page, heading, id) {
  const rows = await tableAfter(page, heading);
  const row = rows?.find(candidate => candidate.Id === id);
  assert.ok(row, `no hint ${id} under "${heading}": ${JSON.stringify(rows)}`);
  return row;
}

test('Edit opens a hint\'s form with what it is, and a change of one field keeps the others', testLimits, async t => {
  const app = 'Edit Tool';
  const hint = { id: 'sale', line1: 'Spring sale', line2: 'Half price', url: 'http://shop.example/sale',
                 start: '1/1/2020', end: '6/30/2099' };
  const opened = await openConsole(t, [
    ['app', 'add', app],
    ['hint', 'add', app, ...Object.entries(hint).flatMap(([field, value]) => [`--${field}`, value])],
  ]);
  const { session, consoleAt, page } = opened;
  await signIn(opened);
  await page.goto(`${consoleAt.origin}/app?name=${encodeURIComponent(app)}`);
  assert.deepEqual(await hintFormValues(page), { id: '', line1: '', line2: '', url: '', start: 'now', end: 'never' });

  await submit(page, 'a[href$="edit=sale#change"]');
  assert.equal(await text(page, '#change'), 'Change hint sale');
  assert.deepEqual(await hintFormValues(page), hint);
  assert.equal(await page.$eval('#hint-id', input => input.readOnly), true, 'the id of the hint changed is not fixed');
  const meaning = await page.$eval('#hint-end', input =>
    document.getElementById(input.getAttribute('aria-describedby'))?.innerText);
  assert.equal(meaning, 'a hint is last shown the day before its end date, in each host\'s own time');
  await screenshot(page, 'console-edit-form');

  await page.$eval('#hint-line2', input => { input.value = ''; });
  await page.type('#hint-line2', 'Two for one');
  assert.equal((await submit(page, 'form.hint-form button[formaction]')).status(), 200);
  const saved = await hintOf(page, 'Draft', 'sale');
  assert.equal(saved.Lines, 'Spring sale\nTwo for one');
  assert.equal(saved.Start.split('\n')[0], hint.start);
  assert.equal(saved.End.split('\n')[0], hint.end);
  assert.match(saved.End, /a hint is last shown the day before its end date, in each host's own time$/);
  const listed = await session.runOk(['hint', 'list', app, '--draft']);
  assert.ok(listed.includes(`sale\tserved\t${hint.start}\t${hint.end}\t${hint.line1}\tTwo for one\t${hint.url}\n`),
            listed);
  // The served feed is untouched until Publish, and says so, leading to the draft.
  assert.equal(await text(page, '#not-published a'), 'See the draft');
  await screenshot(page, 'console-edit-saved');
});

test('End now asks first, then ends the served hint as hint end does', testLimits, async t => {
  const app = 'Ending Tool';
  const opened = await openConsole(t, [
    ['app', 'add', app],
    ['hint', 'add', app, '--id', 'old-offer', '--line1', 'The old offer', '--url', 'http://shop.example/old'],
  ]);
  const { session, consoleAt, page } = opened;
  await signIn(opened);
  const schedule = `${consoleAt.origin}/app?name=${encodeURIComponent(app)}`;
  await page.goto(schedule);
  const endNow = 'form[action*="/hint/end"] button';

  await submit(page, endNow);
  assert.equal(await text(page, 'h1'), 'End hint old-offer now?');
  assert.match(await text(page, 'main'), /Ending a hint cannot be undone\./);
  await screenshot(page, 'console-end-now-asked');
  await submit(page, 'a::-p-text(Keep it served)');
  assert.equal((await hintOf(page, 'Served now', 'old-offer')).State,
               'live\nhosts may hold it for ever (it never ends)');
  assert.ok(!(await session.runOk(['hint', 'list', app])).includes('ended'), 'asking ended the hint');

  await submit(page, endNow);
  const ended = await submit(page, 'button::-p-text(End old-offer now)');
  assert.equal(ended.status(), 200);
  assert.equal(new URL(page.url()).hash, '#served');
  assert.match((await hintOf(page, 'Served now', 'old-offer')).State, /^ending\nended /);
  assert.equal(await page.$(endNow), null, 'an ended hint is offered End now again');
  assert.match(await session.runOk(['hint', 'list', app]), /^old-offer\tended, served until /m);
  await screenshot(page, 'console-end-now-ended');

  await page.goto(`${consoleAt.origin}/audit`);
  const audited = await rowOf(page, 'What', 'hint end');
  assert.equal(audited.Who, kUser);
  assert.equal(audited.Application, app);
});

test('the audit list in pages of 50, and of one application', testLimits, async t => {
  const busy = 'Busy Tool', quiet = 'Quiet Tool';
  const settings = ['url=feeds.example/feed', 'cgi=feeds.example/report'];
  const changes = Array.from({ length: 54 }, (_, i) => ['options', 'set', busy, ...settings, `update=${301 + i}`]);
  const opened = await openConsole(t, [
    ['app', 'add', busy],
    ['app', 'add', quiet],
    ...changes,
    ['hint', 'add', quiet, '--id', 'quiet-hint', '--line1', 'Quiet', '--url', 'http://shop.example/quiet'],
  ]);
  const { consoleAt, page } = opened;
  await signIn(opened);
  await page.goto(`${consoleAt.origin}/audit`);
  // user add, two app add, 54 options set and a hint add: 58.
  const whats = async () => (await tableRows(page)).map(row => row.What);
  const first = await whats();
  assert.equal(first.length, 50);
  assert.equal(first[0], 'hint add');
  assert.equal(await page.$('a::-p-text(Newer changes)'), null);

  await submit(page, 'a::-p-text(Older changes)');
  assert.equal(new URL(page.url()).searchParams.get('page'), '2');
  assert.deepEqual((await whats()).slice(-3), ['app add', 'app add', 'user add']);
  assert.equal((await whats()).length, 8);
  assert.equal(await page.$('a::-p-text(Older changes)'), null);
  await screenshot(page, 'console-audit-older');
  await submit(page, 'a::-p-text(Newer changes)');
  assert.deepEqual(await whats(), first);

  await page.select('#audit-application', quiet);
  await submit(page, 'form.filter button');
  assert.equal(new URL(page.url()).searchParams.get('name'), quiet);
  assert.deepEqual(await whats(), ['hint add', 'app add']);
  assert.equal(await page.$('nav.pages a'), null);
  await screenshot(page, 'console-audit-filtered');
});

// M/D/YYYY of the UTC day days from now.
function dateFromNow(days) {
  const day = new Date(Date.now() + days * 86_400_000);
  return `${day.getUTCMonth() + 1}/${day.getUTCDate()}/${day.getUTCFullYear()}`;
}

// Every text of the page's time lines that is shown lies inside its
// drawing and clear of every other; the page is no wider than the screen.
async function assertTimelinesReadable(page, width, where) {
  const pageWidth = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(pageWidth <= width, `${where}: the page is ${pageWidth} px wide on a ${width} px screen`);
  const drawings = await page.$$eval('svg.timeline', svgs => svgs.map(svg => {
    const box = svg.getBoundingClientRect();
    const texts = [...svg.querySelectorAll('text')]
      .filter(text => getComputedStyle(text).display !== 'none')
      .map(text => {
        const { left, right, top, bottom } = text.getBoundingClientRect();
        return { text: text.textContent, left, right, top, bottom };
      });
    return { id: svg.id, box: { left: box.left, right: box.right, top: box.top, bottom: box.bottom }, texts };
  }));
  assert.ok(drawings.length > 0, `${where}: no time line`);
  for (const { id, box, texts } of drawings) {
    for (const text of texts)
      assert.ok(text.left >= box.left - 0.5 && text.right <= box.right + 0.5 && text.top >= box.top - 0.5 &&
                text.bottom <= box.bottom + 0.5, `${where}, ${id}: "${text.text}" is outside the drawing`);
    for (let i = 0; i < texts.length; i++)
      for (let j = i + 1; j < texts.length; j++) {
        const a = texts[i], b = texts[j];
        const apart = a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
        assert.ok(apart, `${where}, ${id}: "${a.text}" and "${b.text}" overlap`);
      }
  }
}

test('the time lines keep far dates in view, with a legend, on a desktop and on a phone', testLimits, async t => {
  const app = 'Far Tool';
  const url = 'http://shop.example/far';
  const opened = await openConsole(t, [
    ['app', 'add', app],
    ['hint', 'add', app, '--id', 'next-century', '--line1', 'The next century', '--url', url, '--start', '6/1/2099'],
    ['hint', 'add', app, '--id', 'long-runner', '--line1', 'A long runner', '--url', url, '--end', '6/30/2099'],
    ['hint', 'add', app, '--id', 'long-ago', '--line1', 'Long ago', '--url', url, '--start', '1/1/2001',
     '--end', '2/1/2001', '--force'],
    ['hint', 'add', app, '--id', 'this-month', '--line1', 'This month', '--url', url, '--start', dateFromNow(10),
     '--end', dateFromNow(40)],
    ['hint', 'add', app, '--id', 'a-very-long-identifier-of-a-hint', '--line1', 'Long id', '--url', url],
    ['hint', 'add', app, '--id', 'taken-off', '--line1', 'Taken off', '--url', url],
    ['hint', 'end', app, '--id', 'taken-off'],
    ['hint', 'add', app, '--id', 'drafted', '--line1', 'In the draft', '--url', url, '--start', dateFromNow(3),
     '--draft'],
  ]);
  const { consoleAt, page } = opened;
  await signIn(opened);
  const schedule = `${consoleAt.origin}/app?name=${encodeURIComponent(app)}`;
  for (const [viewport, name] of [[kDesktop, 'console-timeline'], [kPhone, 'console-phone-timeline']]) {
    await page.setViewport(viewport);
    await page.goto(schedule);
    const notes = await page.$$eval('#served-timeline .edge-note', texts => texts.map(text => text.textContent));
    assert.deepEqual(notes.sort(),
                     ['from 6/1/2099 \u2192', 'to 6/30/2099 \u2192', '\u2190 from 1/1/2001 to 2/1/2001'].sort());
    const legend = await page.$$eval('#served-timeline-legend li', items => items.map(item => item.innerText.trim()));
    assert.ok(legend[0].startsWith('Solid bars: what the feed serves now'), JSON.stringify(legend));
    const said = await page.$$eval('#served-timeline .row-note', texts => texts.map(text => text.textContent));
    assert.ok(said.some(note => /^ended; hosts drop it by \d{4}-\d\d-\d\d \d\d:\d\d UTC$/.test(note)),
              JSON.stringify(said));
    for (const state of ['scheduled', 'live', 'ending', 'ended'])
      assert.ok(legend.some(item => item.startsWith(`${state}: `)),
                `no ${state} in the legend: ${JSON.stringify(legend)}`);
    assert.match(await text(page, '#draft-timeline-legend li'), /^Outlined bars: the draft/);
    await assertTimelinesReadable(page, viewport.width, `${viewport.width} px`);
    await screenshot(page, name);
  }
});
