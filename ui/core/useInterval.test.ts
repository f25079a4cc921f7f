import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { mount } from '@vue/test-utils'
import { useInterval, useTimeout } from './useInterval'

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

function host(setup: () => void) {
  return mount(defineComponent({ setup: () => (setup(), () => h('div')) }))
}

describe('useInterval', () => {
  it('ticks once started and stops for good when the component unmounts', () => {
    const fn = vi.fn()
    const wrapper = host(() => useInterval(fn, 1000).start())
    vi.advanceTimersByTime(3000)
    expect(fn).toHaveBeenCalledTimes(3)
    wrapper.unmount()
    vi.advanceTimersByTime(5000)
    expect(fn).toHaveBeenCalledTimes(3)
  })

  it('restarting does not double the period', () => {
    const fn = vi.fn()
    const timer = useInterval(fn, 1000)
    timer.start()
    timer.start()
    vi.advanceTimersByTime(2000)
    expect(fn).toHaveBeenCalledTimes(2)
    expect(timer.running).toBe(true)
    timer.stop()
    expect(timer.running).toBe(false)
  })
})

describe('useTimeout', () => {
  it('a new start replaces the pending one', () => {
    const first = vi.fn()
    const second = vi.fn()
    const timeout = useTimeout()
    timeout.start(first, 1000)
    vi.advanceTimersByTime(500)
    timeout.start(second, 1000)
    vi.advanceTimersByTime(999)
    expect(second).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(first).not.toHaveBeenCalled()
    expect(second).toHaveBeenCalledTimes(1)
  })

  it('is cancelled when the component unmounts', () => {
    const fn = vi.fn()
    const wrapper = host(() => useTimeout().start(fn, 1000))
    wrapper.unmount()
    vi.advanceTimersByTime(2000)
    expect(fn).not.toHaveBeenCalled()
  })
})
