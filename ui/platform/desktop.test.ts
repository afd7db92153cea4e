import { describe, expect, it, vi } from 'vitest';
import {
  connectQtChannel,
  createDesktopPlatformOver,
  hostBridgePresent,
  HostError,
  type DesktopEnv,
  type HostChannel,
  type HostEvent,
} from './desktop';

type Handler = (args: Record<string, unknown>, host: FakeHost) => unknown;

/** In-memory host: answers commands from a table, records calls, pushes events. */
class FakeHost implements HostChannel {
  readonly calls: Array<{ command: string; args: Record<string, unknown> }> = [];
  private listeners: Array<(e: HostEvent) => void> = [];
  constructor(private readonly handlers: Record<string, Handler> = {}) {}

  async call(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.calls.push({ command, args });
    const h = this.handlers[command];
    if (!h) return null;
    return h(args, this);
  }
  onEvent(listener: (e: HostEvent) => void): void {
    this.listeners.push(listener);
  }
  emit(name: string, payload: Record<string, unknown>): void {
    for (const l of this.listeners) l({ name, payload });
  }
  commands(): string[] {
    return this.calls.map((c) => c.command);
  }
}

const refuse =
  (message: string): Handler =>
  () => {
    throw new HostError('x', message);
  };

function makeDesktop(handlers: Record<string, Handler> = {}, env: DesktopEnv = {}) {
  const host = new FakeHost(handlers);
  return { host, platform: createDesktopPlatformOver(host, env) };
}

/** An updater that offers `version` and downloads with the given events. */
function updater(version: string | null, events: Array<Record<string, unknown>>): Record<string, Handler> {
  return {
    'updater.check': () => (version ? { version, notes: 'n', date: null } : null),
    'updater.download_and_install': (args, host) => {
      for (const e of events) host.emit('update-download', { id: args.id, ...e });
      return null;
    },
  };
}

const started = (contentLength?: number) => ({ event: 'Started', contentLength });
const chunk = (chunkLength: number) => ({ event: 'Progress', chunkLength });
const finished = { event: 'Finished' };

describe('desktop installUpdate progress', () => {
  it.each([
    {
      name: 'length 1000, chunks 300/300/400',
      events: [started(1000), chunk(300), chunk(300), chunk(400), finished],
      progress: [0, 30, 60, 100, 100],
    },
    {
      name: 'chunks overrun the announced length',
      events: [started(1000), chunk(600), chunk(600), finished],
      progress: [0, 60, 100, 100],
    },
    {
      name: 'no length',
      events: [started(), chunk(10), chunk(10), finished],
      progress: [null, null, null, 100],
    },
    { name: 'length 0', events: [started(0), chunk(10), finished], progress: [null, null, 100] },
    {
      name: 'halves round upward',
      events: [started(8), chunk(1), chunk(2), finished],
      progress: [0, 13, 38, 100],
    },
    { name: 'half a percent rounds to 1', events: [started(200), chunk(1), finished], progress: [0, 1, 100] },
  ])('$name', async ({ events, progress }) => {
    const { host, platform } = makeDesktop(updater('0.2.0', events));
    expect(await platform.checkForUpdate()).toEqual({ version: '0.2.0' });
    const seen: Array<number | null> = [];
    await platform.installUpdate((p) => seen.push(p));
    expect(seen).toEqual(progress);
    expect(host.commands().slice(-2)).toEqual(['updater.download_and_install', 'process.restart']);
  });

  it('works without a progress callback', async () => {
    const { host, platform } = makeDesktop(updater('0.2.0', [started(10), chunk(10), finished]));
    await platform.installUpdate();
    expect(host.commands()).toEqual(['updater.check', 'updater.download_and_install', 'process.restart']);
  });
});

