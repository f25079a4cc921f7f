// The real talvorin-sim over loopback: HTTP API, live feed and signed
// updates. Needs node 20 (fetch; WebSocket behind --experimental-websocket)
// and the minisign tool for key generation and verification.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const SIM = process.env.TALVORIN_SIM;
let sim;
let base;
let api;
let dir;

function startSim(args) {
  return new Promise((resolve, reject) => {
    const child = spawn(SIM, args, { stdio: ['ignore', 'pipe', 'inherit'] });
    const lines = createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error('sim did not print its port')), 15000);
    lines.once('line', (line) => {
      clearTimeout(timer);
      // The first line is the port and nothing else.
      if (!/^\d+$/.test(line)) reject(new Error(`first line is not a port: ${line}`));
      resolve({ child, port: Number(line) });
    });
    child.once('exit', (code) => reject(new Error(`sim exited with ${code}`)));
  });
}

async function call(method, path, { token, body, raw } = {}) {
  const headers = { Accept: 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  const res = await fetch(api + path, {
    method,
    headers,
    body: raw ?? (body === undefined ? undefined : JSON.stringify(body)),
  });
  const text = await res.text();
  let json = null;
  try { json = JSON.parse(text); } catch { /* not JSON */ }
  return { status: res.status, headers: res.headers, json, text };
}

async function control(path, body = {}) {
  const res = await fetch(`${base}/__control/${path}`, { method: 'POST', body: JSON.stringify(body) });
  const json = await res.json();
  assert.equal(json.code, 0, `control ${path}: ${json.message}`);
  return json.data;
}

async function login() {
  const r = await call('POST', '/auth/login', { body: { account: 'demo', password: 'demo1234' } });
  assert.equal(r.json.code, 0);
  return r.json.data.accessToken;
}

// Collects a socket's frames; `next(pred)` waits for the first that matches.
function openFeed(token) {
  const ws = new WebSocket(`ws://127.0.0.1:${new URL(base).port}/ws/feed?token=${encodeURIComponent(token)}`);
  const frames = [];
  const waiters = [];
  let closed = false;
  ws.addEventListener('message', (event) => {
    const frame = JSON.parse(event.data);
    frames.push(frame);
    for (const w of [...waiters]) if (w.pred(frame)) { waiters.splice(waiters.indexOf(w), 1); w.resolve(frame); }
  });
  const closedPromise = new Promise((resolve) => ws.addEventListener('close', () => { closed = true; resolve(); }));
  const opened = new Promise((resolve, reject) => {
    ws.addEventListener('open', resolve);
    ws.addEventListener('error', reject);
  });
  return {
    ws, frames, opened, closed: closedPromise, isClosed: () => closed,
    next(pred, ms = 8000) {
      const hit = frames.find(pred);
      if (hit) return Promise.resolve(hit);
      return new Promise((resolve, reject) => {
        const w = { pred, resolve };
        waiters.push(w);
        setTimeout(() => reject(new Error('no matching frame in time')), ms);
      });
    },
  };
}

async function liveMatch(token) {
  const r = await call('GET', '/matches?status=IN_PLAY&pageSize=100', { token });
  const m = r.json.data.records.find((x) => x.statusShort === '1H' || x.statusShort === '2H');
  assert.ok(m, 'a match in play');
  return m;
}

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'talvorin-sim-it-'));
  execFileSync('minisign', ['-G', '-W', '-p', join(dir, 'k.pub'), '-s', join(dir, 'k.key')], { stdio: 'ignore' });
  const started = await startSim(['--port', '0', '--controls', '--update-dir', dir, '--update-key', join(dir, 'k.key')]);
  sim = started.child;
  base = `http://127.0.0.1:${started.port}`;
  api = `${base}/api/vuvidere`;
});

after(() => {
  sim?.kill('SIGTERM');
  rmSync(dir, { recursive: true, force: true });
});

test('signs in and pages through every live match once', async () => {
  const token = await login();
  const first = await call('GET', '/matches?status=IN_PLAY&pageSize=7&pageNum=1', { token });
  assert.equal(first.json.code, 0);
  const total = first.json.data.total;
  assert.ok(total > 0);
  const ids = new Set();
  for (let page = 1; page <= Math.ceil(total / 7); page++) {
    const r = await call('GET', `/matches?status=IN_PLAY&pageSize=7&pageNum=${page}`, { token });
    for (const m of r.json.data.records) {
      assert.ok(['IN_PLAY', 'PAUSED'].includes(m.status));
      ids.add(m.id);
    }
  }
  assert.equal(ids.size, total);
});

test('bad input gets the error envelope, never a crash', async () => {
  const token = await login();
  const cases = [
    [await call('POST', '/auth/login', { raw: '{broken' }), 400],
    [await call('GET', '/matches', { token: 'forged' }), 401],
    [await call('GET', '/matches/nope/odds', { token }), 404],
    [await call('GET', '/no/such/path', { token }), 404],
    [await call('POST', '/auth/login', { raw: 'x'.repeat(5 * 1024 * 1024) }), 413],
  ];
  for (const [reply, status] of cases) {
    assert.equal(reply.status, status);
    assert.equal(reply.json.code, status);
    assert.equal(typeof reply.json.message, 'string');
  }
  assert.equal((await call('GET', '/gold', { token })).status, 200, 'still serving');
});

test('rate limit answers 429 with Retry-After', async () => {
  const token = await login();
  await control('rate-limit', { count: 1, retryAfter: 7 });
  const limited = await call('GET', '/gold', { token });
  assert.equal(limited.status, 429);
  assert.equal(limited.headers.get('retry-after'), '7');
  assert.equal((await call('GET', '/gold', { token })).status, 200);
});

