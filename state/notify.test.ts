import { describe, expect, it } from 'vitest';
import type { OwnStatus } from '../model';
import { makeDm, makeMessage, makeServer, makeTextChannel, makeUser } from '../model/fixtures';
import { initialCall } from './call';
import {
  loadNotifyPrefs,
  loadOwnStatus,
  NOTIFY_KEY,
  notificationFor,
  saveNotifyPrefs,
  STATUS_KEY,
} from './notify';
import { initialState } from './reducers/session';
import { memPrefs } from './testSupport';
import type { SessionState } from './types';

describe('notification rule', () => {
  const me = makeUser({ id: 'me' });
  const server = makeServer({
    id: 's',
    name: 'Clube',
    textChannels: [makeTextChannel({ id: 'geral', name: 'geral', serverId: 's' })],
  });
  const state = (status: OwnStatus, view: 'dm1' | 'dm2' | 'server'): SessionState => ({
    ...initialState(status, initialCall()),
    user: me,
    serverList: [server],
    dms: [makeDm({ id: 'dm1' }), makeDm({ id: 'dm2' })],
    homeOpen: view !== 'server',
    activeDmId: view === 'server' ? 'dm1' : view,
  });
  const from = (channelId: string, authorId = 'ana') =>
    makeMessage({ channelId, authorId, authorName: 'Ana', content: 'oi' });

  type Row = [
    string,
    OwnStatus,
    { dms: boolean; servers: boolean },
    boolean,
    'dm1' | 'dm2' | 'server',
    string,
    string | null,
  ];
  const on = { dms: true, servers: true };
  const rows: Row[] = [
    // name, status, prefs, focused, shown, channel, expected title (null: none)
    ['dm, focused, that conversation shown', 'online', on, true, 'dm1', 'dm1', null],
    ['dm, focused, another conversation shown', 'online', on, true, 'dm2', 'dm1', 'Ana'],
    ['dm, focused, a server shown (home closed)', 'online', on, true, 'server', 'dm1', 'Ana'],
    ['dm, not focused, that conversation shown', 'online', on, false, 'dm1', 'dm1', 'Ana'],
    ['dm with the dms switch off', 'online', { dms: false, servers: true }, false, 'server', 'dm1', null],
    ['dm while invisible', 'invisible', on, false, 'server', 'dm1', 'Ana'],
    ['dm while dnd', 'dnd', on, false, 'server', 'dm1', null],
    ['server message, not focused', 'online', on, false, 'dm1', 'geral', 'Ana em #geral · Clube'],
    ['server message, focused on that very channel', 'online', on, true, 'server', 'geral', null],
    [
      'server message with the servers switch off',
      'online',
      { dms: true, servers: false },
      false,
      'server',
      'geral',
      null,
    ],
    [
      'server message, dms switch off does not matter',
      'online',
      { dms: false, servers: true },
      false,
      'server',
      'geral',
      'Ana em #geral · Clube',
    ],
    ['server message while dnd', 'dnd', on, false, 'server', 'geral', null],
    ['message of an unlisted channel', 'online', on, false, 'server', 'unknown', null],
  ];

  it.each(rows)('%s', (_name, status, prefs, focused, shown, channel, title) => {
    const note = notificationFor(state(status, shown), from(channel), prefs, focused);
    expect(note?.title ?? null).toBe(title);
    if (note) expect(note.body).toBe('oi');
  });

  it('never for own messages', () => {
    expect(notificationFor(state('online', 'server'), from('dm1', 'me'), on, false)).toBeNull();
  });
});

describe('NotifyPrefs storage', () => {
  it.each([
    ['missing', undefined, { dms: true, servers: true }],
    ['not JSON', '{nope', { dms: true, servers: true }],
    ['only dms off', '{"dms":false}', { dms: false, servers: true }],
    ['null values', '{"dms":null,"servers":false}', { dms: true, servers: false }],
    ['a JSON number', '7', { dms: true, servers: true }],
  ])('%s', (_name, stored, expected) => {
    const prefs = memPrefs(stored === undefined ? {} : { [NOTIFY_KEY]: stored });
    expect(loadNotifyPrefs(prefs)).toEqual(expected);
  });

  it('an unreadable store reads as both on; a failing write is ignored', () => {
    const broken = {
      get: () => {
        throw new Error('blocked');
      },
      set: () => {
        throw new Error('blocked');
      },
    };
    expect(loadNotifyPrefs(broken)).toEqual({ dms: true, servers: true });
    expect(() => saveNotifyPrefs({ dms: false, servers: false }, broken)).not.toThrow();
  });

  it('save writes the whole record and load reads it back', () => {
    const prefs = memPrefs();
    saveNotifyPrefs({ dms: false, servers: true }, prefs);
    expect(JSON.parse(prefs.data[NOTIFY_KEY]!)).toEqual({ dms: false, servers: true });
    expect(loadNotifyPrefs(prefs)).toEqual({ dms: false, servers: true });
  });
});

describe('own status storage', () => {
  it.each([
    [undefined, 'online'],
    ['dnd', 'dnd'],
    ['invisible', 'invisible'],
    ['offline', 'online'],
    ['DND', 'online'],
  ])('stored %s reads as %s', (stored, expected) => {
    expect(loadOwnStatus(memPrefs(stored === undefined ? {} : { [STATUS_KEY]: stored }))).toBe(expected);
  });
});