describe('desktop update check and install', () => {
  it('checks again when nothing is pending and returns without restarting when still nothing', async () => {
    const { host, platform } = makeDesktop(updater(null, []));
    expect(await platform.checkForUpdate()).toBeNull();
    await platform.installUpdate(() => {});
    expect(host.commands()).toEqual(['updater.check', 'updater.check']);
  });

  it('keeps the last update found when a later check fails', async () => {
    let fail = false;
    const { host, platform } = makeDesktop({
      ...updater('0.3.0', [started(1), chunk(1), finished]),
      'updater.check': () => {
        if (fail)
          throw new HostError('updater.check', 'Could not fetch a valid release JSON from the remote');
        return { version: '0.3.0' };
      },
    });
    expect(await platform.checkForUpdate()).toEqual({ version: '0.3.0' });
    fail = true;
    expect(await platform.checkForUpdate()).toBeNull();
    await platform.installUpdate();
    expect(host.calls.find((c) => c.command === 'updater.download_and_install')?.args.version).toBe('0.3.0');
    expect(host.commands().filter((c) => c === 'updater.check')).toHaveLength(2);
  });

  it('turns the updater without endpoints into "no update", but its install fails', async () => {
    const { platform } = makeDesktop({ 'updater.check': refuse('Updater does not have any endpoints set.') });
    expect(await platform.checkForUpdate()).toBeNull();
    await expect(platform.installUpdate()).rejects.toThrow('Updater does not have any endpoints set.');
  });

  it('propagates a failed download and does not restart', async () => {
    const { host, platform } = makeDesktop({
      'updater.check': () => ({ version: '0.2.0' }),
      'updater.download_and_install': refuse('The signature verification failed'),
    });
    await expect(platform.installUpdate()).rejects.toThrow('The signature verification failed');
    expect(host.commands()).not.toContain('process.restart');
  });

  it('ignores download events of another install', async () => {
    const { platform } = makeDesktop({
      'updater.check': () => ({ version: '0.2.0' }),
      'updater.download_and_install': (args, host) => {
        host.emit('update-download', { id: Number(args.id) + 1, event: 'Started', contentLength: 5 });
        host.emit('update-download', { id: args.id, event: 'Finished' });
        return null;
      },
    });
    const seen: Array<number | null> = [];
    await platform.installUpdate((p) => seen.push(p));
    expect(seen).toEqual([100]);
  });
});

describe('desktop registerGlobalHotkey', () => {
  function shortcutHost() {
    const registered = new Set<string>();
    return makeDesktop({
      'shortcut.is_registered': (a) => registered.has(String(a.shortcut)),
      'shortcut.register': (a) => {
        if (registered.has(String(a.shortcut)))
          throw new HostError('shortcut.register', 'already registered');
        registered.add(String(a.shortcut));
        return null;
      },
      'shortcut.unregister': (a) => {
        registered.delete(String(a.shortcut));
        return null;
      },
    });
  }

  it('calls the action on every press and never on release', async () => {
    const { host, platform } = shortcutHost();
    const action = vi.fn();
    await platform.registerGlobalHotkey('CommandOrControl+Shift+M', action);
    host.emit('shortcut', { shortcut: 'CommandOrControl+Shift+M', state: 'Pressed' });
    host.emit('shortcut', { shortcut: 'CommandOrControl+Shift+M', state: 'Pressed' });
    host.emit('shortcut', { shortcut: 'CommandOrControl+Shift+M', state: 'Released' });
    host.emit('shortcut', { shortcut: 'Alt+F5', state: 'Pressed' });
    expect(action).toHaveBeenCalledTimes(2);
  });

  it('replaces an earlier registration of the same accelerator', async () => {
    const { host, platform } = shortcutHost();
    const first = vi.fn();
    const second = vi.fn();
    const releaseFirst = await platform.registerGlobalHotkey('Alt+F5', first);
    await platform.registerGlobalHotkey('Alt+F5', second);
    expect(host.commands()).toEqual([
      'shortcut.is_registered',
      'shortcut.register',
      'shortcut.is_registered',
      'shortcut.unregister',
      'shortcut.register',
    ]);
    host.emit('shortcut', { shortcut: 'Alt+F5', state: 'Pressed' });
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledOnce();
    // The stale release function must not silence the newer handler locally.
    releaseFirst();
    host.emit('shortcut', { shortcut: 'Alt+F5', state: 'Pressed' });
    expect(second).toHaveBeenCalledTimes(2);
  });

  it('unregisters without waiting and stops calling the action', async () => {
    const { host, platform } = shortcutHost();
    const action = vi.fn();
    const release = await platform.registerGlobalHotkey('Numpad5', action);
    expect(release()).toBeUndefined();
    expect(host.calls.at(-1)).toEqual({ command: 'shortcut.unregister', args: { shortcut: 'Numpad5' } });
    host.emit('shortcut', { shortcut: 'Numpad5', state: 'Pressed' });
    expect(action).not.toHaveBeenCalled();
  });

  it('passes a refused registration on to the caller', async () => {
    const { platform } = makeDesktop({ 'shortcut.register': refuse('unknown key "Banana"') });
    await expect(platform.registerGlobalHotkey('Banana', () => {})).rejects.toThrow('unknown key');
  });
});

