// A campaign as a host developer runs it in the console, by keyboard and
// clicks: an application added, a hint whose end date the library would
// misread previewed, saved and refused at Publish, then fixed, the feed's
// options set and the draft published; the library's own reports of it
// counted on the statistics page and in its CSV. The screenshots named
// guide-N-... are the publisher's guide's.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import test from 'node:test';
import { setTimeout as delay } from 'node:timers/promises';

import { libraryRequest, openSession, rawRequest, screenshot, tableAfter, testLimits } from './harness.mjs';

const kUser = 'editor';
const kSessionCookie = 'velmora_session';
const kDesktop = { width: 1280, height: 800 };
const kPhone = { width: 390, height: 844, isMobile: true, hasTouch: true };
const kPatienceMs = 10_000;  // for serve to take a publication into its feed

const kApp = 'Garden Planner';  // a space: every link and redirect encodes it
const kHint = {
  id: 'spring-sale',
  line1: 'Spring sale: 30% off seeds',
  line2: 'Until the end of June',
  url: 'http://shop.example/spring',
  start: 'now',
  end: '13/45/2030',  // no month 13: the library reads the date as invalid
};
const kFixedEnd = '6/30/2099';
const kOptions = { url: '127.0.0.1/feed', cgi: '127.0.0.1/report' };
const kDownloads = 4, kClicks = 3;

function text(page, selector) {
  return page.$eval(selector, element => element.innerText.trim());
}

// Clicks the element and waits for the page it opens; that page's answer.
async function submit(page, selector) {
  const [response] = await Promise.all([page.waitForNavigation(), page.click(selector)]);
  return response;
}

// The button whose text is label, as a person finds it.
function button(label) {
  return `button::-p-text(${label})`;
}

// Each field emptied, then typed into, as a person corrects a form.
async function fill(page, fields) {
  for (const [selector, value] of Object.entries(fields)) {
    await page.$eval(selector, input => { input.value = ''; });
    await page.type(selector, value);
  }
}

function hintFields(hint) {
  return Object.fromEntries(Object.entries(hint).map(([field, value]) => [`#hint-${field}`, value]));
}

async function hintRow(page, heading, id) {
  const rows = await tableAfter(page, heading);
  const row = rows?.find(candidate => candidate.Id === id);
  assert.ok(row, `no hint ${id} under "${heading}": ${JSON.stringify(rows)}`);
  return row;
}

function listItems(page, selector) {
  return page.$$eval(`${selector} li`, items => items.map(item => item.innerText.trim()));
}

// The public feed as the library gets it: its status line and body.
async function libraryFeed(server) {
  const answer = (await rawRequest(server.address('serving'),
                                   libraryRequest(`/feed?app=${encodeURIComponent(kApp)}`))).toString('latin1');
  return { answer, lines: answer.slice(answer.indexOf('\r\n\r\n') + 4).split(/\r?\n/) };
}

// The feed once it has every line of wanted: serve takes a publication
// into its feed on its next poll of the database.
async function feedHolding(server, wanted) {
  const deadline = Date.now() + kPatienceMs;
  for (;;) {
    const { answer, lines } = await libraryFeed(server);
    if (answer.startsWith('HTTP/1.0 200 OK\r\n') && wanted.every(line => lines.includes(line))) return lines;
    if (Date.now() > deadline) throw new Error(`the feed has not all of ${JSON.stringify(wanted)} yet: ${answer}`);
    await delay(50);
  }
}

async function report(server, id, action) {
  const target = `/report?id=${encodeURIComponent(id)}&app=${encodeURIComponent(kApp)}&action=${action}`;
  const answer = (await rawRequest(server.address('serving'), libraryRequest(target))).toString('latin1');
  assert.ok(answer.startsWith('HTTP/1.0 200 OK\r\n'), `${action} of ${id}: ${answer}`);
}

function utcDay(milliseconds) {
  return new Date(milliseconds).toISOString().slice(0, 10);
}

// The rows of the statistics table id, its day (a th) and numbers keyed by
// the column headings; the "All days" line apart.
function numbersTable(page, id) {
  return page.$eval(`#${id}`, table => {
    const headings = [...table.querySelectorAll('thead th')].map(th => th.innerText.trim());
    const rowOf = row => Object.fromEntries([...row.children].map((cell, i) => [headings[i], cell.innerText.trim()]));
    return { days: [...table.querySelectorAll('tbody tr')].map(rowOf), all: rowOf(table.querySelector('tfoot tr')) };
  });
}

