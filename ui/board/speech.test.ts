import { afterEach, describe, expect, it, vi } from 'vitest'
import { speakText } from './speech'

class FakeUtterance {
  lang = ''
  rate = 1
  constructor(readonly text: string) {}
}

afterEach(() => {
  vi.unstubAllGlobals()
})

describe('speakText', () => {
  it('hands the text to speech synthesis in zh-CN at rate 1.05', () => {
    const speak = vi.fn()
    vi.stubGlobal('SpeechSynthesisUtterance', FakeUtterance)
    vi.stubGlobal('speechSynthesis', { speak })
    expect(speakText('进球！')).toBe(true)
    expect(speak).toHaveBeenCalledWith(expect.objectContaining({ text: '进球！', lang: 'zh-CN', rate: 1.05 }))
  })

  it.each([
    ['no speech synthesis', undefined, FakeUtterance],
    ['no utterance type', { speak: vi.fn() }, undefined],
    [
      'a failing service',
      {
        speak: () => {
          throw new Error('busy')
        },
      },
      FakeUtterance,
    ],
  ])('is false with %s', (_name, synth, utterance) => {
    vi.stubGlobal('speechSynthesis', synth)
    vi.stubGlobal('SpeechSynthesisUtterance', utterance)
    expect(speakText('进球！')).toBe(false)
  })
})
