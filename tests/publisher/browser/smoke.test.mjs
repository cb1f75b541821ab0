// The harness end to end: a hint added with the program is in the feed the
// browser shows, and the library's own request bytes get that feed too.
import assert from 'node:assert/strict';
import test from 'node:test';

import { libraryRequest, openSession, rawRequest, screenshot, testLimits } from './harness.mjs';

test('the browser and the library both get the feed with its hint', testLimits, async t => {
  const session = await openSession(t);
  const app = 'Smoke Tool';  // a space: the browser's request is encoded
  await session.runOk(['app', 'add', app]);
  await session.runOk(['hint', 'add', app, '--id', 'smoke-hint', '--line1', 'Smoke sale today',
                       '--url', 'http://shop.example/smoke']);
  const feed = await session.runOk(['feed', 'show', app]);
  const server = await session.serve();

  const page = await (await session.browser()).newPage();
  const response = await page.goto(`${server.origin}/feed?app=${encodeURIComponent(app)}`);
  assert.equal(response.status(), 200);
  assert.equal(await response.text(), feed);
  assert.equal(await page.evaluate(() => document.contentType), 'text/plain');
  const shown = (await page.evaluate(() => document.body.innerText)).split('\n');
  for (const line of ['id:smoke-hint', 'line1:Smoke sale today'])
    assert.ok(shown.includes(line), `"${line}" is not a line of the page: ${JSON.stringify(shown)}`);
  await screenshot(page, 'smoke-feed');

  const answer = (await rawRequest(server.address('serving'), libraryRequest('/feed?app=Smoke%20Tool')))
                     .toString('latin1');
  assert.ok(answer.startsWith('HTTP/1.0 200 OK\r\n'), answer);
  assert.ok(answer.endsWith(`\r\n\r\n${feed}`), answer);
  assert.equal(await server.stop(), 0);
});
