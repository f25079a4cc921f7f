import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { ChimeOutput } from './chime'

type Call = [string, ...unknown[]]

/**
 * A stand-in for the web view's audio context that records what the chime
 * schedules: each node logs its calls with the node's serial number.
 */
class RecordingOutput {
  static created = 0
  readonly calls: Call[] = []
  state = 'suspended'
  currentTime = 12.5
  destination = { name: 'destination' }
  private nodes = 0
  failOn = ''

  constructor() {
    RecordingOutput.created += 1
  }

  resume = (): Promise<void> => {
    this.calls.push(['resume'])
    this.state = 'running'
    return Promise.resolve()
  }

  suspend = (): Promise<void> => {
    this.calls.push(['suspend'])
    this.state = 'suspended'
    return Promise.resolve()
  }

  private param(owner: string, name: string) {
    return {
      setValueAtTime: (v: number, t: number) => this.log(`${owner}.${name}.set`, v, t),
      exponentialRampToValueAtTime: (v: number, t: number) => this.log(`${owner}.${name}.ramp`, v, t),
    }
  }

  private log(what: string, ...args: unknown[]): void {
    if (this.failOn === what) throw new Error('audio failure')
    this.calls.push([what, ...args])
  }

  createOscillator = () => {
    const id = `osc${++this.nodes}`
    const node = {
      id,
      type: 'square',
      frequency: this.param(id, 'frequency'),
      connect: (target: { id?: string }) => this.log(`${id}.connect`, target.id),
      start: (t: number) => this.log(`${id}.start`, node.type, t),
      stop: (t: number) => this.log(`${id}.stop`, t),
    }
    return node
  }

  createGain = () => {
    const id = `gain${++this.nodes}`
    return {
      id,
      gain: this.param(id, 'gain'),
      connect: (target: { id?: string; name?: string }) => this.log(`${id}.connect`, target.id ?? target.name),
    }
  }
}

const asOutput = (o: RecordingOutput) => o as unknown as ChimeOutput

async function freshChime() {
  vi.resetModules()
  return import('./chime')
}

beforeEach(() => {
  RecordingOutput.created = 0
})

afterEach(() => {
  vi.unstubAllGlobals()
})

function round(calls: Call[]): Call[] {
  return calls.map(([what, ...args]) => [what, ...args.map((a) => (typeof a === 'number' ? Math.round(a * 1e6) / 1e6 : a))] as Call)
}

describe('playGoalChime', () => {
  it('resumes the output and schedules C7 then E7 with their envelopes', async () => {
    const { playGoalChime } = await freshChime()
    const out = new RecordingOutput()
    expect(playGoalChime(asOutput(out))).toBe(true)
    const t = 12.5
    expect(round(out.calls)).toEqual(
      round([
        ['resume'],
        ['osc1.frequency.set', 2093, t],
        ['gain2.gain.set', 0.0001, t],
        ['gain2.gain.ramp', 0.3, t + 0.02],
        ['gain2.gain.ramp', 0.0001, t + 0.11],
        ['osc1.connect', 'gain2'],
        ['gain2.connect', 'destination'],
        ['osc1.start', 'sine', t],
        ['osc1.stop', t + 0.11 + 0.03],
        ['osc3.frequency.set', 2637, t + 0.14],
        ['gain4.gain.set', 0.0001, t + 0.14],
        ['gain4.gain.ramp', 0.3, t + 0.16],
        ['gain4.gain.ramp', 0.0001, t + 0.3],
        ['osc3.connect', 'gain4'],
        ['gain4.connect', 'destination'],
        ['osc3.start', 'sine', t + 0.14],
        ['osc3.stop', t + 0.33],
      ]),
    )
  })

  it('does not resume an output that already runs', async () => {
    const { playGoalChime } = await freshChime()
    const out = new RecordingOutput()
    out.state = 'running'
    playGoalChime(asOutput(out))
    expect(out.calls.some(([what]) => what === 'resume')).toBe(false)
  })

  it('reports a failure while scheduling as not played', async () => {
    const { playGoalChime } = await freshChime()
    const out = new RecordingOutput()
    out.failOn = 'osc3.start'
    expect(playGoalChime(asOutput(out))).toBe(false)
  })

  it.each([
    ['no audio API', undefined, undefined],
    ['a constructor that throws', () => { throw new Error('no device') }, undefined],
  ])('plays nothing with %s', async (_name, standard, prefixed) => {
    vi.stubGlobal('AudioContext', standard === undefined ? undefined : function () { (standard as () => void)() })
    vi.stubGlobal('webkitAudioContext', prefixed)
    const { playGoalChime, audioOutput } = await freshChime()
    expect(playGoalChime()).toBe(false)
    expect(audioOutput()).toBeNull()
  })

  it('creates one output per window, through the vendor-prefixed name when that is all there is', async () => {
    vi.stubGlobal('AudioContext', undefined)
    vi.stubGlobal('webkitAudioContext', RecordingOutput)
    const { playGoalChime, audioOutput } = await freshChime()
    expect(playGoalChime()).toBe(true)
    expect(playGoalChime()).toBe(true)
    expect(RecordingOutput.created).toBe(1)
    expect((audioOutput() as unknown as RecordingOutput).calls.filter(([w]) => w.endsWith('.start'))).toHaveLength(4)
  })
})

