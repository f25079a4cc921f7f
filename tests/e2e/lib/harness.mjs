// End-to-end harness: drives the real talvorin-viewer through WebKitWebDriver
// (WebdriverIO), optionally against a fresh talvorin-sim. Run test files
// through tests/e2e/run.sh, which supplies Xvfb, a private D-Bus session with
// an unlocked gnome-keyring and throw-away HOME/XDG directories.
//
// API
//   startApp(options?) → Promise<Session>
//     options.env   extra environment for the app (a value of null or
//                   undefined removes the variable, e.g. { TALVOR_API_BASE: null });
//                   or a function of the started sim (null without one) giving
//                   that object, for settings that name the sim's address
//     options.sim   false: do not start talvorin-sim (default: start it when
//                   the TALVORIN_SIM binary exists; TALVOR_API_BASE then points
//                   at it unless options.env names TALVOR_API_BASE)
//     options.simArgs  extra talvorin-sim arguments (after --port 0 --controls)
//   Session
//     .browser          the WebdriverIO browser (current window: main)
//     .sim              { port, apiBase, origin, control(target, body?) } or null;
//                       control('matches/ID/goal', { side: 'home' }) POSTs JSON to
//                       /__control/matches/ID/goal (a target starting with "/" is
//                       used as the whole path) and resolves with { status, body }
//     .env              the environment the app was started with
//     .invoke(name, args?)   calls window.__shell.invoke in the current window (page side):
//                            { ok: true, value } or { ok: false, error } (the rejection text)
//     .clickToLeave(selector)       clicks a control whose action ends the app (a restart)
//     .invokeToLeave(name, args?)   invokes a command that ends the app (app_restart, process.restart)
//                        Both let the page act in a task after the WebDriver command has
//                        answered: a command still in flight when the app exits fails with
//                        "invalid session id" (an element click waits for the page to finish
//                        handling the click, and the exit can overtake that). Neither waits
//                        for the outcome: wait for what the action does (a new process).
//     .switchTo(label, timeoutMs?)  makes the window whose __shell.label is `label` current
//     .screenshot(name)  saves TALVORIN_ARTIFACTS/<name>.png (the whole X screen, as a
//                        person would see it) and returns its path. Do not use
//                        browser.saveScreenshot/takeScreenshot: WebKit's automation
//                        screenshot needs accelerated compositing, which the app
//                        turns off to save memory, and it hangs.
//     .appProcesses()    pids of app processes started for this session (restarts included)
//     .exitStatus()      exit status of the app process the driver started, or null while it runs
//     .close()           ends the session and stops everything it started
//   waitFor(predicate, { timeout, interval, message })  polls an async predicate until truthy
//   buildSetting(name)  a CMake cache value of the build under test (TALVORIN_BUILD_DIR)
//   artifactsDir()      where screenshots go

import { spawn } from 'node:child_process'
import { randomBytes } from 'node:crypto'
import fs from 'node:fs'
import net from 'node:net'
import os from 'node:os'
import path from 'node:path'
import readline from 'node:readline'
import { remote } from 'webdriverio'

const here = path.dirname(new URL(import.meta.url).pathname)
const buildDir = process.env.TALVORIN_BUILD_DIR ?? path.resolve(here, '../../../build')
const appBinary = path.resolve(process.env.TALVORIN_APP ?? path.join(buildDir, 'shell/talvorin-viewer'))
const simBinary = process.env.TALVORIN_SIM ?? path.join(buildDir, 'sim/talvorin-sim')

export function artifactsDir() {
  const dir = process.env.TALVORIN_ARTIFACTS ?? path.join(buildDir, 'artifacts')
  fs.mkdirSync(dir, { recursive: true })
  return dir
}

export function buildSetting(name) {
  const cache = fs.readFileSync(path.join(buildDir, 'CMakeCache.txt'), 'utf8')
  const line = cache.split('\n').find((l) => l.startsWith(`${name}:`))
  if (!line) throw new Error(`build setting ${name} not found`)
  return line.slice(line.indexOf('=') + 1)
}

