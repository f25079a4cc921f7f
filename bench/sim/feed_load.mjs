// Load benchmark: talvorin-sim with 1,000 listed matches and 50 live-feed
// clients, each subscribed to every match in play. Reports the total push rate
// the clients receive and the simulator's CPU use (from /proc) over a window.
//
//   node --experimental-websocket bench/sim/feed_load.mjs [--speed 1] [--seconds 30] [--clients 50]
//
// TALVORIN_SIM names the executable (default build/sim/talvorin-sim).
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createInterface } from 'node:readline';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const SPEED = arg('speed', 1);
const SECONDS = arg('seconds', 30);
const CLIENTS = arg('clients', 50);
const MATCHES = 1000;
const SIM = process.env.TALVORIN_SIM ?? 'build/sim/talvorin-sim';

const child = spawn(SIM, ['--port', '0', '--matches', String(MATCHES), '--speed', String(SPEED)], {
  stdio: ['ignore', 'pipe', 'inherit'],
});
const port = await new Promise((resolve, reject) => {
  createInterface({ input: child.stdout }).once('line', (line) => resolve(Number(line)));
  child.once('exit', (code) => reject(new Error(`sim exited with ${code}`)));
});
const api = `http://127.0.0.1:${port}/api/vuvidere`;

function cpuSeconds(pid) {
  // Fields 14 and 15 of /proc/PID/stat: user and system time in clock ticks (100 Hz).
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

async function json(path, token, init = {}) {
  const res = await fetch(api + path, {
    ...init,
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
  });
  return (await res.json()).data;
}

try {
  const token = (await json('/auth/login', null, {
    method: 'POST',
    body: JSON.stringify({ account: 'demo', password: 'demo1234' }),
  })).accessToken;

  // Every match is listed across the three status lists (a match that changes
  // list while the pages are read may show up twice: count distinct ids).
  const listedIds = new Set();
  const live = [];
  const listStart = performance.now();
  for (const status of ['IN_PLAY', 'NS', 'FINISHED']) {
    for (let page = 1; ; page++) {
      const data = await json(`/matches?status=${status}&pageSize=100&pageNum=${page}`, token);
      for (const m of data.records) listedIds.add(m.id);
      if (status === 'IN_PLAY') live.push(...data.records.map((m) => m.id));
      if (page * 100 >= data.total) break;
    }
  }
  const listMs = performance.now() - listStart;
  const listed = listedIds.size;

  let received = 0;
  let malformed = 0;
  const sockets = [];
  for (let i = 0; i < CLIENTS; i++) {
    const ws = new WebSocket(`ws://127.0.0.1:${port}/ws/feed?token=${encodeURIComponent(token)}`);
    ws.addEventListener('message', (event) => {
      const frame = JSON.parse(event.data);
      if (typeof frame.channel === 'string' && frame.matchId) received++;
      else malformed++;
    });
    await new Promise((resolve, reject) => {
      ws.addEventListener('open', resolve);
      ws.addEventListener('error', reject);
    });
    ws.send(JSON.stringify({ op: 'sub', ids: live }));
    sockets.push(ws);
  }

  await new Promise((r) => setTimeout(r, 3000)); // warm-up: the subscription snapshots arrive
  const startCount = received;
  const startCpu = cpuSeconds(child.pid);
  const startAt = performance.now();
  const perSecond = [];
  let last = received;
  for (let s = 0; s < SECONDS; s++) {
    await new Promise((r) => setTimeout(r, 1000));
    perSecond.push(received - last);
    last = received;
  }
  const elapsed = (performance.now() - startAt) / 1000;
  const cpu = (cpuSeconds(child.pid) - startCpu) / elapsed;
  const rate = (received - startCount) / elapsed;
  const sorted = [...perSecond].sort((a, b) => a - b);
  const result = {
    matchesListed: listed,
    matchesInPlay: live.length,
    listAllPagesMs: Math.round(listMs),
    clients: CLIENTS,
    speed: SPEED,
    windowSeconds: Math.round(elapsed * 10) / 10,
    messagesPerSecond: Math.round(rate),
    slowestSecond: sorted[0],
    medianSecond: sorted[Math.floor(sorted.length / 2)],
    simCpuCores: Math.round(cpu * 1000) / 1000,
    malformedFrames: malformed,
  };
  console.log(JSON.stringify(result, null, 2));
  for (const ws of sockets) ws.close();
  if (listed !== MATCHES) process.exitCode = 1;
} finally {
  child.kill('SIGTERM');
}
