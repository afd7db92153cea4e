import { useEffect, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import './modal.css';

export interface ModalProps {
  open: boolean;
  onClose: () => void;
  label: string;
  maxWidth: number;
  children: ReactNode;
}

/** Backdrop plus centred panel; a click on the backdrop or Escape closes it. */
export function Modal({ open, onClose, label, maxWidth, children }: ModalProps) {
  const closeRef = useRef(onClose);
  useEffect(() => {
    closeRef.current = onClose;
  });
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') closeRef.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open]);
  if (!open) return null;
  const host = document.getElementById('root') ?? document.body;
  return createPortal(
    <div
      className="modal-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className="modal-panel" role="dialog" aria-modal="true" aria-label={label} style={{ maxWidth }}>
        {children}
      </div>
    </div>,
    host,
  );
}
