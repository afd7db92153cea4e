// The full-window frame of the settings dialogs (the user's and a server's):
// the section list on the left, the chosen page in the middle and the close
// button with its "ESC" caption on the right.
import { useEffect, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { IconClose } from '../shell/icons';
import { useFocusTrap } from './useFocusTrap';
import './settings.css';

export interface SettingsSection<Id extends string = string> {
  id: Id;
  label: string;
  /** Drawn in the danger colour (leaving, signing out). */
  danger?: boolean;
  /** Preceded by a 1 px rule. */
  separatorBefore?: boolean;
}

export interface SettingsFrameProps<Id extends string = string> {
  open: boolean;
  onClose: () => void;
  /** Names the dialog and heads the section list. */
  title: string;
  sections: ReadonlyArray<SettingsSection<Id>>;
  active: Id;
  onSelect: (id: Id) => void;
  /** While set, Escape is left to the page (a shortcut being recorded). */
  holdEscape?: boolean;
  /** The active section's page. */
  children: ReactNode;
}

export function SettingsFrame<Id extends string>({
  open,
  onClose,
  title,
  sections,
  active,
  onSelect,
  holdEscape = false,
  children,
}: SettingsFrameProps<Id>) {
  const root = useRef<HTMLDivElement>(null);
  const latest = useRef({ onClose, holdEscape });
  useEffect(() => {
    latest.current = { onClose, holdEscape };
  });
  useFocusTrap(root, open);
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.defaultPrevented || latest.current.holdEscape) return;
      e.preventDefault();
      latest.current.onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open]);
  if (!open) return null;
  const host = document.getElementById('root') ?? document.body;
  return createPortal(
    <div ref={root} className="sf-root" role="dialog" aria-modal="true" aria-label={title} tabIndex={-1}>
      <nav className="sf-nav" aria-label={title}>
        <div className="sf-nav-inner">
          <div className="sf-title truncate" title={title}>
            {title}
          </div>
          {sections.map((s) => (
            <div key={s.id} className="sf-nav-item">
              {s.separatorBefore ? <div className="sf-rule" role="separator" /> : null}
              <button
                type="button"
                className={`sf-section${s.id === active ? ' active' : ''}${s.danger ? ' danger' : ''}`}
                aria-current={s.id === active ? 'page' : undefined}
                onClick={() => onSelect(s.id)}
              >
                <span className="truncate">{s.label}</span>
              </button>
            </div>
          ))}
        </div>
      </nav>
      <div className="sf-main">
        <div className="sf-row">
          <div className="sf-page">{children}</div>
          <div className="sf-close-col">
            <button
              type="button"
              className="sf-close"
              aria-label="Fechar (Esc)"
              title="Fechar (Esc)"
              onClick={onClose}
            >
              <IconClose size={18} />
            </button>
            <span className="sf-esc" aria-hidden="true">
              ESC
            </span>
          </div>
        </div>
      </div>
    </div>,
    host,
  );
}

/** The heading every settings page starts with. */
export function PageHeading({ title, hint }: { title: string; hint?: string }) {
  return (
    <header className="sf-heading">
      <h2>{title}</h2>
      {hint ? <p>{hint}</p> : null}
    </header>
  );
}
