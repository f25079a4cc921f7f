// Spoken goal alerts. The web view's speech synthesis speaks when it offers a
// Chinese voice; otherwise the shell speaks Mandarin itself (speech.speak,
// espeak-ng's "cmn" voice). Best effort either way.

import { invoke } from '../core/shell'

export const SPEECH_LANG = 'zh-CN'
export const SPEECH_RATE = 1.05

interface Voice {
  lang: string
}

interface SpeechScope {
  speechSynthesis?: { speak(utterance: SpeechSynthesisUtterance): void; getVoices?(): readonly Voice[] }
  SpeechSynthesisUtterance?: new (text: string) => SpeechSynthesisUtterance
}

/**
 * Whether the web view speaks Chinese: true when it lists a Chinese voice, or
 * when it cannot list its voices at all (then it is simply asked).
 */
export function webSpeaksChinese(synth: NonNullable<SpeechScope['speechSynthesis']>): boolean {
  if (typeof synth.getVoices !== 'function') return true
  try {
    return synth.getVoices().some((v) => /^(zh|cmn)([-_]|$)/i.test(String(v.lang)))
  } catch {
    return false
  }
}

// What the last attempt of the shell's speech showed: a failure (no audio
// output, no voice) makes later goals report "not spoken" until one succeeds.
let shellSpeech: 'unknown' | 'ready' | 'missing' = 'unknown'
let shellProblem = ''

/** The shell's answer; a missing bridge reads as a failure like any other. */
function askShell(name: string, args?: Record<string, unknown>): Promise<unknown> {
  try {
    return Promise.resolve(args ? invoke(name, args) : invoke(name))
  } catch (e) {
    return Promise.reject(e)
  }
}

function noteShellOutcome(outcome: Promise<unknown>): Promise<void> {
  return outcome.then(
    () => {
      shellSpeech = 'ready'
      shellProblem = ''
    },
    (e: unknown) => {
      shellSpeech = 'missing'
      shellProblem = typeof e === 'string' ? e : e instanceof Error ? e.message : String(e)
    },
  )
}

function speakInShell(text: string): boolean {
  const known = shellSpeech
  // Asked at every goal: an audio device may have come back since.
  void noteShellOutcome(askShell('speech.speak', { text, rate: SPEECH_RATE }))
  return known !== 'missing'
}

/** Speaks the text in Chinese; true when handed to a speech service that works as far as is known. */
export function speakText(text: string): boolean {
  const scope = globalThis as SpeechScope
  const synth = scope.speechSynthesis
  const Utterance = scope.SpeechSynthesisUtterance
  if (!synth || typeof Utterance !== 'function' || !webSpeaksChinese(synth)) return speakInShell(text)
  try {
    const utterance = new Utterance(text)
    utterance.lang = SPEECH_LANG
    utterance.rate = SPEECH_RATE
    synth.speak(utterance)
    return true
  } catch {
    return false
  }
}

/** Why goals cannot be spoken here, as the settings view says it; null when they can. */
export type SpeechProblem = 'audio' | 'voice' | 'other' | null

export function speechProblemOf(text: string): Exclude<SpeechProblem, null> {
  if (/audio/i.test(text)) return 'audio'
  if (/voice|speech data/i.test(text)) return 'voice'
  return 'other'
}

/**
 * Checks whether goals can be spoken: the web view's Chinese voice, else the
 * shell's speech (which needs an audio output and the Mandarin voice).
 */
export async function checkSpeech(): Promise<SpeechProblem> {
  const scope = globalThis as SpeechScope
  if (scope.speechSynthesis && typeof scope.SpeechSynthesisUtterance === 'function' && webSpeaksChinese(scope.speechSynthesis)) {
    return null
  }
  await noteShellOutcome(askShell('speech.check'))
  return shellSpeech === 'missing' ? speechProblemOf(shellProblem) : null
}
