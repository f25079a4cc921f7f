// The main window and the document server, seen from the real app: title and
// size, the store's answers and headers, the content policy, and the bridge's
// sender check against pages of another origin and malformed messages.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import http from 'node:http'
import { startApp, waitFor } from './lib/harness.mjs'

describe('main window and document server', () => {
  let app
  before(async () => {
    app = await startApp({ sim: false })
  })
  after(async () => {
    await app?.close()
  })

  it('opens the main window with its title and a 1280 × 820 inner size', async () => {
    assert.equal(await app.browser.getTitle(), 'TALVORIN · 实时看盘')
    const size = await app.invoke('window.inner_size')
    assert.deepEqual(size, { ok: true, value: { width: 1280, height: 820 } })
    const viewport = await app.browser.execute(() => [window.innerWidth, window.innerHeight])
    assert.deepEqual(viewport, [1280, 820])
    assert.deepEqual(await app.invoke('window.title'), { ok: true, value: 'TALVORIN · 实时看盘' })
    await app.screenshot('shell-main-window')
  })

  it('serves the store: policy header on markup only, text/javascript for the script, markup for unknown paths', async () => {
    const answers = await app.browser.execute(async () => {
      const script = document.querySelector('script[type="module"]')
      const sheet = document.querySelector('link[rel="stylesheet"]')
      const read = async (url) => {
        const response = await fetch(url)
        const body = await response.text()
        return {
          status: response.status,
          type: response.headers.get('content-type'),
          policy: response.headers.get('content-security-policy'),
          isMarkup: body.includes('<div id="app">'),
        }
      }
      return {
        crossorigin: [script.hasAttribute('crossorigin'), sheet.hasAttribute('crossorigin')],
        root: await read('/'),
        index: await read('/index.html'),
        script: await read(new URL(script.src).pathname),
        sheet: await read(new URL(sheet.href).pathname),
        orders: await read('/orders'),
        escape: await read('/%2e%2e/%2e%2e/etc/passwd'),
      }
    })
    assert.deepEqual(answers.crossorigin, [true, true])
    for (const name of ['root', 'index', 'orders', 'escape']) {
      assert.equal(answers[name].status, 200, name)
      assert.equal(answers[name].type, 'text/html', name)
      assert.equal(answers[name].isMarkup, true, name)
      assert.match(answers[name].policy, /^default-src 'self'; script-src 'self'/, name)
    }
    assert.equal(answers.script.type, 'text/javascript')
    assert.equal(answers.script.policy, null)
    assert.equal(answers.sheet.type, 'text/css')
    assert.equal(answers.sheet.policy, null)
  })

  it('blocks an inline script but allows a style attribute', async () => {
    const outcome = await app.browser.execute(
      () =>
        new Promise((resolve) => {
          const violations = []
          document.addEventListener('securitypolicyviolation', (e) => violations.push(e.effectiveDirective))
          const styled = document.createElement('div')
          styled.setAttribute('style', 'width: 123px')
          document.body.appendChild(styled)
          const inline = document.createElement('script')
          inline.textContent = 'window.__inlineRan = true'
          document.body.appendChild(inline)
          setTimeout(
            () =>
              resolve({
                ran: window.__inlineRan === true,
                violations,
                width: getComputedStyle(styled).width,
              }),
            200,
          )
        }),
    )
    assert.equal(outcome.ran, false)
    assert.ok(outcome.violations.some((d) => d.startsWith('script-src')), JSON.stringify(outcome.violations))
    assert.equal(outcome.width, '123px')
  })

  it('rejects malformed bridge messages with a clear text and keeps working', async () => {
    const replies = await app.browser.execute(async () => {
      const post = (m) =>
        window.webkit.messageHandlers.ipc.postMessage(m).then(
          () => 'resolved',
          (e) => e.message,
        )
      return [
        await post(42),
        await post('not json'),
        await post(JSON.stringify({ cmd: 'get_endpoints' })),
        await post(JSON.stringify({ cmd: 'get_endpoints', token: 'guessed' })),
      ]
    })
    assert.deepEqual(replies, [
      'bridge: malformed message',
      'bridge: malformed message',
      'bridge: malformed message',
      'bridge: call refused: the sender is not the interface',
    ])
    const unserialisable = await app.browser.execute(() =>
      window.__shell.invoke('get_endpoints', { big: 10n }).then(
        () => 'resolved',
        (e) => e,
      ),
    )
    assert.equal(unserialisable, 'bridge: arguments are not serialisable')
    assert.deepEqual(await app.invoke('no_such_command'), { ok: false, error: 'command no_such_command not found' })
    assert.equal((await app.invoke('get_endpoints', { extra: true })).ok, true)
  })

  it('refuses a call from a page of another origin', async () => {
    const server = http.createServer((req, res) => {
      res.writeHead(200, { 'content-type': 'text/html' })
      res.end('<!doctype html><title>elsewhere</title><p>another origin</p>')
    })
    await new Promise((r) => server.listen(0, '127.0.0.1', r))
    try {
      await app.browser.url(`http://127.0.0.1:${server.address().port}/`)
      assert.equal(await app.browser.getTitle(), 'elsewhere')
      const has = await app.browser.execute(() => typeof window.__shell)
      assert.equal(has, 'object') // the bridge script is there, but native refuses the sender
      assert.deepEqual(await app.invoke('get_endpoints'), {
        ok: false,
        error: 'bridge: call refused: the sender is not the interface',
      })
      assert.equal((await app.invoke('window.set_focus')).ok, false)
    } finally {
      server.close()
      await app.browser.url('talvorin://localhost/')
    }
    assert.equal((await app.invoke('get_endpoints')).ok, true)
  })

  it('keeps the main window at least 1024 × 700, with no upper limit', async () => {
    const sizeAfter = async (width, height) => {
      const before = JSON.stringify((await app.invoke('window.inner_size')).value)
      await app.browser.setWindowSize(width, height)
      return waitFor(async () => {
        const { value } = await app.invoke('window.inner_size')
        return JSON.stringify(value) !== before ? value : null
      }, { message: 'the resize' })
    }
    assert.deepEqual(await sizeAfter(800, 600), { width: 1024, height: 700 })
    assert.deepEqual(await sizeAfter(1500, 900), { width: 1500, height: 900 })
  })
})
