// What the desktop host lets a page do: its pages run under a strict policy,
// no other origin ever reaches the bridge, no local file is readable, and the
// right-click menu edits text but never navigates or reloads.
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { HostProbe, xdotool, type HostState } from './host_probe';
import { PAGE_HOST_COMMANDS } from '../ui/platform/desktop';

const display = process.env.DISPLAY;

describe.skipIf(!display)('desktop host page safety', () => {
  let host: HostProbe;
  let server: Server;
  let port = 0;
  const requests: string[] = [];

  beforeAll(async () => {
    // A page elsewhere that would use the bridge if it could reach it.
    server = createServer((req, res) => {
      requests.push(String(req.url));
      res.setHeader('Content-Type', 'text/html');
      res.end(
        `<script>try { new QWebChannel(qt.webChannelTransport, (c) => c.objects.host.invoke('set_tray_status', { status: 'muted' }, () => {})); } catch (e) {}</script>`,
      );
    });
    await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
    port = (server.address() as AddressInfo).port;
    host = await HostProbe.start();
  });
  afterAll(async () => {
    await host?.stop();
    server?.close();
  });

  /** Runs `js` in the page and resolves with the next policy violation it causes. */
  async function violationOf(js: string): Promise<{ directive: string; blocked: string }> {
    await host.eval(
      'main',
      `(() => { window.__violation = undefined;
        document.addEventListener('securitypolicyviolation', (e) => { window.__violation = JSON.stringify({ directive: e.effectiveDirective, blocked: e.blockedURI }); }, { once: true });
        ${js}; return 1; })()`,
    );
    return JSON.parse(String(await host.poll('main', 'window.__violation'))) as {
      directive: string;
      blocked: string;
    };
  }

  it('serves the page app under a policy that refuses inline and remote scripts, and the app still starts', async () => {
    const policy = String(
      await host.eval('main', `document.querySelector('meta[http-equiv="Content-Security-Policy"]').content`),
    );
    expect(policy).toContain("script-src 'self' 'wasm-unsafe-eval'");
    expect(await host.poll('main', `document.getElementById('root').childElementCount > 0`)).toBe(true);

    expect(
      await violationOf(
        `const s = document.createElement('script'); s.textContent = 'window.__inline = 1'; document.head.appendChild(s)`,
      ),
    ).toMatchObject({ directive: 'script-src-elem', blocked: 'inline' });
    expect(await host.eval('main', 'window.__inline === undefined')).toBe(true);
    const remote = await violationOf(
      `const s = document.createElement('script'); s.src = 'http://127.0.0.1:${port}/x.js'; document.head.appendChild(s)`,
    );
    expect(remote.directive).toBe('script-src-elem');
    expect(requests).toEqual([]);
  });

  it('a remote subframe never loads, and no frame but the top one has the bridge transport', async () => {
    const v = await violationOf(
      `const f = document.createElement('iframe'); f.id = 'remote'; f.src = 'http://127.0.0.1:${port}/frame'; document.body.appendChild(f)`,
    );
    expect(v.directive).toBe('frame-src');
    expect(requests).toEqual([]);
    // A frame of our own origin made by the page itself: still no transport.
    expect(
      await host.eval(
        'main',
        `(() => { const f = document.createElement('iframe'); f.srcdoc = '<p>x</p>'; document.body.appendChild(f);
          return typeof f.contentWindow.qt + '/' + typeof window.qt.webChannelTransport; })()`,
      ),
    ).toBe('undefined/object');
    expect((await host.state()).tray.tooltip).toBe('Velicor');
  });

  it('a navigation to another origin is refused and leaves the bridge with our page', async () => {
    const mark = host.lines.length;
    await host.eval('main', `window.__stay = 2; location.href = 'http://127.0.0.1:${port}/away'; 1`);
    const refused = await host.waitFor((l) => l.event === 'navigation-refused', 10_000, mark);
    expect(refused).toMatchObject({ url: `http://127.0.0.1:${port}/away`, mainFrame: true });
    expect(await host.eval('main', 'location.href + window.__stay')).toBe('app://localhost/index.html2');
    expect(requests).toEqual([]);
    expect((await host.state()).tray.tooltip).toBe('Velicor');
    expect(await host.invoke('main', 'app.version')).toEqual({ ok: true, value: '0.1.34' });
  });

  it('reads no local file, while its own files load', async () => {
    const read = (url: string) =>
      host
        .eval(
          'main',
          `(() => { window.__read = undefined; const x = new XMLHttpRequest(); x.open('GET', ${JSON.stringify(url)});
          x.onload = () => { window.__read = 'loaded ' + x.status; }; x.onerror = () => { window.__read = 'refused'; }; x.send(); return 1; })()`,
        )
        .then(() => host.poll('main', 'window.__read'));
    expect(await read('app://localhost/index.html')).toBe('loaded 200');
    expect(await read('file:///etc/hostname')).toBe('refused');
  });

  it('every command the page app sends is one the host accepts', async () => {
    const accepted = await host.commands();
    expect(PAGE_HOST_COMMANDS.filter((c) => !accepted.includes(c))).toEqual([]);
  });

  describe('right-click menu', () => {
    async function rightClick(x: number, y: number) {
      const main = host.window(await host.state(), 'main')!;
      xdotool('mousemove', String(main.x + x), String(main.y + y));
      xdotool('click', '3');
    }
    const openMenu = () => host.until((s) => s.popup.length > 0);
    const texts = (s: HostState) => s.popup.map((e) => (e === '-' ? '-' : e.text));
    const closeMenu = async () => {
      xdotool('key', 'Escape');
      await host.until((s) => s.popup.length === 0);
    };

    beforeAll(async () => {
      await host.eval(
        'main',
        `(() => { const box = document.createElement('div');
          box.style.cssText = 'position:fixed;left:300px;top:200px;width:400px;height:200px;z-index:2147483647;background:#222';
          box.innerHTML = '<input id="from" style="position:absolute;left:10px;top:10px;width:300px"><input id="to" style="position:absolute;left:10px;top:60px;width:300px"><div id="blank" style="position:absolute;left:10px;top:120px;width:300px;height:60px;user-select:text"></div>';
          document.body.appendChild(box); return 1; })()`,
      );
      const main = host.window(await host.state(), 'main')!;
      xdotool('windowactivate', '--sync', main.winId);
      await host.until((s) => !!host.window(s, 'main')?.active);
    });

    it('offers only text editing in a field, and copy and paste work through it', async () => {
      await host.eval(
        'main',
        `(() => { const f = document.getElementById('from'); f.value = 'olá, Velicor'; f.focus(); f.select(); return 1; })()`,
      );
      await rightClick(320, 220);
      const s = await openMenu();
      expect(texts(s)).toEqual([
        'Desfazer',
        'Refazer',
        '-',
        'Recortar',
        'Copiar',
        'Colar',
        '-',
        'Selecionar tudo',
      ]);
      expect(await host.popupTrigger('Copiar')).toBe(true);
      await host.until((st) => st.popup.length === 0);

      await host.eval('main', `(() => { document.getElementById('to').focus(); return 1; })()`);
      await rightClick(320, 270);
      await host.until((st) => st.popup.some((e) => e !== '-' && e.text === 'Colar' && e.enabled));
      expect(await host.popupTrigger('Colar')).toBe(true);
      expect(await host.poll('main', `document.getElementById('to').value`)).toBe('olá, Velicor');
    });

    it('offers nothing that navigates: no menu on a blank spot, only Copiar over selected text', async () => {
      await host.eval(
        'main',
        `(() => { document.activeElement.blur(); getSelection().removeAllRanges(); window.__menus = 0;
        document.addEventListener('contextmenu', () => { window.__menus++; }); return 1; })()`,
      );
      await rightClick(320, 340);
      await host.poll('main', 'window.__menus === 1');
      // The next right-click's menu is the first one shown: the blank spot opened none.
      await host.eval(
        'main',
        `(() => { const r = document.createRange(); const b = document.getElementById('blank'); b.textContent = 'texto para copiar'; r.selectNodeContents(b); getSelection().removeAllRanges(); getSelection().addRange(r); return 1; })()`,
      );
      await rightClick(315, 330);
      const s = await openMenu();
      expect(texts(s)).toEqual(['Copiar']);
      await closeMenu();
    });
  });
});
