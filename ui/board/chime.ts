// The goal chime: two short sine tones synthesised in the web view, so no sound
// file is needed. One audio output per window, created at first use and kept;
// it runs only around a chime, because a running output keeps the engine's
// audio pipeline rendering silence all the time.

/** The part of the web view's audio context the chime uses. */
export interface ChimeOutput {
  readonly currentTime: number
  readonly state: string
  readonly destination: AudioNode
  resume(): Promise<void>
  suspend(): Promise<void>
  createOscillator(): OscillatorNode
  createGain(): GainNode
}

type AudioOutputConstructor = new () => ChimeOutput

interface ChimeTone {
  frequency: number
  /** Seconds after the chime's start. */
  offset: number
  duration: number
}

/** C7 then E7. */
export const CHIME_TONES: readonly ChimeTone[] = [
  { frequency: 2093, offset: 0, duration: 0.11 },
  { frequency: 2637, offset: 0.14, duration: 0.16 },
]

const SILENT_GAIN = 0.0001
const PEAK_GAIN = 0.3
const ATTACK_S = 0.02
const RELEASE_TAIL_S = 0.03
/** From the chime's start until its last tone has stopped. */
const CHIME_LENGTH_MS = 1000 * (Math.max(...CHIME_TONES.map((t) => t.offset + t.duration)) + RELEASE_TAIL_S)
/** Kept running a little past the last tone, so nothing is cut on a late clock. */
export const SUSPEND_AFTER_MS = Math.ceil(CHIME_LENGTH_MS) + 500

let output: ChimeOutput | null = null
let unlockArmed = false
let suspendTimer: ReturnType<typeof setTimeout> | null = null
/** A suspend was asked for: the state may still read "running" until it completes. */
let resting = false

function outputConstructor(): AudioOutputConstructor | null {
  const scope = globalThis as { AudioContext?: unknown; webkitAudioContext?: unknown }
  const ctor = scope.AudioContext ?? scope.webkitAudioContext
  return typeof ctor === 'function' ? (ctor as AudioOutputConstructor) : null
}

/** This window's audio output, created on first use; null when the platform has none. */
export function audioOutput(): ChimeOutput | null {
  if (output) return output
  const Ctor = outputConstructor()
  if (!Ctor) return null
  try {
    output = new Ctor()
  } catch {
    // No usable audio device: try again at the next chime.
    output = null
  }
  return output
}

/** Suspends the output once it has run `SUSPEND_AFTER_MS` with nothing newer to play. */
function suspendLater(out: ChimeOutput): void {
  if (suspendTimer !== null) clearTimeout(suspendTimer)
  suspendTimer = setTimeout(() => {
    suspendTimer = null
    if (out.state !== 'running') return
    resting = true
    out.suspend().catch(() => {})
  }, SUSPEND_AFTER_MS)
}

/** Runs the output (resuming resolves later; tones are scheduled on its clock meanwhile), then suspends it again. */
function runForAWhile(out: ChimeOutput): void {
  if (suspendTimer !== null) clearTimeout(suspendTimer)
  suspendTimer = null
  if (out.state !== 'suspended' && !resting) {
    suspendLater(out)
    return
  }
  resting = false
  out.resume().then(
    () => suspendLater(out),
    () => {},
  )
}

function scheduleTone(out: ChimeOutput, tone: ChimeTone, t: number): void {
  const start = t + tone.offset
  const end = start + tone.duration
  const oscillator = out.createOscillator()
  const gain = out.createGain()
  oscillator.type = 'sine'
  oscillator.frequency.setValueAtTime(tone.frequency, start)
  gain.gain.setValueAtTime(SILENT_GAIN, start)
  gain.gain.exponentialRampToValueAtTime(PEAK_GAIN, start + ATTACK_S)
  gain.gain.exponentialRampToValueAtTime(SILENT_GAIN, end)
  oscillator.connect(gain)
  gain.connect(out.destination)
  oscillator.start(start)
  oscillator.stop(end + RELEASE_TAIL_S)
}

/** Schedules the two-tone chime; true when scheduled. */
export function playGoalChime(out: ChimeOutput | null = audioOutput()): boolean {
  if (!out) return false
  try {
    runForAWhile(out)
    const t = out.currentTime
    for (const tone of CHIME_TONES) scheduleTone(out, tone, t)
    return true
  } catch {
    return false
  }
}

function unlock(): void {
  const out = audioOutput()
  if (!out) return
  try {
    // Starting at a user's press lifts the engine's start restriction for good; the output then rests.
    runForAWhile(out)
  } catch {
    // Nothing to unlock; the chime will try again.
  }
}

/**
 * Web views start audio suspended until the user interacts; the first
 * pointer press or key press resumes it, so a later goal is heard. Once per window.
 */
export function armAudioUnlock(): void {
  if (unlockArmed) return
  unlockArmed = true
  window.addEventListener('pointerdown', unlock, { once: true })
  window.addEventListener('keydown', unlock, { once: true })
}