export async function waitFor(predicate, { timeout = 10_000, interval = 100, message = 'condition' } = {}) {
  const deadline = Date.now() + timeout
  let last
  for (;;) {
    try {
      const value = await predicate()
      if (value) return value
    } catch (e) {
      last = e
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${message}${last ? `: ${last.message}` : ''}`)
    await new Promise((r) => setTimeout(r, interval))
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer()
    server.unref()
    server.on('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
  })
}

function firstLine(child, what) {
  return new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout })
    const timer = setTimeout(() => reject(new Error(`${what} printed nothing`)), 15_000)
    lines.once('line', (line) => {
      clearTimeout(timer)
      resolve(line)
    })
    child.once('exit', (code) => reject(new Error(`${what} exited early (${code})`)))
  })
}

async function startSim(extraArgs) {
  const child = spawn(simBinary, ['--port', '0', '--controls', ...extraArgs], { stdio: ['ignore', 'pipe', 'inherit'] })
  const line = await firstLine(child, 'talvorin-sim')
  const port = Number(line.match(/(\d+)\D*$/)?.[1])
  if (!port) throw new Error(`talvorin-sim printed no port: ${line}`)
  const origin = `http://127.0.0.1:${port}`
  return {
    child,
    port,
    origin,
    apiBase: `${origin}/api/vuvidere`,
    async control(target, body) {
      const urlPath = target.startsWith('/') ? target : `/__control/${target}`
      const response = await fetch(origin + urlPath, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify(body ?? {}),
      })
      const text = await response.text()
      let parsed = text
      try {
        parsed = JSON.parse(text)
      } catch {
        // not JSON: keep the text
      }
      return { status: response.status, body: parsed }
    },
  }
}

async function startDriver(env) {
  const port = await freePort()
  const child = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'inherit'] })
  await waitFor(
    async () => {
      if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited (${child.exitCode})`)
      const response = await fetch(`http://127.0.0.1:${port}/status`)
      return response.ok
    },
    { timeout: 10_000, message: 'WebKitWebDriver' },
  )
  return { child, port }
}

// Processes whose environment carries the session marker: the app the driver
// started, any instance it restarted, and their web processes.
function processesWithMarker(marker, exe) {
  const pids = []
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      if (exe && fs.readlinkSync(`/proc/${entry}/exe`) !== exe) continue
      const environ = fs.readFileSync(`/proc/${entry}/environ`, 'utf8')
      if (environ.split('\0').includes(`TALVORIN_E2E_SESSION=${marker}`)) pids.push(Number(entry))
    } catch {
      // gone, or not ours to read
    }
  }
  return pids
}

function stop(child) {
  if (child && child.exitCode === null && child.signalCode === null) child.kill('SIGTERM')
}

