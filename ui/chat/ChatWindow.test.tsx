// @vitest-environment jsdom
// The chat renders a window of the newest rows and grows it as its top comes
// near the view; grouping, the introduction and bottom anchoring keep working.
import { act, cleanup, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeMessage, makeUser } from '../../model/fixtures';
import type { Message } from '../../model';
import { makeFakeView, renderWithView } from '../testing/fakeView';
import { SessionProvider } from '../session';
import { ChatView, windowBlocks } from './ChatView';

/** Observers the view created, newest last; `reach` tells one its target is in view. */
const observers: { target: Element | null; callback: IntersectionObserverCallback; live: boolean }[] = [];
class FakeObserver {
  private entry: (typeof observers)[number];
  constructor(callback: IntersectionObserverCallback) {
    this.entry = { target: null, callback, live: true };
    observers.push(this.entry);
  }
  observe(target: Element) {
    this.entry.target = target;
  }
  disconnect() {
    this.entry.live = false;
  }
}
function reachTop() {
  const o = observers.filter((x) => x.live).at(-1);
  if (!o?.target) throw new Error('nothing observed');
  act(() =>
    o.callback([{ isIntersecting: true, target: o.target } as IntersectionObserverEntry], {} as never),
  );
}

beforeEach(() => {
  observers.length = 0;
  vi.stubGlobal('IntersectionObserver', FakeObserver);
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

/** `n` messages one minute apart; authors change every 3 messages. */
function history(n: number, channelId = 'c1'): Message[] {
  return Array.from({ length: n }, (_, k) =>
    makeMessage({
      id: `m${String(k).padStart(4, '0')}`,
      channelId,
      authorId: `a${Math.floor(k / 3) % 2}`,
      authorName: `Autor ${Math.floor(k / 3) % 2}`,
      content: `mensagem ${k}`,
      createdAt: 1_700_000_000_000 + k * 60_000,
    }),
  );
}

function show(messages: Message[]) {
  const store = makeFakeView({ user: makeUser({ id: 'me' }), messages: { c1: messages } });
  const view = renderWithView(<ChatView channelId="c1" target={{ kind: 'channel', name: 'geral' }} />, store);
  return { store, view };
}

const rendered = () => document.querySelectorAll('.msg').length;
const intro = () => screen.queryByText('Este é o começo de #geral.');

describe('windowBlocks', () => {
  it.each([
    ['empty list', 0, 2, [], true],
    ['shorter than the window', 30, 2, [30], true],
    ['the newest blocks, cut from the start', 130, 2, [40, 10], false],
    ['grown past the start', 130, 9, [40, 40, 40, 10], true],
  ])('%s', (_name, n, shown, sizes, complete) => {
    const rows = Array.from({ length: n }, (_, i) => i);
    const w = windowBlocks(rows, shown);
    expect(w.blocks.map((b) => b.length)).toEqual(sizes);
    expect(w.complete).toBe(complete);
    if (n > 0) expect(w.blocks.at(-1)!.at(-1)).toBe(n - 1);
  });
});

describe('ChatView window', () => {
  it('renders the newest rows first and grows upwards to the introduction as the top is reached', () => {
    show(history(300));
    expect(rendered()).toBe(60);
    expect(screen.getByText('mensagem 299')).toBeTruthy();
    expect(screen.queryByText('mensagem 239')).toBeNull();
    expect(intro()).toBeNull();
    for (let i = 0; i < 10 && intro() === null; i++) reachTop();
    expect(rendered()).toBe(300);
    expect(intro()).toBeTruthy();
    expect(document.querySelector('.chat-more')).toBeNull();
  });

  it('groups the oldest rendered row by the message before it, rendered or not', () => {
    // Rows 240..299 are rendered; 240 is the 1st of its author's run (240 = 3 × 80), 241 continues it.
    const msgs = history(300);
    msgs[240] = { ...msgs[240]!, authorId: msgs[239]!.authorId };
    show(msgs);
    const row = (k: number) => screen.getByText(`mensagem ${k}`).closest('.msg')!.className;
    expect(row(240)).toContain('cont');
    expect(row(241)).toContain('head');
    expect(row(242)).toContain('cont');
  });

  it('keeps the window at the newest rows when a message arrives, and starts over in another channel', () => {
    const { store, view } = show(history(300));
    reachTop();
    expect(rendered()).toBe(140);
    const live = makeMessage({
      id: 'm9999',
      channelId: 'c1',
      content: 'chegou agora',
      createdAt: 1_800_000_000_000,
    });
    act(() => store.set({ messages: { ...store.data.messages, c1: [...store.data.messages.c1!, live] } }));
    expect(screen.getByText('chegou agora')).toBeTruthy();
    expect(document.querySelector('.chat-list')!.scrollTop).toBe(0);
    act(() => store.set({ messages: { ...store.data.messages, c2: history(300, 'c2') } }));
    view.rerender(
      <SessionProvider store={store}>
        <ChatView channelId="c2" target={{ kind: 'channel', name: 'outro' }} />
      </SessionProvider>,
    );
    expect(rendered()).toBe(60);
  });

  it('renders everything where the browser cannot tell what is in view', () => {
    vi.stubGlobal('IntersectionObserver', undefined);
    show(history(150));
    expect(rendered()).toBe(150);
    expect(intro()).toBeTruthy();
  });
});
