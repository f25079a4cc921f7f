import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

const shell = vi.hoisted(() => ({ invoke: vi.fn() }))
vi.mock('../core/shell', () => shell)

class FakeUtterance {
  lang = ''
  rate = 1
  constructor(readonly text: string) {}
}

const ENGLISH = [{ lang: 'en-US' }, { lang: 'en-GB' }]

// The module remembers how the shell's speech went: a fresh copy per test.
async function speech() {
  vi.resetModules()
  return import('./speech')
}

beforeEach(() => {
  shell.invoke.mockReset()
})
afterEach(() => {
  vi.unstubAllGlobals()
})

describe('speakText', () => {
  it.each([
    ['lists a Chinese voice', () => [...ENGLISH, { lang: 'zh-CN' }]],
    ['lists a Mandarin voice by its own code', () => [{ lang: 'cmn_CN' }]],
    ['lists a voice coded only "zh"', () => [{ lang: 'zh' }]],
    ['cannot list its voices', undefined],
  ])('hands the text to the web view in zh-CN at rate 1.05 when it %s', async (_name, getVoices) => {
    const { speakText } = await speech()
    const speak = vi.fn()
    vi.stubGlobal('SpeechSynthesisUtterance', FakeUtterance)
    vi.stubGlobal('speechSynthesis', { speak, getVoices })
    expect(speakText('进球！')).toBe(true)
    expect(speak).toHaveBeenCalledWith(expect.objectContaining({ text: '进球！', lang: 'zh-CN', rate: 1.05 }))
    expect(shell.invoke).not.toHaveBeenCalled()
  })

  it('is false when the web view has a Chinese voice and fails', async () => {
    const { speakText } = await speech()
    vi.stubGlobal('SpeechSynthesisUtterance', FakeUtterance)
    vi.stubGlobal('speechSynthesis', {
      getVoices: () => [{ lang: 'zh-CN' }],
      speak: () => {
        throw new Error('busy')
      },
    })
    expect(speakText('进球！')).toBe(false)
  })

  it.each([
    ['offers English voices only', { speak: vi.fn(), getVoices: () => ENGLISH }, FakeUtterance],
    ['offers no voice yet', { speak: vi.fn(), getVoices: () => [] }, FakeUtterance],
    ['offers only a voice whose code merely contains "zh"', { speak: vi.fn(), getVoices: () => [{ lang: 'tzh-MX' }] }, FakeUtterance],
    [
      'fails to list its voices',
      {
        speak: vi.fn(),
        getVoices: () => {
          throw new Error('not ready')
        },
      },
      FakeUtterance,
    ],
    ['has no speech synthesis', undefined, FakeUtterance],
    ['has no utterance type', { speak: vi.fn() }, undefined],
  ])('hands the text to the shell at rate 1.05 when the web view %s', async (_name, synth, utterance) => {
    const { speakText } = await speech()
    vi.stubGlobal('speechSynthesis', synth)
    vi.stubGlobal('SpeechSynthesisUtterance', utterance)
    shell.invoke.mockResolvedValue({ spoken: true })
    expect(speakText('进球！主队得分，比分 1 比 0')).toBe(true)
    expect(shell.invoke).toHaveBeenCalledWith('speech.speak', { text: '进球！主队得分，比分 1 比 0', rate: 1.05 })
    if (synth) expect(synth.speak).not.toHaveBeenCalled()
  })

  it('reports "not spoken" after the shell could not speak, and asks again at every goal', async () => {
    const { speakText } = await speech()
    vi.stubGlobal('speechSynthesis', { speak: vi.fn(), getVoices: () => ENGLISH })
    vi.stubGlobal('SpeechSynthesisUtterance', FakeUtterance)
    shell.invoke.mockRejectedValue('speech: Cannot initialize the audio device')
    expect(speakText('进球！')).toBe(true)
    await vi.waitFor(() => expect(speakText('进球！')).toBe(false))
    // A device that came back: the next goal is spoken and reported so again.
    shell.invoke.mockResolvedValue({ spoken: true })
    speakText('进球！')
    await vi.waitFor(() => expect(speakText('进球！')).toBe(true))
    expect(shell.invoke.mock.calls.every(([name]) => name === 'speech.speak')).toBe(true)
  })
})

describe('checkSpeech', () => {
  it.each([
    ['the shell speaks', { spoken: true }, null],
    ['no audio output', 'speech: Cannot initialize the audio device', 'audio'],
    ['no Mandarin voice', 'speech: no Mandarin voice (cmn): Voice not found', 'voice'],
    ['no speech data', 'speech: no speech data: No such file or directory', 'voice'],
    ['an unknown shell', 'speech.check: not supported by this shell', 'other'],
    [
      'no bridge at all',
      () => {
        throw new Error('no bridge')
      },
      'other',
    ],
  ])('without a Chinese web voice: %s', async (_name, outcome, expected) => {
    const { checkSpeech } = await speech()
    vi.stubGlobal('speechSynthesis', { speak: vi.fn(), getVoices: () => ENGLISH })
    vi.stubGlobal('SpeechSynthesisUtterance', FakeUtterance)
    if (typeof outcome === 'string') shell.invoke.mockRejectedValue(outcome)
    else if (typeof outcome === 'function') shell.invoke.mockImplementation(outcome)
    else shell.invoke.mockResolvedValue(outcome)
    expect(await checkSpeech()).toBe(expected)
    expect(shell.invoke).toHaveBeenCalledWith('speech.check')
  })

  it.each([
    ['speaks Chinese', { speak: vi.fn(), getVoices: () => [{ lang: 'zh-CN' }] }, FakeUtterance, false],
    ['has a Chinese voice but no utterance type', { speak: vi.fn(), getVoices: () => [{ lang: 'zh-CN' }] }, undefined, true],
    ['has no speech synthesis', undefined, FakeUtterance, true],
  ])('asks the shell only when the web view cannot speak Chinese: it %s', async (_name, synth, utterance, asksShell) => {
    const { checkSpeech } = await speech()
    vi.stubGlobal('speechSynthesis', synth)
    vi.stubGlobal('SpeechSynthesisUtterance', utterance)
    shell.invoke.mockRejectedValue('speech: Cannot initialize the audio device')
    expect(await checkSpeech()).toBe(asksShell ? 'audio' : null)
    expect(shell.invoke.mock.calls).toEqual(asksShell ? [['speech.check']] : [])
  })
})