describe('desktop notify', () => {
  it.each([
    { page: 'granted', hostGranted: false, answer: 'denied', expected: ['notification.show'] },
    {
      page: 'denied',
      hostGranted: true,
      answer: 'granted',
      expected: ['notification.request_permission', 'notification.show'],
    },
    { page: 'denied', hostGranted: true, answer: 'denied', expected: ['notification.request_permission'] },
    {
      page: 'default',
      hostGranted: true,
      answer: 'denied',
      expected: ['notification.is_permission_granted', 'notification.show'],
    },
    {
      page: undefined,
      hostGranted: false,
      answer: 'granted',
      expected: [
        'notification.is_permission_granted',
        'notification.request_permission',
        'notification.show',
      ],
    },
    {
      page: 'default',
      hostGranted: false,
      answer: 'default',
      expected: ['notification.is_permission_granted', 'notification.request_permission'],
    },
  ] as const)(
    'page permission $page, host granted $hostGranted, request answers $answer',
    async ({ page, hostGranted, answer, expected }) => {
      const { host, platform } = makeDesktop(
        {
          'notification.is_permission_granted': () => hostGranted,
          'notification.request_permission': () => answer,
        },
        { notificationPermission: () => page },
      );
      await platform.notify('Ana', 'oi');
      expect(host.commands()).toEqual(expected);
      const show = host.calls.find((c) => c.command === 'notification.show');
      if (show) expect(show.args).toEqual({ title: 'Ana', body: 'oi' });
    },
  );

  it('asks again on every call while not granted', async () => {
    const { host, platform } = makeDesktop(
      { 'notification.request_permission': () => 'denied' },
      { notificationPermission: () => 'denied' },
    );
    await platform.notify('a', 'b');
    await platform.notify('a', 'b');
    expect(host.commands()).toEqual(['notification.request_permission', 'notification.request_permission']);
  });

  it('swallows host failures', async () => {
    const { platform } = makeDesktop({ 'notification.is_permission_granted': refuse('boom') });
    await expect(platform.notify('a', 'b')).resolves.toBeUndefined();
  });
});

describe('desktop simple operations', () => {
  it('reports "?" when the version cannot be read', async () => {
    expect(await makeDesktop({ 'app.version': () => '0.1.34' }).platform.getAppVersion()).toBe('0.1.34');
    expect(await makeDesktop({ 'app.version': refuse('no') }).platform.getAppVersion()).toBe('?');
  });

  it('sends the tray status and toggles the overlay, passing failures on', async () => {
    const { host, platform } = makeDesktop();
    await platform.setTrayStatus('muted');
    await platform.toggleOverlay();
    expect(host.calls).toEqual([
      { command: 'set_tray_status', args: { status: 'muted' } },
      { command: 'toggle_overlay', args: {} },
    ]);
    const failing = makeDesktop({
      set_tray_status: refuse('tray'),
      toggle_overlay: refuse('overlay'),
    }).platform;
    await expect(failing.setTrayStatus('idle')).rejects.toThrow('tray');
    await expect(failing.toggleOverlay()).rejects.toThrow('overlay');
  });

  it('fires window buttons without waiting and without unhandled failures', async () => {
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    try {
      const { host, platform } = makeDesktop({
        'window.minimize': refuse('x'),
        'window.toggle_maximize': refuse('x'),
        'window.close': refuse('x'),
        'window.set_focus': refuse('x'),
      });
      expect(platform.minimizeWindow()).toBeUndefined();
      platform.toggleMaximizeWindow();
      platform.closeWindow();
      platform.focusWindow();
      await new Promise((r) => setTimeout(r, 0));
      expect(host.commands()).toEqual([
        'window.minimize',
        'window.toggle_maximize',
        'window.close',
        'window.set_focus',
      ]);
      expect(unhandled).not.toHaveBeenCalled();
    } finally {
      process.off('unhandledRejection', unhandled);
    }
  });

  it('opens a store file and maps its operations onto the host', async () => {
    const file: Record<string, unknown> = { 'vorna.uiScale': '1.1', other: 3 };
    const { host, platform } = makeDesktop({
      'store.entries': () => Object.entries(file),
      'store.get': (a) =>
        String(a.key) in file ? { found: true, value: file[String(a.key)] } : { found: false },
      'store.delete': (a) => delete file[String(a.key)],
    });
    const store = await platform.openStore('prefs.json');
    expect(await store.entries()).toEqual([
      ['vorna.uiScale', '1.1'],
      ['other', 3],
    ]);
    expect(await store.get('vorna.uiScale')).toBe('1.1');
    expect(await store.get('missing')).toBeUndefined();
    await store.set('vorna.sfx', '0');
    expect(await store.delete('other')).toBe(true);
    await store.save();
    expect(host.calls).toEqual([
      { command: 'store.load', args: { path: 'prefs.json' } },
      { command: 'store.entries', args: { path: 'prefs.json' } },
      { command: 'store.get', args: { path: 'prefs.json', key: 'vorna.uiScale' } },
      { command: 'store.get', args: { path: 'prefs.json', key: 'missing' } },
      { command: 'store.set', args: { path: 'prefs.json', key: 'vorna.sfx', value: '0' } },
      { command: 'store.delete', args: { path: 'prefs.json', key: 'other' } },
      { command: 'store.save', args: { path: 'prefs.json' } },
    ]);
  });

  it('fails to open a store the host refuses', async () => {
    const { platform } = makeDesktop({ 'store.load': refuse('invalid store path: ../x') });
    await expect(platform.openStore('../x')).rejects.toThrow('invalid store path');
  });
});

