import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import H2H from './H2H.vue'
import IntelBrief from './IntelBrief.vue'
import Lineups from './Lineups.vue'
import RecentForm from './RecentForm.vue'

// Tests run at UTC+8 (vite.config): 2024-01-15T20:00 UTC is the 16th locally.
const recent = (home: number, away: number, score: unknown, kickoffTime = '2024-01-15T20:00:00') => ({
  id: `r${home}${away}`,
  kickoffTime,
  homeTeamId: home,
  homeTeamName: `Team ${home}`,
  homeTeamNameI18n: home === 7 ? '七队' : '',
  awayTeamId: away,
  awayTeamName: `Team ${away}`,
  awayTeamNameI18n: null,
  score: typeof score === 'string' ? score : JSON.stringify(score),
})

describe('RecentForm', () => {
  it('shows each match from the side’s own point of view', () => {
    const data = {
      home: [
        recent(7, 1, { fulltime: { home: 1, away: 3 } }),
        recent(1, 7, { fulltime: { home: 2, away: 0 } }),
        recent(1, 2, { fulltime: { home: 1, away: 1 } }),
        recent(1, 3, { halftime: { home: 1, away: 1 } }),
        recent(1, 4, '{broken'),
        { ...recent(1, 5, { fulltime: { home: 2, away: 2 } }), awayTeamName: 5 },
      ],
      away: [],
    }
    const wrapper = mount(RecentForm, { props: { data, homeTeamId: 1, awayTeamId: 2 } })
    const rows = wrapper.get('[data-test=form-home]').findAll('[data-test=form-row]').map((r) => r.findAll('span').map((s) => s.text()))
    expect(rows).toEqual([
      ['01/16', '七队', '1:3', 'W'],
      ['01/16', 'Team 7', '2:0', 'W'],
      ['01/16', 'Team 2', '1:1', 'D'],
      ['01/16', 'Team 3', '—', '?'],
      ['01/16', 'Team 4', '—', '?'],
      ['01/16', '', '2:2', 'D'],
    ])
    expect(wrapper.get('[data-test=form-away]').text()).toBe('客队近况暂无数据')
  })

  it.each([[null], ['']])('shows at most 8 matches, and nothing for a side whose team id is %j', (awayTeamId) => {
    const list = Array.from({ length: 12 }, (_, i) => recent(1, 10 + i, { fulltime: { home: 0, away: 1 } }))
    const wrapper = mount(RecentForm, { props: { data: { home: list, away: list }, homeTeamId: '1', awayTeamId } })
    expect(wrapper.get('[data-test=form-home]').findAll('[data-test=form-row]')).toHaveLength(8)
    expect(wrapper.get('[data-test=form-home]').text()).toContain('L')
    expect(wrapper.get('[data-test=form-away]').text()).toBe('客队近况暂无数据')
  })
})

describe('H2H', () => {
  const row = (i: number, winner: string, homeScore: number | null = 1, awayScore: number | null = 0) => ({
    id: `h${i}`,
    matchKickoffTime: '2023-12-31T18:00:00',
    homeTeamName: 'Home FC',
    homeTeamNameI18n: '主城',
    awayTeamName: 'Away FC',
    awayTeamNameI18n: '',
    homeScore,
    awayScore,
    winner,
  })

  it('shows 10 of 15 rows with local dates, scores and the winner marked', () => {
    const rows = [row(0, 'HOME'), row(1, 'DRAW', 1, 1), row(2, 'AWAY', 0, 2), row(3, 'DRAW', null, null), ...Array.from({ length: 11 }, (_, i) => row(i + 4, 'HOME'))]
    const wrapper = mount(H2H, { props: { data: rows } })
    const lines = wrapper.findAll('[data-test=h2h-row]')
    expect(lines).toHaveLength(10)
    expect(lines[0]!.findAll('span').map((s) => s.text())).toEqual(['24/01/01', '主城', '1 : 0', 'Away FC'])
    expect(lines[0]!.find('.won').text()).toBe('主城')
    expect(lines[1]!.find('.won').exists()).toBe(false)
    expect(lines[2]!.find('.won').text()).toBe('Away FC')
    expect(lines[3]!.text()).toContain('—')
  })

  it.each([[[]], [null], ['not a list']])('says there are no meetings for %j', (data) => {
    expect(mount(H2H, { props: { data: data as unknown[] | null } }).text()).toBe('历史交锋暂无交锋记录')
  })
})

describe('Lineups', () => {
  it('groups players G, D, M, F in list order and leaves out unknown positions', () => {
    const data = {
      home: {
        teamName: '主城',
        formation: '4-4-2',
        coach: 'Ann Lee',
        startXI: [
          { name: 'Fw', number: 9, pos: 'F' },
          { name: 'D1', number: 4, pos: 'D' },
          { name: 'Gk', number: 1, pos: 'G' },
          { name: 'D2', pos: 'D' },
          { name: '', number: 8, pos: 'M' },
          { name: 'Nobody', number: 12 },
          { name: 'Sub', number: 13, pos: 'S' },
        ],
      },
      away: { formation: null, startXI: [{ name: 'X', number: 5 }] },
    }
    const wrapper = mount(Lineups, { props: { data } })
    const home = wrapper.get('[data-test=lineup-home]')
    expect(home.get('h3').text()).toBe('主队 主城')
    expect(home.findAll('.pos').map((p) => p.text())).toEqual(['门将', '后卫', '中场', '前锋'])
    expect(home.findAll('[data-test=player]').map((p) => p.text())).toEqual(['1Gk', '4D1', '—D2', '8—', '9Fw'])
    expect(home.get('.meta').text()).toBe('阵型 4-4-2 · 教练 Ann Lee')
    const away = wrapper.get('[data-test=lineup-away]')
    expect(away.get('h3').text()).toBe('客队')
    expect(away.get('.meta').text()).toBe('阵型 — · 教练 —')
    expect(away.text()).toContain('阵容未公布')
  })
})

describe('IntelBrief', () => {
  it('labels known kinds and shows other kinds as they come', () => {
    const kinds = ['FORM', 'STANDING', 'ODDS', 'H2H', 'INJURY', 'LINEUP', 'NEWS', 'WEATHER']
    const data = [...kinds.map((kind) => ({ kind, text: '说明' })), { text: '无类' }, { kind: 'NEWS' }]
    const wrapper = mount(IntelBrief, { props: { data } })
    expect(wrapper.findAll('[data-test=intel-card]').map((c) => [c.get('.kind').text(), c.get('p').text()])).toEqual([
      ['近况', '说明'],
      ['排名', '说明'],
      ['赔率', '说明'],
      ['交锋', '说明'],
      ['伤停', '说明'],
      ['阵容', '说明'],
      ['情报', '说明'],
      ['WEATHER', '说明'],
      ['', '无类'],
      ['情报', ''],
    ])
  })

  it.each([[[]], [null], ['not a list']])('says there is no intelligence for %j', (data) => {
    expect(mount(IntelBrief, { props: { data } }).text()).toBe('暂无情报')
  })
})
