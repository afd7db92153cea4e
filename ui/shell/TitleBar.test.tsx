// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { makeFakePlatform } from '../platform/fake';
import { setPlatform } from '../platform/platform';
import { TitleBar, UPDATE_CHECK_MS } from './TitleBar';

afterEach(() => {
  cleanup();
  setPlatform(undefined);
  vi.useRealTimers();
});

describe('TitleBar', () => {
  // One button at a time: each press must reach its own operation and no
  // other, so swapped or shared handlers fail here.
  it.each([
    ['Minimizar', 'minimizeWindow'],
    ['Maximizar', 'toggleMaximizeWindow'],
    ['Fechar', 'closeWindow'],
  ])('in the desktop host, %s calls %s and nothing else', (name, op) => {
    const p = makeFakePlatform({ isDesktop: true });
    setPlatform(p);
    render(<TitleBar />);
    const before = p.calls.length;
    fireEvent.click(screen.getByRole('button', { name }));
    expect(p.calls.slice(before).map((c) => c.op)).toEqual([op]);
  });

  it('shows no window buttons in the browser', () => {
    setPlatform(makeFakePlatform({ isDesktop: false }));
    render(<TitleBar />);
    for (const name of ['Minimizar', 'Maximizar', 'Fechar'])
      expect(screen.queryByRole('button', { name })).toBeNull();
  });

  it('checks at once and every 30 minutes, and offers the version found', async () => {
    vi.useFakeTimers();
    const p = makeFakePlatform({ update: null });
    setPlatform(p);
    render(<TitleBar />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.queryByText(/Atualizar para/)).toBeNull();
    p.update = '0.2.0';
    await act(() => vi.advanceTimersByTimeAsync(UPDATE_CHECK_MS));
    expect(screen.getByRole('button', { name: 'Atualizar para v0.2.0' })).toBeTruthy();
    expect(p.calls.filter((c) => c.op === 'checkForUpdate')).toHaveLength(2);
  });

  it('returns to the offer when the install fails', async () => {
    const p = makeFakePlatform({ update: '0.2.0' });
    setPlatform(p);
    render(<TitleBar />);
    const button = await screen.findByRole('button', { name: 'Atualizar para v0.2.0' });
    p.fail('installUpdate');
    fireEvent.click(button);
    expect(await screen.findByRole('button', { name: 'Atualizar para v0.2.0' })).toBeTruthy();
  });

  it('shows "Baixando…" with the percentage once known, and ignores presses while installing', async () => {
    const p = makeFakePlatform({ update: '0.2.0' });
    let report: (v: number | null) => void = () => undefined;
    p.installUpdate = vi.fn((onProgress) => {
      report = (v) => onProgress?.(v);
      return new Promise<void>(() => undefined);
    });
    setPlatform(p);
    render(<TitleBar />);
    fireEvent.click(await screen.findByRole('button', { name: 'Atualizar para v0.2.0' }));
    act(() => report(null));
    expect(screen.getByRole('button', { name: 'Baixando…' })).toBeTruthy();
    act(() => report(42));
    fireEvent.click(screen.getByRole('button', { name: 'Baixando… 42%' }));
    expect(p.installUpdate).toHaveBeenCalledOnce();
  });
});