describe('Qt channel transport', () => {
  function fakeQt(
    reply: (command: string) => { ok?: boolean; value?: unknown; error?: string; pending?: number },
  ) {
    const listeners: Array<(e: HostEvent) => void> = [];
    const host = {
      invoke: (command: string, _args: unknown, done: (r: unknown) => void) => done(reply(command)),
      hostEvent: { connect: (fn: (e: HostEvent) => void) => listeners.push(fn) },
    };
    class QWebChannel {
      constructor(_transport: unknown, ready: (ch: { objects: Record<string, unknown> }) => void) {
        setTimeout(() => ready({ objects: { host } }), 0);
      }
    }
    return { g: { qt: { webChannelTransport: {} }, QWebChannel }, listeners };
  }

  it('is detected only when both the transport and the channel class exist', () => {
    expect(hostBridgePresent(fakeQt(() => ({})).g)).toBe(true);
    expect(hostBridgePresent({ qt: {}, QWebChannel: function () {} })).toBe(false);
    expect(hostBridgePresent({ qt: { webChannelTransport: {} } })).toBe(false);
    expect(hostBridgePresent({})).toBe(false);
  });

  it('resolves values, rejects host errors and delivers events after the channel opens', async () => {
    const { g, listeners } = fakeQt((command) =>
      command === 'app.version'
        ? { ok: true, value: '0.1.34' }
        : { ok: false, error: `operation not allowed: ${command}` },
    );
    const channel = connectQtChannel(g);
    const events: HostEvent[] = [];
    channel.onEvent((e) => events.push(e));
    await expect(channel.call('app.version')).resolves.toBe('0.1.34');
    await expect(channel.call('toggle_overlay')).rejects.toMatchObject({
      name: 'HostError',
      command: 'toggle_overlay',
      message: 'operation not allowed: toggle_overlay',
    });
    for (const l of listeners) l({ name: 'shortcut', payload: { shortcut: 'K', state: 'Pressed' } });
    expect(events).toEqual([{ name: 'shortcut', payload: { shortcut: 'K', state: 'Pressed' } }]);
  });

  it('waits for deferred replies, matched by number in any order, and keeps them out of the events', async () => {
    let next = 0;
    const { g, listeners } = fakeQt(() => ({ pending: ++next }));
    const channel = connectQtChannel(g);
    const events: HostEvent[] = [];
    channel.onEvent((e) => events.push(e));
    const check = channel.call('updater.check');
    const install = channel.call('updater.download_and_install', { id: 1, version: '0.1.35' });
    await new Promise((r) => setTimeout(r, 5));
    const reply = (payload: Record<string, unknown>) => {
      for (const l of listeners) l({ name: 'reply', payload });
    };
    reply({ pending: 2, ok: false, error: 'The signature verification failed' });
    reply({ pending: 1, ok: true, value: { version: '0.1.35' } });
    reply({ pending: 1, ok: true, value: 'late duplicate' });
    await expect(check).resolves.toEqual({ version: '0.1.35' });
    await expect(install).rejects.toMatchObject({ message: 'The signature verification failed' });
    expect(events).toEqual([]);
  });
});
