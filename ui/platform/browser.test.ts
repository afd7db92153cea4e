import { describe, expect, it, vi } from 'vitest';
import { createBrowserPlatform, type BrowserEnv, type BrowserNotificationCtor } from './browser';
import { getPlatform, setPlatform } from './platform';

/** Browser window stand-in that keeps named popups like a real browser. */
function fakeWindow(pathname = '/') {
  const popups = new Map<string, { url: string; features: string | undefined }>();
  const open = vi.fn((url?: string, target?: string, features?: string) => {
    const name = target ?? '';
    const existing = popups.get(name);
    if (existing) existing.url = url ?? '';
    else popups.set(name, { url: url ?? '', features });
    return {};
  });
  const info = vi.fn();
  const env: BrowserEnv = { location: { pathname }, open, console: { info }, focus: vi.fn() };
  return { env, popups, open, info };
}

function fakeNotification(initial: NotificationPermission, answer: NotificationPermission | Error) {
  const shown: Array<{ title: string; body?: string }> = [];
  const requestPermission = vi.fn(async () => {
    if (answer instanceof Error) throw answer;
    return answer;
  });
  const N = class {
    static permission = initial;
    static requestPermission = requestPermission;
    constructor(title: string, options?: { body?: string }) {
      shown.push({ title, body: options?.body });
    }
  } as unknown as BrowserNotificationCtor;
  return { N, shown, requestPermission };
}

describe('browser platform', () => {
  it('answers the fixed browser values', async () => {
    const p = createBrowserPlatform(fakeWindow().env);
    expect(p.isDesktop).toBe(false);
    expect(p.windowLabel).toBeNull();
    expect(await p.getAppVersion()).toBe('navegador');
    expect(await p.checkForUpdate()).toBeNull();
    await expect(p.installUpdate(() => {})).resolves.toBeUndefined();
    await expect(p.setTrayStatus('connected')).resolves.toBeUndefined();
    await expect(p.openStore('prefs.json')).rejects.toThrow();
  });

  it('ignores global hotkeys with one console line and a do-nothing release', async () => {
    const { env, info } = fakeWindow();
    const p = createBrowserPlatform(env);
    const release = await p.registerGlobalHotkey('CommandOrControl+Shift+M', () => {});
    expect(info).toHaveBeenCalledWith(
      '[vorna] hotkey global "CommandOrControl+Shift+M" ignorada no navegador',
    );
    expect(info).toHaveBeenCalledOnce();
    expect(release()).toBeUndefined();
  });

  it.each([
    ['/', '/?overlay=1'],
    ['/app/', '/app/?overlay=1'],
    ['/index.html', '/index.html?overlay=1'],
  ])('opens the overlay popup for path %s at %s, once however often it is toggled', async (path, url) => {
    const { env, popups, open } = fakeWindow(path);
    const p = createBrowserPlatform(env);
    await p.toggleOverlay();
    await p.toggleOverlay();
    expect(open).toHaveBeenCalledTimes(2);
    expect(open).toHaveBeenCalledWith(url, 'velicor-overlay', 'width=380,height=520');
    expect([...popups.keys()]).toEqual(['velicor-overlay']);
  });

  it.each([
    { initial: 'granted', answer: 'denied', asked: false, shown: true },
    { initial: 'default', answer: 'granted', asked: true, shown: true },
    { initial: 'default', answer: 'denied', asked: true, shown: false },
    { initial: 'denied', answer: 'granted', asked: false, shown: false },
  ] as const)(
    'notify with permission $initial (request answers $answer)',
    async ({ initial, answer, asked, shown }) => {
      const { N, shown: list, requestPermission } = fakeNotification(initial, answer);
      await createBrowserPlatform({ ...fakeWindow().env, Notification: N }).notify('Ana', 'oi');
      expect(requestPermission).toHaveBeenCalledTimes(asked ? 1 : 0);
      expect(list).toEqual(shown ? [{ title: 'Ana', body: 'oi' }] : []);
    },
  );

  it('notify does nothing without notification support and swallows failures', async () => {
    await expect(createBrowserPlatform(fakeWindow().env).notify('a', 'b')).resolves.toBeUndefined();
    const { N } = fakeNotification('default', new Error('blocked'));
    await expect(
      createBrowserPlatform({ ...fakeWindow().env, Notification: N }).notify('a', 'b'),
    ).resolves.toBeUndefined();
  });
});

describe('getPlatform', () => {
  it('chooses the browser variant without the host bridge and honours a replacement', () => {
    setPlatform(undefined);
    const p = getPlatform();
    expect(p.isDesktop).toBe(false);
    expect(getPlatform()).toBe(p);
    const replacement = createBrowserPlatform(fakeWindow().env);
    setPlatform(replacement);
    expect(getPlatform()).toBe(replacement);
    setPlatform(undefined);
  });
});
