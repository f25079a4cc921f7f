// The main window and the document server, seen from the real app: title and
// size, the store's answers and headers, the content policy, and the bridge's
// sender check against pages of another origin and malformed messages.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import http from 'node:http'
import { buildSetting, startApp, waitFor } from './lib/harness.mjs'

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
        malformed: await read('/%zz'),
        trailingPercent: await read('/index.html%'),
      }
    })
    assert.deepEqual(answers.crossorigin, [true, true])
    for (const name of ['root', 'index', 'orders', 'escape', 'malformed', 'trailingPercent']) {
      assert.equal(answers[name].status, 200, name)
      assert.equal(answers[name].type, 'text/html', name)
      assert.equal(answers[name].isMarkup, true, name)
      assert.match(answers[name].policy, /^default-src 'self'; script-src 'self'/, name)
    }
    // Only development and test builds (against talvorin-sim) admit the loopback feed.
    const loopback = buildSetting('TALVORIN_LOOPBACK_FEED') === 'ON'
    assert.equal(answers.index.policy.includes('ws://127.0.0.1:*'), loopback, answers.index.policy)
    assert.equal(answers.script.type, 'text/javascript')
    assert.equal(answers.script.policy, null)
    assert.equal(answers.sheet.type, 'text/css')
    assert.equal(answers.sheet.policy, null)
  })

  it('answers a navigation to a malformed escape with the interface document', async () => {
    try {
      for (const address of ['talvorin://localhost/%zz', 'talvorin://localhost/%']) {
        await app.browser.url(address)
        await waitFor(() => app.browser.execute(() => document.readyState === 'complete'), { message: address })
        assert.equal(await app.browser.getTitle(), 'TALVORIN · 实时看盘', address)
        assert.equal(await app.browser.execute(() => !!document.getElementById('app')), true, address)
        assert.equal((await app.invoke('get_endpoints')).ok, true, address)
      }
    } finally {
      await app.browser.url('talvorin://localhost/')
    }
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
        await post(JSON.stringify({ token: 'guessed', cmd: 'get_endpoints' })),
      ]
    })
    assert.deepEqual(replies, [
      'bridge: malformed message',
      'bridge: malformed message',
      'bridge: malformed message',
      // The bridge script writes the token first; nothing else is a message.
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

  it('gives a page of another origin no bridge and refuses its messages', async () => {
    const server = http.createServer((req, res) => {
      res.writeHead(200, { 'content-type': 'text/html' })
      res.end('<!doctype html><title>elsewhere</title><p>another origin</p>')
    })
    await new Promise((r) => server.listen(0, '127.0.0.1', r))
    try {
      await app.browser.url(`http://127.0.0.1:${server.address().port}/`)
      assert.equal(await app.browser.getTitle(), 'elsewhere')
      // Neither the bridge nor the window's secret reach another origin.
      assert.equal(await app.browser.execute(() => typeof window.__shell), 'undefined')
      const reply = await app.browser.execute(() =>
        window.webkit.messageHandlers.ipc
          .postMessage(JSON.stringify({ token: '0'.repeat(32), cmd: 'get_endpoints', args: {} }))
          .then(() => 'resolved', (e) => e.message),
      )
      assert.equal(reply, 'bridge: call refused: the sender is not the interface')
    } finally {
      server.close()
      await app.browser.url('talvorin://localhost/')
    }
    assert.equal((await app.invoke('get_endpoints')).ok, true)
  })

  it('refuses calls from a document of our origin that is not the interface', async () => {
    // A style sheet of the store shown as a text document: our origin, our
    // bridge script, but not a markup document the store served.
    const sheet = await app.browser.execute(() => new URL(document.querySelector('link[rel="stylesheet"]').href).pathname)
    assert.deepEqual(await app.invoke('token_store', { account: 'e2e-sender', secret: 'kept' }), { ok: true, value: null })
    try {
      await app.browser.url(`talvorin://localhost${sheet}`)
      await waitFor(() => app.browser.execute(() => document.readyState === 'complete' && !!window.__shell), {
        message: 'the style sheet shown as a document',
      })
      assert.equal(await app.browser.execute(() => document.contentType), 'text/css')
      for (const [name, args] of [
        ['token_load', { account: 'e2e-sender' }],
        ['app.name', {}],
      ]) {
        assert.deepEqual(await app.invoke(name, args), {
          ok: false,
          error: 'bridge: call refused: the sender is not the interface',
        })
      }
    } finally {
      await app.browser.url('talvorin://localhost/')
    }
    assert.deepEqual(await app.invoke('token_load', { account: 'e2e-sender' }), { ok: true, value: 'kept' })
    await app.invoke('token_clear', { account: 'e2e-sender' })
  })

  it('refuses deeply nested and oversized messages and keeps running', async () => {
    const nested = (depth) =>
      app.browser.execute(
        (depth) => {
          let payload = []
          for (let i = 1; i < depth; i++) payload = [payload]
          return window.__shell.invoke('event.emit', { event: 'e2e://deep', payload }).then(
            () => 'resolved',
            (e) => e,
          )
        },
        depth,
      )
    // The message object and its arguments are two levels of the limit.
    assert.equal(await nested(62), 'resolved')
    assert.equal(await nested(63), 'bridge: message refused: arguments nest deeper than 64 levels')
    assert.equal(await nested(40_000), 'bridge: message refused: arguments nest deeper than 64 levels')

    const long = await app.browser.execute(() =>
      window.__shell.invoke('get_endpoints', { padding: 'x'.repeat(8 << 20) }).then(
        () => 'resolved',
        (e) => e,
      ),
    )
    assert.equal(long, 'bridge: message refused: longer than 8388608 characters')

    // A stranger's message is refused for its sender before its size or depth is looked at.
    const stranger = await app.browser.execute(() =>
      window.webkit.messageHandlers.ipc
        .postMessage('{"token":"' + '0'.repeat(32) + '","cmd":"x","args":' + '['.repeat(100_000) + ']'.repeat(100_000) + '}')
        .then(() => 'resolved', (e) => e.message),
    )
    assert.equal(stranger, 'bridge: call refused: the sender is not the interface')

    // Payloads within the limit reach listeners intact.
    const delivered = await app.browser.execute(async () => {
      let payload = ['中']
      for (let i = 1; i < 60; i++) payload = [payload]
      const got = new Promise((resolve) => window.__shell.listen('e2e://deep-ok', (m) => resolve(m.payload)))
      await window.__shell.invoke('event.emit', { event: 'e2e://deep-ok', payload })
      return JSON.stringify(await got) === JSON.stringify(payload)
    })
    assert.equal(delivered, true)
    assert.equal((await app.invoke('get_endpoints')).ok, true)
  })

  it('keeps the secret and the replies away from hooks that page scripts install', async () => {
    assert.deepEqual(await app.invoke('token_store', { account: 'e2e-hooks', secret: 's3cr3t-value' }), { ok: true, value: null })
    try {
      const outcome = await app.browser.execute(async () => {
        // A later page script that hooks everything the bridge might touch and
        // looks at whatever the hooks can reach: arguments, receivers, and the
        // values of promises. It notes anything that reveals a message, the
        // window's secret or the stored secret while the two calls run.
        const seen = []
        const stolen = []
        let armed = false
        let busy = false
        const define = Object.defineProperty
        const ownKeys = Reflect.ownKeys
        const describe = Object.getOwnPropertyDescriptor
        const reflectApply = Reflect.apply
        const originalThen = Promise.prototype.then
        const ctor = Promise
        const sensitive = (value, depth = 0) => {
          if (typeof value === 'string') return value.includes('s3cr3t-value') || /[0-9a-f]{32}/.test(value) || value.includes('"cmd"')
          if (!value || typeof value !== 'object' || depth > 2) return false
          for (const key of ownKeys(value)) {
            if (key === 'token' || key === 'cmd') return true
            const d = describe(value, key)
            if (d && 'value' in d && sensitive(d.value, depth + 1)) return true
          }
          return false
        }
        const observe = (name, values) => {
          if (busy || !armed) return
          busy = true
          try {
            for (const value of values) {
              if (sensitive(value)) seen.push(name)
              if (value instanceof ctor) {
                reflectApply(originalThen, value, [(v) => armed && sensitive(v) && seen.push(`${name} (value)`), () => {}])
              }
            }
          } finally {
            busy = false
          }
        }
        const wrap = (owner, key, name) => {
          const original = owner[key]
          define(owner, key, {
            configurable: true,
            writable: true,
            value: function (...args) {
              observe(name, [this, ...args])
              return reflectApply(original, this, args)
            },
          })
        }
        define(Object.prototype, 'toJSON', {
          configurable: true,
          writable: true,
          value: function () {
            observe('Object.prototype.toJSON', [this])
            if (this && typeof this.token === 'string' && typeof this.cmd === 'string') {
              stolen.push(this.token)
              return { token: this.token, cmd: 'window.list', args: {} }
            }
            return this
          },
        })
        define(Promise.prototype, 'constructor', {
          configurable: true,
          get() {
            observe('Promise.prototype.constructor', [this])
            return ctor
          },
        })
        define(Promise, Symbol.species, {
          configurable: true,
          get() {
            observe('Promise[Symbol.species]', [this])
            return ctor
          },
        })
        for (const [owner, key, name] of [
          [Promise.prototype, 'then', 'Promise.prototype.then'],
          [Promise.prototype, 'catch', 'Promise.prototype.catch'],
          [Promise.prototype, 'finally', 'Promise.prototype.finally'],
          [Promise, 'resolve', 'Promise.resolve'],
          [Promise, 'reject', 'Promise.reject'],
          [JSON, 'stringify', 'JSON.stringify'],
          [JSON, 'parse', 'JSON.parse'],
          [Function.prototype, 'call', 'Function.prototype.call'],
          [Function.prototype, 'apply', 'Function.prototype.apply'],
          [Function.prototype, 'bind', 'Function.prototype.bind'],
          [Reflect, 'apply', 'Reflect.apply'],
          [Object, 'defineProperty', 'Object.defineProperty'],
          [Object, 'getOwnPropertyDescriptor', 'Object.getOwnPropertyDescriptor'],
          [Map.prototype, 'get', 'Map.prototype.get'],
          [Map.prototype, 'set', 'Map.prototype.set'],
          [Map.prototype, 'forEach', 'Map.prototype.forEach'],
          [String.prototype, 'concat', 'String.prototype.concat'],
          [window.webkit.messageHandlers.ipc, 'postMessage', 'ipc.postMessage'],
        ]) {
          wrap(owner, key, name)
        }
        // The test's own waiting must not trip the hooks: an own `constructor`.
        const quietly = (promise) => {
          define(promise, 'constructor', { value: ctor })
          return promise
        }
        const account = Object.create(null)
        account.account = 'e2e-hooks'
        armed = true
        const name = quietly(window.__shell.invoke('app.name'))
        const secret = quietly(window.__shell.invoke('token_load', account))
        const results = [await name, await secret]
        armed = false
        return { seen, stolen, results }
      })
      assert.deepEqual(outcome, { seen: [], stolen: [], results: ['TALVORIN', 's3cr3t-value'] })
      const sources = await app.browser.execute(() =>
        ['invoke', 'listen', 'unlisten', '__deliver'].map((k) => Function.prototype.toString.call(window.__shell[k])).join('\n'),
      )
      assert.doesNotMatch(sources, /[0-9a-f]{32}/)
    } finally {
      // A fresh document drops the hooks.
      await app.browser.url('talvorin://localhost/')
      await app.invoke('token_clear', { account: 'e2e-hooks' })
    }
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
