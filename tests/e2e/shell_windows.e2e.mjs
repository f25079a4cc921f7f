// Window permissions, the widget window, events between windows and the URL
// opener, driven through the real app. The opener's launcher is replaced by a
// recording `xdg-open` on PATH, so no browser starts and the handed-over
// addresses can be read back.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { startApp, waitFor } from './lib/harness.mjs'

const WIDGET = {
  label: 'widget',
  url: 'index.html?view=widget',
  title: 'TALVORIN 比分',
  width: 360,
  height: 480,
  alwaysOnTop: true,
  resizable: true,
  decorations: false,
  focus: false,
}

function webProcesses(app) {
  const marker = app.env.TALVORIN_E2E_SESSION
  return fs
    .readdirSync('/proc')
    .filter((p) => /^\d+$/.test(p))
    .filter((p) => {
      try {
        return (
          fs.readFileSync(`/proc/${p}/comm`, 'utf8').startsWith('WebKitWebProces') &&
          fs.readFileSync(`/proc/${p}/environ`, 'utf8').includes(`TALVORIN_E2E_SESSION=${marker}`)
        )
      } catch {
        return false
      }
    })
}

describe('windows, permissions, events and the opener', () => {
  let app
  let opened
  before(async () => {
    const bin = fs.mkdtempSync(path.join(os.tmpdir(), 'talvorin-opener-'))
    opened = path.join(bin, 'opened.txt')
    fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> "${opened}"\n`, { mode: 0o755 })
    app = await startApp({ sim: false, env: { PATH: `${bin}:${process.env.PATH}` } })
  })
  after(async () => {
    await app?.close()
  })
  const openedUrls = () => (fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').split('\n').filter(Boolean) : [])

  it('opens the widget on our own document only, sharing the main web process', async () => {
    const foreign = await app.invoke('webview.create_window', { ...WIDGET, url: 'https://example.com/' })
    assert.equal(foreign.ok, false)
    assert.match(foreign.error, /only the interface document may be loaded/)

    assert.deepEqual(await app.invoke('webview.create_window', WIDGET), { ok: true, value: null })
    const duplicate = await app.invoke('webview.create_window', WIDGET)
    assert.match(duplicate.error, /already exists/)
    assert.deepEqual((await app.invoke('window.list')).value.sort(), ['main', 'widget'])

    await app.switchTo('widget')
    assert.equal(new URL(await app.browser.getUrl()).search, '?view=widget')
    assert.equal(await app.browser.getTitle(), 'TALVORIN · 实时看盘')
    assert.equal(webProcesses(app).length, 1)
    await app.switchTo('main')
  })

  it('refuses window geometry out of range with a clear error and opens nothing', async () => {
    for (const [key, value, shown, range] of [
      ['width', 0, 'integer `0`', '1 to 16384'],
      ['height', 1e300, 'floating point `1e+300`', '1 to 16384'],
      ['minWidth', -1, 'integer `-1`', '0 to 16384'],
      ['x', 4294967296, 'integer `4294967296`', '-16384 to 16384'],
      ['y', -1e12, 'integer `-1000000000000`', '-16384 to 16384'],
    ]) {
      const outcome = await app.invoke('webview.create_window', { ...WIDGET, label: 'odd', [key]: value })
      assert.deepEqual(outcome, {
        ok: false,
        error: `invalid args \`${key}\` for command \`webview.create_window\`: invalid value: ${shown}, expected a number from ${range}`,
      })
    }
    assert.deepEqual((await app.invoke('window.list')).value.sort(), ['main', 'widget'])
  })

  it('lets the widget stay on top and start dragging', async () => {
    await app.switchTo('widget')
    assert.deepEqual(await app.invoke('window.set_always_on_top', { label: 'widget', value: true }), { ok: true, value: null })
    assert.deepEqual(await app.invoke('window.is_always_on_top', { label: 'widget' }), { ok: true, value: true })
    assert.deepEqual(await app.invoke('window.start_dragging', { label: 'widget' }), { ok: true, value: null })
    assert.deepEqual(await app.invoke('window.is_visible'), { ok: true, value: true })
    await app.screenshot('shell-widget-window')
    await app.switchTo('main')
  })

  for (const label of ['main', 'widget']) {
    it(`refuses resizing, moving and exiting by script in the ${label} window`, async () => {
      await app.switchTo(label)
      for (const [op, args] of [
        ['window.set_size', { label, width: 200, height: 200 }],
        ['window.set_position', { label, x: 1, y: 1 }],
        ['process.exit', { code: 0 }],
        ['opener.open_path', { path: '/etc/passwd' }],
        ['shell.execute', { program: 'sh' }],
      ]) {
        assert.deepEqual(await app.invoke(op, args), { ok: false, error: `Command ${op} not allowed by ACL` })
      }
      assert.deepEqual((await app.invoke('window.inner_size', { label: 'main' })).value, { width: 1280, height: 820 })
    })
  }

  it('delivers events to listening windows with the sender as source', async () => {
    await app.switchTo('main')
    await app.browser.execute(() => {
      window.__received = []
      return window.__shell.listen('widget://select', (m) => window.__received.push(m))
    })
    await app.switchTo('widget')
    await app.browser.execute(() => {
      window.__received = []
      return window.__shell.listen('live://tick', (m) => window.__received.push(m))
    })
    assert.equal((await app.invoke('event.emit', { event: 'widget://select', payload: { matchId: 7 } })).ok, true)
    await app.switchTo('main')
    const got = await waitFor(() => app.browser.execute(() => (window.__received.length ? window.__received : null)))
    assert.deepEqual(got, [{ event: 'widget://select', payload: { matchId: 7 }, source: 'widget' }])

    // emit_to reaches only its target, even when another window listens too.
    await app.browser.execute(() => window.__shell.listen('live://tick', (m) => window.__received.push(m)))
    assert.equal((await app.invoke('event.emit_to', { target: 'widget', event: 'live://tick', payload: [1, 2] })).ok, true)
    await app.switchTo('widget')
    const ticks = await waitFor(() => app.browser.execute(() => (window.__received.length ? window.__received : null)))
    assert.deepEqual(ticks, [{ event: 'live://tick', payload: [1, 2], source: 'main' }])
    await app.switchTo('main')
    assert.equal(await app.browser.execute(() => window.__received.length), 1)
  })

  it('delivers page data intact whatever it holds, out of reach of a JSON.parse the page replaced', async () => {
    await app.switchTo('widget')
    await app.browser.execute(() => {
      window.__received = []
      window.__seen = false
      window.__broken = false
      const parse = JSON.parse
      JSON.parse = function (text, reviver) {
        if (typeof text === 'string' && text.includes('e2e://text')) window.__seen = true
        return parse.call(this, text, reviver)
      }
      return window.__shell.listen('e2e://text', (m) => window.__received.push(m))
    })
    await app.switchTo('main')
    const payload = {
      texts: ["'", '\\', "\\'", "');window.__broken=true;('", '</script><script>window.__broken=true</script>'],
      lines: '\u2028\u2029\u0000\n\r\t',
      other: ['中文', '😀', '\ufffd'],
      nested: [[[{ "'": '"' }]]],
    }
    assert.equal((await app.invoke('event.emit', { event: 'e2e://text', payload })).ok, true)
    await app.switchTo('widget')
    const got = await waitFor(() =>
      app.browser.execute(() =>
        window.__received.length ? { received: window.__received, seen: window.__seen, broken: window.__broken } : null,
      ),
    )
    assert.deepEqual(got, { received: [{ event: 'e2e://text', payload, source: 'main' }], seen: false, broken: false })
    await app.switchTo('main')
  })

  it('opens only allow-listed https addresses', async () => {
    await app.switchTo('main')
    const refused = [
      'http://checkout.stripe.com/pay/cs_1',
      'https://stripe.com/pay',
      'https://paypal.com/',
      'https://checkout.stripe.com.evil.example/',
      'https://user@checkout.stripe.com/',
      'mailto:someone@talvorin.example',
    ]
    for (const url of refused) {
      const outcome = await app.invoke('opener.open_url', { url })
      assert.equal(outcome.ok, false, url)
      assert.match(outcome.error, /not on the allow-list/, url)
    }
    assert.deepEqual(await app.invoke('opener.open_url', { url: 'https://checkout.stripe.com/c/pay/cs_test_1' }), {
      ok: true,
      value: null,
    })
    await waitFor(() => openedUrls().length === 1, { message: 'the launcher' })
    assert.deepEqual(openedUrls(), ['https://checkout.stripe.com/c/pay/cs_test_1'])
  })

  it('hands _blank links to the opener and swallows refused ones', async () => {
    await app.switchTo('main')
    const before = openedUrls().length
    for (const [id, href] of [
      ['refused-link', 'http://www.talvorin.example/help'],
      ['allowed-link', 'https://www.paypal.com/checkout'],
    ]) {
      await app.browser.execute(
        (id, href) => {
          const a = document.createElement('a')
          a.id = id
          a.href = href
          a.target = '_blank'
          a.textContent = id
          a.style.cssText = 'position:fixed;top:10px;left:10px;z-index:2147483647;display:block;padding:20px;background:#fff'
          document.body.appendChild(a)
        },
        id,
        href,
      )
      await app.browser.$(`#${id}`).click()
      await app.browser.execute((id) => document.getElementById(id).remove(), id)
    }
    await waitFor(() => openedUrls().length === before + 1, { message: 'the launcher' })
    assert.deepEqual(openedUrls().slice(before), ['https://www.paypal.com/checkout'])
    assert.equal(new URL(await app.browser.getUrl()).protocol, 'talvorin:')
    assert.deepEqual((await app.invoke('window.list')).value.sort(), ['main', 'widget'])
  })

  it('closes the widget on request', async () => {
    await app.switchTo('main')
    assert.deepEqual(await app.invoke('window.close', { label: 'widget' }), { ok: true, value: null })
    await waitFor(async () => (await app.invoke('window.list')).value.length === 1, { message: 'the widget to close' })
    assert.match((await app.invoke('window.set_focus', { label: 'widget' })).error, /window `widget` not found/)
  })
})