export async function startApp(options = {}) {
  if (!fs.existsSync(appBinary)) throw new Error(`app not built: ${appBinary}`)
  const marker = randomBytes(8).toString('hex')
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'talvorin-e2e-'))
  for (const dir of ['data', 'cache', 'config']) fs.mkdirSync(path.join(scratch, dir))

  const wantSim = options.sim !== false && fs.existsSync(simBinary)
  const sim = wantSim ? await startSim(options.simArgs ?? []) : null

  const env = {
    ...process.env,
    XDG_DATA_HOME: path.join(scratch, 'data'),
    XDG_CACHE_HOME: path.join(scratch, 'cache'),
    XDG_CONFIG_HOME: path.join(scratch, 'config'),
    TALVORIN_E2E_SESSION: marker,
    TALVORIN_E2E_EXIT_FILE: path.join(scratch, 'exit-status'),
  }
  if (sim) env.TALVOR_API_BASE = sim.apiBase
  const extraEnv = typeof options.env === 'function' ? options.env(sim) : options.env
  for (const [key, value] of Object.entries(extraEnv ?? {})) {
    if (value === null || value === undefined) delete env[key]
    else env[key] = String(value)
  }

  // The driver starts this wrapper, which records the app's exit status (and
  // gives the app TALVORIN_E2E_STDIN as standard input when that is set).
  const wrapper = path.join(scratch, 'talvorin-viewer')
  fs.writeFileSync(
    wrapper,
    `#!/bin/sh\n[ -n "$TALVORIN_E2E_STDIN" ] && exec <"$TALVORIN_E2E_STDIN"\n"${appBinary}" "$@"\nstatus=$?\necho $status > "$TALVORIN_E2E_EXIT_FILE"\nexit $status\n`,
    { mode: 0o755 },
  )

  let driver
  let browser
  try {
    driver = await startDriver(env)
    browser = await remote({
      hostname: '127.0.0.1',
      port: driver.port,
      path: '/',
      logLevel: 'error',
      capabilities: { 'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] } },
    })
    await waitFor(() => browser.execute(() => document.readyState === 'complete' && !!window.__shell), {
      timeout: 15_000,
      message: 'the interface document',
    })
  } catch (e) {
    if (browser) await browser.deleteSession().catch(() => {})
    stop(driver?.child)
    stop(sim?.child)
    for (const pid of processesWithMarker(marker)) process.kill(pid, 'SIGKILL')
    throw e
  }

  const session = {
    browser,
    sim: sim && { port: sim.port, apiBase: sim.apiBase, origin: sim.origin, control: sim.control },
    env,

    async invoke(name, args = {}) {
      // execute/sync waits for a returned promise (WebDriver's rule). The page
      // must not return an object with an `error` key: WebdriverIO would take
      // it for a WebDriver error.
      const outcome = await browser.execute(
        (name, args) =>
          window.__shell.invoke(name, args).then(
            (value) => ({ ok: true, value: value === undefined ? null : value }),
            (rejection) => ({ ok: false, text: typeof rejection === 'string' ? rejection : `non-text rejection: ${String(rejection)}` }),
          ),
        name,
        args,
      )
      return outcome.ok ? outcome : { ok: false, error: outcome.text }
    },

    async clickToLeave(selector) {
      const element = await browser.$(selector)
      await element.waitForClickable({ timeout: 10_000 })
      await browser.execute((s) => {
        const target = document.querySelector(s)
        setTimeout(() => target.click(), 0)
        return true
      }, selector)
    },

    async invokeToLeave(name, args = {}) {
      // The reply never arrives when the app has gone: nothing waits for it.
      await browser.execute(
        (name, args) => {
          setTimeout(() => window.__shell.invoke(name, args).catch(() => {}), 0)
          return true
        },
        name,
        args,
      )
    },

    async switchTo(label, timeout = 10_000) {
      return waitFor(
        async () => {
          for (const handle of await browser.getWindowHandles()) {
            await browser.switchToWindow(handle)
            const current = await browser.execute(() => (window.__shell ? window.__shell.label : null))
            if (current === label) return handle
          }
          return null
        },
        { timeout, message: `window ${label}` },
      )
    },

    async screenshot(name) {
      const file = path.join(artifactsDir(), `${name}.png`)
      await new Promise((resolve, reject) => {
        const child = spawn('import', ['-window', 'root', file], { stdio: 'ignore' })
        child.on('error', reject)
        child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`import exited ${code}`))))
      })
      return file
    },

    appProcesses() {
      return processesWithMarker(marker, fs.realpathSync(appBinary))
    },

    exitStatus() {
      try {
        return Number(fs.readFileSync(env.TALVORIN_E2E_EXIT_FILE, 'utf8').trim())
      } catch {
        return null
      }
    },

    async close() {
      await browser.deleteSession().catch(() => {})
      stop(driver.child)
      stop(sim?.child)
      await new Promise((r) => setTimeout(r, 200))
      for (const pid of processesWithMarker(marker)) {
        try {
          process.kill(pid, 'SIGKILL')
        } catch {
          // already gone
        }
      }
      fs.rmSync(scratch, { recursive: true, force: true })
    },
  }
  return session
}
