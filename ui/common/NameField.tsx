// A labelled name field with its "Salvar" button: the account's display name
// and a server's name behave alike.
import { useState, type ReactNode } from 'react';
import { useAlive } from '../settings/useAlive';

/**
 * Whether "Salvar" may send the name. The field checks only emptiness, a
 * change and (through its length limit) the maximum; the backend owns the
 * other limits and its refusal is shown by the caller.
 */
export function canSaveName(text: string, current: string, saving: boolean): boolean {
  const t = text.trim();
  return !saving && t !== '' && t !== current;
}

export interface NameFieldProps {
  id: string;
  label: string;
  /** The name as stored now; the field follows it whenever it changes. */
  current: string;
  maxLength: number;
  placeholder?: string;
  /** False shows the name read-only, without the button. */
  editable?: boolean;
  className?: string;
  savingLabel: string;
  /** Sends the trimmed name; throws when it is refused. */
  save: (name: string) => Promise<void>;
  /** Called as each attempt starts, to clear the last failure. */
  onStart: () => void;
  onFailure: (err: unknown) => void;
  /** After a refusal the field shows the stored name again. */
  revertOnFailure?: boolean;
  /** Shown under the field (the failure line). */
  children?: ReactNode;
}

export function NameField(p: NameFieldProps) {
  const { current, editable = true } = p;
  const alive = useAlive();
  const [text, setText] = useState(current);
  const [seen, setSeen] = useState(current);
  const [saving, setSaving] = useState(false);
  if (seen !== current) {
    setSeen(current);
    setText(current);
  }
  const submit = async () => {
    if (!canSaveName(text, current, saving)) return;
    setSaving(true);
    p.onStart();
    try {
      await p.save(text.trim());
    } catch (err) {
      if (alive.current) {
        p.onFailure(err);
        if (p.revertOnFailure) setText(current);
      }
    }
    if (alive.current) setSaving(false);
  };
  return (
    <section className={p.className ? `st-section ${p.className}` : 'st-section'}>
      <label className="section-label" htmlFor={p.id}>
        {p.label}
      </label>
      <div className="st-inline">
        <input
          id={p.id}
          className="input"
          placeholder={p.placeholder}
          maxLength={p.maxLength}
          disabled={!editable}
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void submit();
          }}
        />
        {editable ? (
          <button
            type="button"
            className="btn-primary"
            disabled={!canSaveName(text, current, saving)}
            onClick={() => void submit()}
          >
            {saving ? p.savingLabel : 'Salvar'}
          </button>
        ) : null}
      </div>
      {p.children}
    </section>
  );
}
