import { describe, expect, it } from 'vitest'
import { progressPercent, progressText } from './updateProgress'

describe('progressPercent', () => {
  it.each([
    [0, 1000, 0],
    [333, 1000, 33],
    [335, 1000, 34],
    [1000, 1000, 100],
    [1500, 1000, 100],
    [10, null, null],
    [10, 0, null],
  ])('%i of %o → %o', (downloaded, total, expected) => {
    expect(progressPercent(downloaded, total)).toBe(expected)
  })
})

describe('progressText', () => {
  it.each([
    ['downloading', 1048576, 4194304, '25%（1.0 MB）'],
    ['downloading', 1572864, null, '已下载 1.5 MB'],
    ['downloading', 0, 0, '已下载 0.0 MB'],
    ['installing', 4194304, 4194304, '安装中…'],
  ] as const)('%s %i of %o → %s', (phase, downloaded, total, expected) => {
    expect(progressText({ phase, downloaded, total })).toBe(expected)
  })
})
