import { describe, expect, it, vi } from 'vitest';
import type { Quest } from '../../model';
import { makeBootstrap, makeQuest, makeReady, makeServer } from '../../model/fixtures';
import type { GatewayHandlers } from '../../net/gateway';
import {
  NO_CONNECTION,
  OverlaySession,
  shownServer,
  type OverlayApi,
  type OverlayFrame,
} from './overlaySession';

const s1 = makeServer({ id: 's1', name: 'Esquadrão' });
const s2 = makeServer({ id: 's2', name: 'Raid' });
const q = (id: string, serverId = 's1', done = false): Quest => makeQuest({ id, serverId, title: id, done });

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function setup(opts: { active?: string | null; api?: Partial<OverlayApi> } = {}) {
  let active = opts.active ?? null;
  const changes = new Set<(v: string | null) => void>();
  const handlers: Partial<GatewayHandlers> = {};
  const gateway = {
    started: 0,
    stopped: 0,
    on<K extends OverlayFrame>(name: K, cb: GatewayHandlers[K] | undefined) {
      if (cb) handlers[name] = cb;
      else delete handlers[name];
    },
    start() {
      this.started++;
    },
    stop() {
      this.stopped++;
    },
  };
  const api = {
    bootstrap: vi.fn(opts.api?.bootstrap ?? (async () => makeBootstrap({ servers: [s1, s2] }))),
    // A server the user is not in is refused, as the backend does.
    fetchQuests: vi.fn(
      opts.api?.fetchQuests ??
        (async (id: string) => {
          if (id !== 's1' && id !== 's2') throw new Error('não é membro');
          return { quests: [q(`${id}-a`, id)] };
        }),
    ),
    patchQuest: vi.fn(opts.api?.patchQuest ?? (async () => ({ quests: [] }))),
  };
  const session = new OverlaySession({
    api,
    gateway,
    active: {
      get: () => active,
      onChange: (fn) => {
        changes.add(fn);
        return () => changes.delete(fn);
      },
    },
  });
  /** The main window writes the preference. */
  const activate = (id: string | null) => {
    active = id;
    for (const fn of changes) fn(id);
  };
  const settle = () => new Promise((r) => setTimeout(r, 0));
  return { session, api, gateway, handlers, activate, settle, changes };
}

describe('OverlaySession', () => {
  it.each([
    ['the active server', 's2', 'Raid', ['s2-a']],
    ['the first server, without missions, when none was ever active', null, 'Esquadrão', []],
    ['the first server when the active one is not listed', 'gone', 'Esquadrão', []],
  ])('shows %s', async (_name, active, shownName, missionIds) => {
    const { session, settle } = setup({ active });
    session.start();
    await settle();
    const s = session.getSnapshot();
    expect(shownServer(s)?.name).toBe(shownName);
    expect(s.missions.map((m) => m.id)).toEqual(missionIds);
  });

  it('follows the main window to another server within one change notification', async () => {
    const { session, api, activate, settle } = setup({ active: 's1' });
    session.start();
    await settle();
    activate('s2');
    await settle();
    expect(api.fetchQuests).toHaveBeenLastCalledWith('s2');
    expect(shownServer(session.getSnapshot())?.id).toBe('s2');
    expect(session.getSnapshot().missions.map((m) => m.id)).toEqual(['s2-a']);
  });

  it('drops a list answer that arrives after the active server changed again, or after a newer list', async () => {
    const slow = deferred<{ quests: Quest[] }>();
    const { session, activate, settle } = setup({
      active: 's1',
      api: {
        fetchQuests: (id) => (id === 's1' ? slow.promise : Promise.resolve({ quests: [q('s2-a', 's2')] })),
      },
    });
    session.start();
    activate('s2');
    await settle();
    slow.resolve({ quests: [q('old', 's1')] });
    await settle();
    expect(session.getSnapshot().missions.map((m) => m.id)).toEqual(['s2-a']);

    // A list from the gateway is newer than an answer still on its way.
    const late = deferred<{ quests: Quest[] }>();
    const t = setup({ active: 's1', api: { fetchQuests: () => late.promise } });
    t.session.start();
    t.handlers.questsUpdate!({ serverId: 's1', quests: [q('live')] });
    late.resolve({ quests: [q('stale')] });
    await t.settle();
    expect(t.session.getSnapshot().missions.map((m) => m.id)).toEqual(['live']);
  });

  it.each([
    ['the active server', 's1', 's1', true],
    ['another server', 's1', 's2', false],
    ['the started-with server while the key is absent', null, 's1', false],
  ])('applies a list update for %s: %s vs %s → %s', async (_name, active, serverId, applied) => {
    const { session, handlers, settle } = setup({ active });
    session.start();
    await settle();
    const before = session.getSnapshot().missions;
    handlers.questsUpdate!({ serverId, quests: [q('new', serverId)] });
    expect(session.getSnapshot().missions).toEqual(applied ? [q('new', serverId)] : before);
  });

  it('names a server made or renamed after the window opened', async () => {
    const { session, handlers, activate, settle } = setup({ active: 's1' });
    session.start();
    await settle();
    const s3 = makeServer({ id: 's3', name: 'Nova' });
    handlers.serverCreated!({ server: s3 });
    activate('s3');
    expect(shownServer(session.getSnapshot())?.name).toBe('Nova');
    handlers.serverUpdated!({ server: { ...s3, name: 'Renomeada' } });
    expect(session.getSnapshot().servers.map((s) => s.name)).toEqual(['Esquadrão', 'Raid', 'Renomeada']);
  });

  it('takes servers from "ready" and says "Sem conexão." for good once the bootstrap failed', async () => {
    const { session, handlers, settle } = setup({
      active: 's1',
      api: { bootstrap: () => Promise.reject(new Error('fora')) },
    });
    session.start();
    await settle();
    expect(session.getSnapshot().error).toBe(NO_CONNECTION);
    handlers.ready!(makeReady({ servers: [s1] }));
    expect(session.getSnapshot()).toMatchObject({ servers: [s1], error: NO_CONNECTION });
  });

  it('ticks at once, sends the opposite of what was shown, and keeps the local change when it fails', async () => {
    const { session, api, settle } = setup({
      active: 's1',
      api: {
        fetchQuests: async () => ({ quests: [q('a'), q('b', 's1', true)] }),
        patchQuest: () => Promise.reject(new Error('não')),
      },
    });
    session.start();
    await settle();
    session.toggle('a');
    session.toggle('b');
    expect(session.getSnapshot().missions.map((m) => m.done)).toEqual([true, false]);
    await settle();
    expect(api.patchQuest.mock.calls).toEqual([
      ['a', { done: true }],
      ['b', { done: false }],
    ]);
    expect(session.getSnapshot().missions.map((m) => m.done)).toEqual([true, false]);
  });

  it('stops its gateway and stops listening when the window closes', async () => {
    const { session, gateway, changes, handlers, settle } = setup({ active: 's1' });
    session.start();
    expect(gateway.started).toBe(1);
    session.stop();
    expect(gateway.stopped).toBe(1);
    expect(changes.size).toBe(0);
    expect(Object.keys(handlers)).toEqual([]);
    await settle();
    // Answers arriving after the close change nothing.
    expect(session.getSnapshot().servers).toEqual([]);
  });
});