describe('the output rests between chimes', () => {
  afterEach(() => {
    vi.useRealTimers()
  })
  const states = (out: RecordingOutput) => out.calls.filter(([w]) => w === 'resume' || w === 'suspend').map(([w]) => w)

  it('is suspended once the chime has faded; the next chime resumes it', async () => {
    vi.useFakeTimers()
    const { playGoalChime, SUSPEND_AFTER_MS } = await freshChime()
    const out = new RecordingOutput()
    playGoalChime(asOutput(out))
    await vi.advanceTimersByTimeAsync(SUSPEND_AFTER_MS - 1)
    expect(states(out)).toEqual(['resume'])
    await vi.advanceTimersByTimeAsync(1)
    expect(states(out)).toEqual(['resume', 'suspend'])
    playGoalChime(asOutput(out))
    expect(states(out)).toEqual(['resume', 'suspend', 'resume'])
  })

  it('a second chime while the first plays keeps it running until the second has faded', async () => {
    vi.useFakeTimers()
    const { playGoalChime, SUSPEND_AFTER_MS } = await freshChime()
    const out = new RecordingOutput()
    playGoalChime(asOutput(out))
    await vi.advanceTimersByTimeAsync(SUSPEND_AFTER_MS - 100)
    playGoalChime(asOutput(out))
    await vi.advanceTimersByTimeAsync(SUSPEND_AFTER_MS - 1)
    expect(states(out)).toEqual(['resume'])
    await vi.advanceTimersByTimeAsync(1)
    expect(states(out)).toEqual(['resume', 'suspend'])
  })

  it('a chime asked for while a suspend is under way resumes the output', async () => {
    vi.useFakeTimers()
    const { playGoalChime, SUSPEND_AFTER_MS } = await freshChime()
    const out = new RecordingOutput()
    // The engine reports the new state only once the suspend completes.
    out.suspend = () => {
      out.calls.push(['suspend'])
      return new Promise(() => {})
    }
    playGoalChime(asOutput(out))
    await vi.advanceTimersByTimeAsync(SUSPEND_AFTER_MS)
    expect(out.state).toBe('running')
    playGoalChime(asOutput(out))
    expect(states(out)).toEqual(['resume', 'suspend', 'resume'])
  })

  it('the unlock at the first press starts the output and lets it rest afterwards', async () => {
    vi.useFakeTimers()
    vi.stubGlobal('AudioContext', RecordingOutput)
    const { armAudioUnlock, audioOutput, SUSPEND_AFTER_MS } = await freshChime()
    armAudioUnlock()
    window.dispatchEvent(new Event('pointerdown'))
    const out = audioOutput() as unknown as RecordingOutput
    await vi.advanceTimersByTimeAsync(SUSPEND_AFTER_MS)
    expect(states(out)).toEqual(['resume', 'suspend'])
  })
})

describe('armAudioUnlock', () => {
  it('resumes the suspended output at the first pointer press and the first key press only', async () => {
    vi.stubGlobal('AudioContext', RecordingOutput)
    const { armAudioUnlock, audioOutput } = await freshChime()
    armAudioUnlock()
    armAudioUnlock()
    window.dispatchEvent(new Event('pointerdown'))
    const out = audioOutput() as unknown as RecordingOutput
    expect(out.calls).toEqual([['resume']])
    // A view mounted again arms nothing more.
    armAudioUnlock()
    out.state = 'suspended'
    window.dispatchEvent(new Event('pointerdown'))
    expect(out.calls).toEqual([['resume']])
    window.dispatchEvent(new Event('keydown'))
    expect(out.calls).toEqual([['resume'], ['resume']])
    out.state = 'suspended'
    window.dispatchEvent(new Event('keydown'))
    expect(out.calls).toHaveLength(2)
    expect(RecordingOutput.created).toBe(1)
  })
})