// The days of a table with a count above 0 in column, all between first
// and last (a report sent at midnight counts on either day), summed.
function countedDays(table, column, first, last) {
  const counted = table.days.filter(day => day[column] !== '0');
  for (const day of counted)
    assert.ok(day['Day (UTC)'] >= first && day['Day (UTC)'] <= last,
              `${column} counted on ${day['Day (UTC)']}, not between ${first} and ${last}`);
  return counted.reduce((sum, day) => sum + Number(day[column]), 0);
}

// What the console answers target, asked by another program with only the
// session cookie; the body, once the answer says 200.
async function consoleBody(consoleAt, target, cookie) {
  const request = `GET ${target} HTTP/1.1\r\nHost: ${consoleAt.host}:${consoleAt.port}\r\n` +
                  `Cookie: ${kSessionCookie}=${cookie}\r\nConnection: close\r\n\r\n`;
  const answer = (await rawRequest(consoleAt, request)).toString('utf8');
  assert.match(answer, /^HTTP\/1\.\d 200 /, answer);
  const head = answer.slice(0, answer.indexOf('\r\n\r\n'));
  assert.match(head, /\r\nContent-Type: text\/csv; charset=utf-8\r\n/i, head);
  assert.doesNotMatch(head, /\r\nTransfer-Encoding:/i, head);
  return answer.slice(head.length + 4);
}

