// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useRef, useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useDismiss } from './useDismiss';

afterEach(cleanup);

// A toggle button and the popover it opens, as the transmission panel uses them.
function Popover({ onClose }: { onClose: () => void }) {
  const [anchor, setAnchor] = useState<HTMLButtonElement | null>(null);
  const ref = useRef<HTMLDivElement>(null);
  useDismiss(ref, onClose, anchor);
  return (
    <div>
      <span>fora</span>
      <button ref={setAnchor}>abrir</button>
      <div ref={ref}>
        <span>dentro</span>
      </div>
    </div>
  );
}

describe('useDismiss', () => {
  it.each([
    ['a press outside', () => fireEvent.mouseDown(screen.getByText('fora')), 1],
    ['Escape', () => fireEvent.keyDown(window, { key: 'Escape' }), 1],
    ['a press inside', () => fireEvent.mouseDown(screen.getByText('dentro')), 0],
    ['a press on the anchor', () => fireEvent.mouseDown(screen.getByText('abrir')), 0],
    ['another key', () => fireEvent.keyDown(window, { key: 'Enter' }), 0],
  ])('%s closes it %i time(s)', (_name, act, times) => {
    const onClose = vi.fn();
    render(<Popover onClose={onClose} />);
    act();
    expect(onClose).toHaveBeenCalledTimes(times);
  });

  it('stops listening once unmounted', () => {
    const onClose = vi.fn();
    const { unmount } = render(<Popover onClose={onClose} />);
    unmount();
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.mouseDown(document.body);
    expect(onClose).not.toHaveBeenCalled();
  });
});
