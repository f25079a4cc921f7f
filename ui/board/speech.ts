// Spoken goal alerts through the web view's speech synthesis. Best effort: a
// platform without a Chinese voice may stay silent.

export const SPEECH_LANG = 'zh-CN'
export const SPEECH_RATE = 1.05

interface SpeechScope {
  speechSynthesis?: { speak(utterance: SpeechSynthesisUtterance): void }
  SpeechSynthesisUtterance?: new (text: string) => SpeechSynthesisUtterance
}

/** Speaks the text in Chinese; true when handed to the speech service. */
export function speakText(text: string): boolean {
  const scope = globalThis as SpeechScope
  const synth = scope.speechSynthesis
  const Utterance = scope.SpeechSynthesisUtterance
  if (!synth || typeof Utterance !== 'function') return false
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