test('a campaign from signing in to its statistics, as the guide shows it', testLimits, async t => {
  const session = await openSession(t);
  const password = randomBytes(18).toString('base64url');
  await session.runOk(['user', 'add', kUser], { input: `${password}\n` });
  const server = await session.serve(['--console', '127.0.0.1:0']);
  const consoleAt = await server.listening('console');
  const page = await (await session.browser()).newPage();
  await page.setViewport(kDesktop);

  // Signing in by keyboard: the name has the focus, Tab reaches the password.
  await page.goto(`${consoleAt.origin}/login`, { waitUntil: 'networkidle0' });
  const focused = () => page.evaluate(() => document.activeElement.id);
  assert.equal(await focused(), 'name', 'the login page does not open on the name');
  await page.keyboard.type(kUser);
  await page.keyboard.press('Tab');
  assert.equal(await focused(), 'password', 'Tab does not reach the password');
  await page.keyboard.type(password);
  await screenshot(page, 'guide-1-login');
  const [signedIn] = await Promise.all([page.waitForNavigation(), page.keyboard.press('Enter')]);
  assert.equal(signedIn.status(), 200);
  assert.equal(await text(page, 'h1'), 'Applications');

  await page.type('#app-name', kApp);
  await screenshot(page, 'guide-2-applications');
  assert.equal((await submit(page, button('Add'))).status(), 200);
  assert.equal(new URL(page.url()).searchParams.get('name'), kApp);
  assert.equal(await text(page, 'h1'), kApp);
  const applicationPage = page.url();

  // The hint with its invalid end date: Preview says so before anything is saved.
  await fill(page, hintFields(kHint));
  assert.equal((await submit(page, button('Preview'))).status(), 200);
  assert.deepEqual(await page.$$eval('#hint-preview p', lines => lines.map(line => line.innerText)),
                   [kHint.line1, kHint.line2]);
  assert.equal(await text(page, '#click-opens'), `A click opens ${kHint.url}.`);
  const problems = await listItems(page, '#feed-problems');
  assert.ok(problems.some(problem => problem.startsWith(`end "${kHint.end}" is not a date the library reads`)),
            JSON.stringify(problems));
  await screenshot(page, 'guide-3-preview');

  // A draft may hold it; Publish may not.
  assert.equal((await submit(page, button('Save to the draft'))).status(), 200);
  assert.equal(page.url().split('#')[0], applicationPage);
  const saved = await hintRow(page, 'Draft', kHint.id);
  assert.equal(saved.End, kHint.end);
  assert.match(saved.State, /^invalid date\nthe library reads the end date as invalid/);
  const verdict = await listItems(page, '#draft-verdict');
  assert.ok(verdict.some(line => line.startsWith(`the library would misread this draft: hint "${kHint.id}"`)),
            JSON.stringify(verdict));
  assert.equal((await submit(page, button('Publish'))).status(), 400);
  assert.equal(await text(page, 'h1'), 'Not published');
  assert.match(await text(page, '[role="alert"]'), /^the library would misread this draft: /);
  await submit(page, 'a::-p-text(Back to the draft)');
  assert.equal(await text(page, 'h1'), kApp);
  assert.equal(new URL(page.url()).hash, '#draft');
  await screenshot(page, 'guide-4-draft-refused');
  assert.ok(!(await session.runOk(['feed', 'show', kApp])).includes(`id:${kHint.id}`), 'the refused draft is served');
  assert.ok(!(await libraryFeed(server)).lines.includes(`id:${kHint.id}`), 'the refused draft is in the feed');

  // Fixed through Edit: the form holds the hint as the draft has it, and
  // only the end date is typed again.
  await submit(page, `a[href$="edit=${kHint.id}#change"]`);
  assert.equal(await text(page, '#change'), `Change hint ${kHint.id}`);
  assert.deepEqual(await page.$$eval('form.hint-form input:not([type="hidden"])',
                                     inputs => Object.fromEntries(inputs.map(input => [input.name, input.value]))),
                   kHint);
  await fill(page, { '#hint-end': kFixedEnd });
  await submit(page, button('Save to the draft'));
  const fixed = await hintRow(page, 'Draft', kHint.id);
  assert.equal(fixed.End.split('\n')[0], kFixedEnd);
  assert.equal(fixed.State, 'live\nonce published, hosts may hold it until 2099-06-30 12:00 UTC');
  assert.equal((await tableAfter(page, 'Draft')).length, 1);

  await fill(page, { '#option-url': kOptions.url, '#option-cgi': kOptions.cgi });
  await submit(page, button('Save the options to the draft'));
  assert.equal(await page.$eval('#option-url', input => input.value), kOptions.url);
  assert.equal(await page.$eval('#option-cgi', input => input.value), kOptions.cgi);
  assert.deepEqual(await listItems(page, '#draft-differences'), [
    `option cgi: (default) -> "${kOptions.cgi}"`,
    `option url: (default) -> "${kOptions.url}"`,
    `hint ${kHint.id}: added ("${kHint.line1}", ${kHint.url}, now to ${kFixedEnd})`,
  ]);

  // Published, despite the feed check's warnings only when it has some.
  const judged = await listItems(page, '#draft-verdict');
  const warnings = judged.filter(line => line.startsWith('Warning, line '));
  if (warnings.length === 0)
    assert.deepEqual(judged, ['The library reads it as meant, and the feed check has no warning.']);
  else assert.deepEqual(judged, warnings, 'the draft is still misread');
  assert.equal(Boolean(await page.$('#force')), warnings.length > 0, 'Publish despite the warnings is offered amiss');

  if (warnings.length > 0) {
    await page.focus('#force');
    await page.keyboard.press('Space');
    assert.equal(await page.$eval('#force', box => box.checked), true);
  }
  assert.equal((await submit(page, button('Publish'))).status(), 200);
  assert.equal(await page.$('#draft-verdict'), null, 'the draft is kept after publishing');
  const served = await hintRow(page, 'Served now', kHint.id);
  assert.equal(served.Lines, `${kHint.line1}\n${kHint.line2}`);
  assert.equal(served.State, 'live\nhosts may hold it until 2099-06-30 12:00 UTC');
  assert.ok(await page.$(button('Restore version 1 into the draft')), 'no version 1 to restore');
  await screenshot(page, 'guide-5-schedule');

  const feed = await feedHolding(server, [`id:${kHint.id}`, `line1:${kHint.line1}`]);
  for (const [key, value] of Object.entries(kOptions))
    assert.ok(feed.includes(`${key}:${value}`), `the feed has no ${key}:${value}: ${JSON.stringify(feed)}`);

  // The library's reports: a download reports id 0, a click its hint's id.
  const firstDay = utcDay(Date.now());
  for (let i = 0; i < kDownloads; i++) await report(server, '0', 'primary');
  for (let i = 0; i < kClicks; i++) await report(server, kHint.id, 'hint');

  await submit(page, 'a::-p-text(Statistics)');
  await page.select('#stats-days', '7');
  await submit(page, button('Show'));
  const lastDay = utcDay(Date.now());
  assert.equal(new URL(page.url()).searchParams.get('days'), '7');
  assert.equal(await text(page, '#downloads-total'), String(kDownloads));
  assert.equal(await text(page, '#clicks-total'), String(kClicks));
  const downloads = await numbersTable(page, 'downloads-table');
  assert.equal(downloads.days.length, 7);
  assert.equal(countedDays(downloads, 'Primary', firstDay, lastDay), kDownloads);
  assert.equal(countedDays(downloads, 'Downloads', firstDay, lastDay), kDownloads);
  assert.deepEqual(downloads.all, { 'Day (UTC)': 'All days', Primary: String(kDownloads), Backup: '0',
                                    Downloads: String(kDownloads) });
  const clicks = await numbersTable(page, 'clicks-table');
  assert.equal(countedDays(clicks, kHint.id, firstDay, lastDay), kClicks);
  assert.deepEqual(clicks.all, { 'Day (UTC)': 'All days', [kHint.id]: String(kClicks), Clicks: String(kClicks) });
  for (const chart of ['#downloads-chart', '#clicks-chart']) {
    const drawn = await page.$eval(chart, svg => ({ lines: svg.querySelectorAll('polyline').length,
                                                    width: svg.getBoundingClientRect().width }));
    assert.ok(drawn.lines > 0 && drawn.width > 0, `${chart} is not drawn: ${JSON.stringify(drawn)}`);
  }
  await screenshot(page, 'guide-6-statistics');

  // The CSV link answers the same numbers to the session's cookie.
  const csvLink = await page.$eval('section[aria-labelledby="downloads"] a[href^="/stats.csv"]', link => link.getAttribute('href'));
  const cookie = (await page.cookies()).find(candidate => candidate.name === kSessionCookie).value;
  const [header, ...rows] = (await consoleBody(consoleAt, csvLink, cookie)).trimEnd().split('\n');
  assert.equal(header, 'day,action,id,count');
  const csvTotals = {};
  for (const row of rows) {
    const [day, action, id, count] = row.split(',');
    assert.ok(day >= firstDay && day <= lastDay, row);
    csvTotals[`${action} ${id}`] = (csvTotals[`${action} ${id}`] ?? 0) + Number(count);
  }
  assert.deepEqual(csvTotals, { 'primary 0': kDownloads, [`hint ${kHint.id}`]: kClicks });

  await page.setViewport(kPhone);
  await page.reload();
  const width = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(width <= kPhone.width, `the statistics page is ${width} px wide on a ${kPhone.width} px screen`);
  await screenshot(page, 'guide-7-statistics-phone');

  // Clicks of ids the feed never served, a host's own default hint and
  // reports anyone may make up: counted, drawn as one line beside the
  // feed's hint and listed apart; in the CSV a formula is text.
  const kFormula = '=HYPERLINK("http://evil.example")', kLongId = 'made-up-'.repeat(30);
  const unserved = [kFormula, kLongId, 'welcome'];
  for (const id of unserved) await report(server, id, 'hint');
  await page.setViewport(kDesktop);
  await page.reload();
  const apartLine = 'Not from the feed (3 ids)';
  assert.equal(await text(page, '#clicks-total'), String(kClicks + unserved.length));
  assert.deepEqual(await page.$$eval('#clicks-chart .legend title', titles => titles.map(title => title.textContent)),
                   [kHint.id, apartLine]);
  const withApart = await numbersTable(page, 'clicks-table');
  assert.deepEqual(withApart.all, { 'Day (UTC)': 'All days', [kHint.id]: String(kClicks),
                                    [apartLine]: String(unserved.length),
                                    Clicks: String(kClicks + unserved.length) });
  const apart = await numbersTable(page, 'not-from-feed-table');
  assert.deepEqual(apart.days, unserved.map(id => ({ Id: id, Clicks: '1' })));
  assert.deepEqual(apart.all, { Id: 'All of them', Clicks: String(unserved.length) });
  await screenshot(page, 'console-statistics-not-from-feed');
  const csv = await consoleBody(consoleAt, csvLink, cookie);
  assert.match(csv, /\n\d{4}-\d\d-\d\d,hint,"'=HYPERLINK\(""http:\/\/evil\.example""\)",1\n/, csv);
  // On a phone a long id wraps: its count stays in view, not scrolled away.
  await page.setViewport(kPhone);
  await page.reload();
  const apartTable = await page.$eval('#not-from-feed-table', table => ({ scrolled: table.scrollWidth,
                                                                          shown: table.clientWidth }));
  assert.ok(apartTable.scrolled <= apartTable.shown, `the ids' table scrolls: ${JSON.stringify(apartTable)}`);
});