test('avatar upload returns an address that serves the image', async () => {
  const token = await login();
  const png = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000', 'hex');
  const form = new FormData();
  form.append('file', new Blob([png], { type: 'image/png' }), 'me.png');
  const res = await fetch(`${api}/users/me/avatar`, { method: 'POST', headers: { Authorization: `Bearer ${token}` }, body: form });
  const json = await res.json();
  assert.equal(json.code, 0);
  const image = await fetch(json.data.avatarUrl);
  assert.equal(image.headers.get('content-type'), 'image/png');
  assert.deepEqual(Buffer.from(await image.arrayBuffer()), png);
  const gif = new FormData();
  gif.append('file', new Blob(['GIF89a'], { type: 'image/gif' }), 'x.gif');
  const refused = await (await fetch(`${api}/users/me/avatar`, { method: 'POST', headers: { Authorization: `Bearer ${token}` }, body: gif })).json();
  assert.equal(refused.message, '头像仅支持 JPG / PNG');
});

test('the feed refuses a bad token', async () => {
  const feed = openFeed('not-a-token');
  const frame = await feed.next(() => true);
  assert.deepEqual(frame, { error: 'unauthorized' });
  await feed.closed;
});

test('the feed pushes live and odds updates of subscribed matches and ignores junk', async () => {
  const token = await login();
  const match = await liveMatch(token);
  const feed = openFeed(token);
  await feed.opened;
  feed.ws.send('not json');
  feed.ws.send(JSON.stringify({ op: 'dance', ids: [match.id] }));
  feed.ws.send(JSON.stringify({ op: 'sub', ids: [Number(match.id)] }));
  const snapshot = await feed.next((f) => f.channel === 'live' && f.matchId === match.id);
  const home = snapshot.data.score.fulltime.home;
  await control(`matches/${match.id}/goal`, { side: 'home' });
  const goal = await feed.next((f) => f.channel === 'live' && f.data.score?.fulltime?.home === home + 1);
  assert.equal(goal.data.matchId, match.id);
  await control(`matches/${match.id}/odds`, { shift: 0.1 });
  const odds = await feed.next((f) => f.channel === 'odds' && f.matchId === match.id);
  assert.ok(Array.isArray(odds.data.odds));
  assert.equal(typeof odds.data.market, 'string');
  // Unsubscribed: a further goal is not pushed.
  feed.ws.send(JSON.stringify({ op: 'unsub', ids: [match.id] }));
  await new Promise((r) => setTimeout(r, 200));
  const count = feed.frames.length;
  await control(`matches/${match.id}/goal`, { side: 'away' });
  await new Promise((r) => setTimeout(r, 1500));
  assert.equal(feed.frames.filter((f) => f.matchId === match.id).length, feed.frames.slice(0, count).filter((f) => f.matchId === match.id).length);
  feed.ws.close();
});

test('revoking a token ends its feed with unauthorized; drop closes the rest', async () => {
  const reg = await call('POST', '/auth/register', {
    body: { username: 'feeder', nickname: '订阅者', email: 'feeder@example.test', password: 'secret9',
      birthDate: '1991-03-03', residenceRegion: 'TW', termsAccepted: true },
  });
  assert.equal(reg.json.code, 0);
  const theirs = (await call('POST', '/auth/login', { body: { account: 'feeder', password: 'secret9' } })).json.data.accessToken;
  const other = openFeed(theirs);
  const feed = openFeed(await login());
  await Promise.all([feed.opened, other.opened]);
  const state = await (await fetch(`${base}/__control/state`)).json();
  assert.ok(state.data.feedClients >= 2);
  await control('tokens/revoke', { account: 'demo' });
  assert.deepEqual(await feed.next((f) => f.error), { error: 'unauthorized' });
  await feed.closed;
  assert.equal(other.isClosed(), false);
  await control('feed/drop');
  await other.closed;
  assert.equal(other.frames.some((f) => f.error), false);
});

test('publishes a release whose signature minisign verifies', async () => {
  const empty = await fetch(`${base}/update/viewer-cn/manifest.json`);
  assert.equal(empty.status, 204);
  writeFileSync(join(dir, 'payload.txt'), 'viewer build');
  execFileSync('tar', ['czf', join(dir, 'talvorin-viewer_9.9.9_linux-x86_64.tar.gz'), '-C', dir, 'payload.txt']);
  await control('update/publish', { version: '9.9.9', notes: '修复若干问题' });
  await control('update/min-version', { minVersion: '0.2.0' });
  const manifest = await (await fetch(`${base}/update/viewer-cn/manifest.json`)).json();
  assert.equal(manifest.version, '9.9.9');
  assert.equal(manifest.notes, '修复若干问题');
  assert.ok(!Number.isNaN(Date.parse(manifest.pub_date)));
  const entry = manifest.platforms['linux-x86_64'];
  const archive = Buffer.from(await (await fetch(entry.url)).arrayBuffer());
  writeFileSync(join(dir, 'got.tar.gz'), archive);
  writeFileSync(join(dir, 'got.tar.gz.minisig'), Buffer.from(entry.signature, 'base64'));
  const out = execFileSync('minisign', ['-V', '-p', join(dir, 'k.pub'), '-m', join(dir, 'got.tar.gz')]).toString();
  assert.match(out, /\tversion:9\.9\.9/);
  const policy = await (await fetch(`${base}/update/viewer-cn/policy.json`)).json();
  assert.deepEqual(policy, { minVersion: '0.2.0' });
  assert.equal((await fetch(`${base}/update/viewer-cn/files/..%2Fk.key`)).status, 404);
});
