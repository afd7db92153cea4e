// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { makeMessage, makeServer } from '../../model/fixtures';
import { getMessages } from '../../state/selectors';
import { signedIn } from '../../state/testSupport';
import { SessionProvider, shallowEqual, useSession, useSessionActions } from './index';

afterEach(cleanup);

function ChannelView({ channelId, onRender }: { channelId: string; onRender: () => void }) {
  const messages = useSession((s) => getMessages(s, channelId));
  onRender();
  return (
    <ul data-testid={channelId}>
      {messages.map((m) => (
        <li key={m.id}>{m.content}</li>
      ))}
    </ul>
  );
}

describe('useSession', () => {
  it('a view reading one channel does not re-render for another channel', async () => {
    const h = await signedIn({ servers: [makeServer()] });
    const renders = { a: 0, b: 0 };
    render(
      <SessionProvider store={h.store}>
        <ChannelView channelId="a" onRender={() => renders.a++} />
        <ChannelView channelId="b" onRender={() => renders.b++} />
      </SessionProvider>,
    );
    const start = { ...renders };
    act(() => h.gateway.emit('message', { message: makeMessage({ channelId: 'b', content: 'só no b' }) }));
    expect(renders.a).toBe(start.a);
    expect(renders.b).toBe(start.b + 1);
    expect(screen.getByTestId('b').textContent).toBe('só no b');

    act(() => h.gateway.emit('message', { message: makeMessage({ channelId: 'a', content: 'agora no a' }) }));
    expect(renders.a).toBe(start.a + 1);
    expect(screen.getByTestId('a').textContent).toBe('agora no a');
  });

  it('a custom equality keeps a freshly built value from re-rendering', async () => {
    const h = await signedIn({ servers: [makeServer({ id: 's1' }), makeServer({ id: 's2' })] });
    const onRender = vi.fn();
    function Rail() {
      const ids = useSession((s) => s.serverList.map((x) => x.id), shallowEqual);
      onRender();
      return <span data-testid="ids">{ids.join(',')}</span>;
    }
    render(
      <SessionProvider store={h.store}>
        <Rail />
      </SessionProvider>,
    );
    const before = onRender.mock.calls.length;
    act(() => h.gateway.emit('message', { message: makeMessage() }));
    expect(onRender.mock.calls.length).toBe(before);
    await act(() => h.store.actions.reorderServers(['s2']).catch(() => undefined));
    expect(screen.getByTestId('ids').textContent).toBe('s2,s1');
  });

  it('without a selector gives state and actions together', async () => {
    const h = await signedIn({ servers: [makeServer({ id: 's1', name: 'Clube' })] });
    function Name() {
      const { serverList, selectServer } = useSession();
      return <button onClick={() => selectServer('s1')}>{serverList[0]?.name}</button>;
    }
    render(
      <SessionProvider store={h.store}>
        <Name />
      </SessionProvider>,
    );
    expect(screen.getByRole('button').textContent).toBe('Clube');
  });

  it.each([
    ['useSession', () => useSession()],
    ['useSession with a selector', () => useSession((s) => s.user)],
    ['useSessionActions', () => useSessionActions()],
  ])('%s outside the provider throws the exact text', (_name, hook) => {
    function Outside() {
      hook();
      return null;
    }
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => render(<Outside />)).toThrow('useSession precisa estar dentro de um SessionProvider');
  });
});

describe('SessionProvider without a store', () => {
  it('creates and starts exactly one store under StrictMode', async () => {
    const { StrictMode } = await import('react');
    const { FakeGateway, fakeApi, FakeStorePlatform, memTokens } = await import('../../state/testSupport');
    const { makeBootstrap } = await import('../../model/fixtures');
    const gateways: InstanceType<typeof FakeGateway>[] = [];
    const api = fakeApi({ bootstrap: () => Promise.resolve(makeBootstrap()) });
    function Probe() {
      return <span>{useSession((s) => (s.user ? 'dentro' : 'fora'))}</span>;
    }
    // A fresh gateway per store created, so a second store would show up.
    const options = {
      api,
      tokens: memTokens('tok'),
      platform: new FakeStorePlatform(),
      get gateway() {
        const g = new FakeGateway();
        gateways.push(g);
        return g;
      },
    };
    render(
      <StrictMode>
        <SessionProvider options={options}>
          <Probe />
        </SessionProvider>
      </StrictMode>,
    );
    await screen.findByText('dentro');
    expect(gateways.filter((g) => g.started > 0)).toHaveLength(1);
    expect(api.bootstrap).toHaveBeenCalledTimes(1);
  });
});
