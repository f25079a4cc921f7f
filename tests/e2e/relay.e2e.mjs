// The relay and credential commands through the real app: api_request and
// upload_avatar to a loopback HTTP server that records what arrived, and a
// token_store / token_load / token_clear round trip in the session's keyring.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import http from 'node:http'
import { startApp } from './lib/harness.mjs'

// Records each request and answers by path: /limited is a 429 with
// Retry-After, everything else echoes the request back as JSON.
function startRecorder() {
  const seen = []
  const server = http.createServer((req, res) => {
    const chunks = []
    req.on('data', (c) => chunks.push(c))
    req.on('end', () => {
      const body = Buffer.concat(chunks)
      seen.push({ method: req.method, url: req.url, headers: req.headers, body })
      if (req.url.endsWith('/limited')) {
        res.writeHead(429, { 'Retry-After': '30', 'Content-Type': 'application/json' })
        res.end('{"code":429,"message":"too many"}')
        return
      }
      res.writeHead(200, { 'Content-Type': 'application/json' })
      res.end(JSON.stringify({ method: req.method, url: req.url, bodyLength: body.length }))
    })
  })
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ server, seen, origin: `http://127.0.0.1:${server.address().port}` }))
  })
}

describe('relay commands in the app', () => {
  let recorder
  let app

  before(async () => {
    recorder = await startRecorder()
    app = await startApp({ sim: false, env: { TALVOR_API_BASE: `${recorder.origin}/api/vuvidere/` } })
  })

  after(async () => {
    await app?.close()
    recorder?.server.close()
  })

  it('api_request relays method, path, token and body and replies with status, body and retryAfter', async () => {
    recorder.seen.length = 0
    const reply = await app.invoke('api_request', { method: 'post', path: '/auth/login?x=1', body: '{"a":1}', token: 'tk' })
    assert.equal(reply.ok, true, reply.error)
    assert.deepEqual(Object.keys(reply.value), ['status', 'body', 'retryAfter'])
    assert.equal(reply.value.status, 200)
    assert.equal(reply.value.retryAfter, null)
    assert.deepEqual(JSON.parse(reply.value.body), { method: 'POST', url: '/api/vuvidere/auth/login?x=1', bodyLength: 7 })
    const [request] = recorder.seen
    assert.equal(request.headers.authorization, 'Bearer tk')
    assert.equal(request.headers.accept, 'application/json')
    assert.equal(request.headers['content-type'], 'application/json')
    assert.equal(request.headers['user-agent'], undefined)
    assert.equal(request.body.toString(), '{"a":1}')
  })

  it('api_request passes a 429 through with its Retry-After', async () => {
    const reply = await app.invoke('api_request', { method: 'GET', path: '/limited', body: null, token: null })
    assert.deepEqual(reply, { ok: true, value: { status: 429, body: '{"code":429,"message":"too many"}', retryAfter: 30 } })
  })

  it('api_request refuses an unsupported method without sending anything', async () => {
    recorder.seen.length = 0
    const reply = await app.invoke('api_request', { method: 'patch', path: '/x' })
    assert.deepEqual(reply, { ok: false, error: 'unsupported method: PATCH' })
    assert.equal(recorder.seen.length, 0)
  })

  it('upload_avatar sends one "file" part', async () => {
    recorder.seen.length = 0
    const png = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0xff, 0x00])
    const reply = await app.invoke('upload_avatar', {
      bytesBase64: png.toString('base64'),
      filename: 'me.png',
      mime: 'image/png',
      token: 'tk',
    })
    assert.equal(reply.ok, true, reply.error)
    assert.equal(reply.value.status, 200)
    assert.equal(reply.value.retryAfter, null)
    const [request] = recorder.seen
    assert.equal(request.url, '/api/vuvidere/users/me/avatar')
    assert.equal(request.headers.authorization, 'Bearer tk')
    const boundary = request.headers['content-type'].match(/^multipart\/form-data; boundary=(.+)$/)[1]
    const text = request.body.toString('latin1')
    assert.equal(text.split(`--${boundary}\r\n`).length, 2, 'exactly one part')
    assert.match(text, /Content-Disposition: form-data; name="file"; filename="me.png"\r\nContent-Type: image\/png\r\n\r\n/)
    assert.ok(request.body.includes(png), 'the part carries the image bytes')
  })

  it('upload_avatar refuses text that is not canonical Base64', async () => {
    const reply = await app.invoke('upload_avatar', { bytesBase64: 'iVBORw0KGgo', filename: 'a.png', mime: 'image/png', token: 't' })
    assert.equal(reply.ok, false)
    assert.match(reply.error, /^base64 decode: /)
  })

  it('token_store, token_load and token_clear round-trip through the keyring', async () => {
    const session = JSON.stringify({ account: 'u1', accessToken: 'a', refreshToken: 'r', expiresAt: 1 })
    assert.deepEqual(await app.invoke('token_load', { account: 'session' }), { ok: true, value: null })
    assert.deepEqual(await app.invoke('token_store', { account: 'session', secret: session }), { ok: true, value: null })
    assert.deepEqual(await app.invoke('token_load', { account: 'session' }), { ok: true, value: session })
    assert.deepEqual(await app.invoke('token_clear', { account: 'session' }), { ok: true, value: null })
    assert.deepEqual(await app.invoke('token_load', { account: 'session' }), { ok: true, value: null })
    const refused = await app.invoke('token_load', { account: '' })
    assert.equal(refused.ok, false)
    assert.match(refused.error, /^keyring entry: /)
  })
})
