import { useEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { unscaledViewport } from '../shell/uiScale';
import { menuPosition } from './placement';
import { useDismiss } from './useDismiss';
import './menu.css';

export interface ContextMenuProps {
  x: number;
  y: number;
  onClose: () => void;
  children: ReactNode;
  label?: string;
}

export function ContextMenu({ x, y, onClose, children, label }: ContextMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  useDismiss(ref, onClose);

  const { left, top } = menuPosition(x, y, unscaledViewport());
  const host = document.getElementById('root') ?? document.body;
  return createPortal(
    <div
      ref={ref}
      className="ctx-menu"
      role="menu"
      aria-label={label}
      style={{ left, top }}
      onContextMenu={(e) => e.preventDefault()}
    >
      {children}
    </div>,
    host,
  );
}

export function MenuItem({
  onSelect,
  children,
  icon,
  danger,
  keepOpen: _keepOpen,
}: {
  onSelect: () => void;
  children: ReactNode;
  icon?: ReactNode;
  danger?: boolean;
  keepOpen?: boolean;
}) {
  return (
    <button
      type="button"
      role="menuitem"
      className={danger ? 'ctx-item danger' : 'ctx-item'}
      onClick={onSelect}
    >
      {icon ? <span className="ctx-icon">{icon}</span> : null}
      {children}
    </button>
  );
}

export function MenuLabel({ children }: { children: ReactNode }) {
  return <div className="ctx-label">{children}</div>;
}

export function MenuSeparator() {
  return <div className="ctx-sep" role="separator" />;
}

export async function copyText(value: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(value);
    return true;
  } catch {
    return false;
  }
}

export function CopyMenuItem({ label, value, onDone }: { label: string; value: string; onDone: () => void }) {
  const [copied, setCopied] = useState(false);
  const doneRef = useRef(onDone);
  useEffect(() => {
    doneRef.current = onDone;
  });
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => doneRef.current(), 700);
    return () => clearTimeout(t);
  }, [copied]);
  return (
    <MenuItem
      onSelect={() => {
        if (copied) return;
        void copyText(value);
        setCopied(true);
      }}
    >
      {copied ? (
        <span className="ctx-copied">Copiado ✓</span>
      ) : (
        <>
          <span className="ctx-grow">{label}</span>
          <span className="ctx-value">{value}</span>
        </>
      )}
    </MenuItem>
  );
}
