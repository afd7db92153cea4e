// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ContextMenu, CopyMenuItem, MenuItem } from './ContextMenu';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('ContextMenu', () => {
  it('keeps itself 200 px from the right and 80 px from the bottom edge', () => {
    Object.assign(window, { innerWidth: 800, innerHeight: 600 });
    render(
      <ContextMenu x={790} y={590} onClose={() => undefined}>
        <MenuItem onSelect={() => undefined}>Um</MenuItem>
      </ContextMenu>,
    );
    const menu = screen.getByRole('menu');
    expect([menu.style.left, menu.style.top]).toEqual(['600px', '520px']);
  });

  it('closes on Escape and on a press outside, not on a press inside', () => {
    const onClose = vi.fn();
    render(
      <div>
        <span>fora</span>
        <ContextMenu x={0} y={0} onClose={onClose}>
          <MenuItem onSelect={() => undefined}>Um</MenuItem>
        </ContextMenu>
      </div>,
    );
    fireEvent.mouseDown(screen.getByRole('menuitem'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByText('fora'));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('copy entry shows "Copiado ✓" and reports done 700 ms later even when the clipboard fails', async () => {
    vi.useFakeTimers();
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: { writeText: vi.fn(() => Promise.reject(new Error('denied'))) },
    });
    const onDone = vi.fn();
    render(
      <ContextMenu x={0} y={0} onClose={() => undefined}>
        <CopyMenuItem label="Copiar convite" value="abc123" onDone={onDone} />
      </ContextMenu>,
    );
    fireEvent.click(screen.getByRole('menuitem'));
    expect(screen.getByRole('menuitem').textContent).toBe('Copiado ✓');
    await act(() => vi.advanceTimersByTimeAsync(699));
    expect(onDone).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(onDone).toHaveBeenCalledOnce();
  });
});
