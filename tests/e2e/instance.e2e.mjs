// One running app per desktop session: a second start brings the running main
// window forward and ends, leaving one process and one set of windows.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { spawn, execFile } from 'node:child_process'
import { promisify } from 'node:util'
import { startApp, waitFor } from './lib/harness.mjs'

const run = promisify(execFile)

/** The pid of the process owning the app's bus name on the session bus, or null. */
async function namedOwner() {
  try {
    const { stdout } = await run('gdbus', [
      'call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
      '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID', 'com.talvorin.viewer',
    ])
    return Number(stdout.match(/uint32 (\d+)/)?.[1] ?? NaN)
  } catch {
    return null
  }
}

async function focused(app, label) {
  const reply = await app.invoke('window.is_focused', { label })
  assert.ok(reply.ok, reply.error)
  return reply.value
}

test('a second start brings the running main window forward and ends', async () => {
  const app = await startApp({ sim: false })
  try {
    const [running] = app.appProcesses()
    assert.ok(running, 'the app process is found')
    assert.equal(await waitFor(namedOwner, { message: 'the bus name to be owned' }), running)

    // Another window of the app takes the focus from the main window.
    const opened = await app.invoke('webview.create_window', {
      label: 'widget', url: 'index.html?view=widget', title: 'widget', width: 320, height: 240,
    })
    assert.ok(opened.ok, opened.error)
    assert.ok((await app.invoke('window.set_focus', { label: 'widget' })).ok)
    await waitFor(async () => (await focused(app, 'main')) === false, { message: 'the main window to lose the focus' })

    // The second start: the same program and environment, as a menu entry would start it.
    const second = spawn(process.env.TALVORIN_APP, [], { env: app.env, stdio: ['ignore', 'ignore', 'pipe'] })
    let errors = ''
    second.stderr.on('data', (d) => (errors += d))
    try {
      await waitFor(() => second.exitCode !== null || second.signalCode !== null, { timeout: 30_000, message: 'the second start to end' })
    } finally {
      second.kill('SIGKILL')
    }
    assert.equal(second.exitCode, 0, `the second start ended with ${second.exitCode ?? second.signalCode}: ${errors}`)

    await waitFor(() => focused(app, 'main'), { message: 'the main window to come forward' })
    assert.deepEqual(app.appProcesses(), [running])
    assert.deepEqual((await app.invoke('window.list')).value.sort(), ['main', 'widget'])
    assert.equal(await namedOwner(), running)
  } finally {
    await app.close()
  }
})

test('after app_restart the new process takes over once the old one has gone', async () => {
  const app = await startApp({ sim: false })
  try {
    const [original] = app.appProcesses()
    assert.equal(await waitFor(namedOwner, { message: 'the bus name to be owned' }), original)
    await app.invokeToLeave('app_restart')
    await waitFor(() => app.exitStatus() !== null, { timeout: 15_000, message: 'the old process to exit' })
    const successor = await waitFor(() => app.appProcesses().find((pid) => pid !== original), { timeout: 15_000, message: 'the new process' })
    // The successor runs the app (it did not hand over to the leaving process and end).
    assert.equal(await waitFor(async () => ((await namedOwner()) === successor ? successor : null), { timeout: 15_000, message: 'the new owner' }), successor)
    assert.deepEqual(app.appProcesses(), [successor])
  } finally {
    await app.close()
  }
})
