import { useEffect, useRef, useState, type FormEvent } from 'react';
import { Modal } from '../common/Modal';

export interface NameDialogProps {
  open: boolean;
  title: string;
  placeholder: string;
  submitLabel: string;
  onSubmit: (name: string) => Promise<unknown>;
  onClose: () => void;
}

export function NameDialog(props: NameDialogProps) {
  return (
    <Modal open={props.open} onClose={props.onClose} label={props.title} maxWidth={340}>
      <NameForm {...props} />
    </Modal>
  );
}

function NameForm({ title, placeholder, submitLabel, onSubmit, onClose }: NameDialogProps) {
  const [text, setText] = useState('');
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  // A submit still running when the dialog was dismissed must not close the
  // next dialog opened in its place, nor touch this one's state.
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const name = text.trim();
    if (!name || busy) return;
    setBusy(true);
    setFailed(false);
    try {
      await onSubmit(name);
      if (alive.current) onClose();
    } catch {
      if (!alive.current) return;
      setFailed(true);
      setBusy(false);
    }
  };

  return (
    <form onSubmit={submit}>
      <h2 className="modal-title">{title}</h2>
      <input
        className="input"
        style={{ marginTop: 16 }}
        autoFocus
        placeholder={placeholder}
        aria-label={title}
        value={text}
        onChange={(e) => setText(e.target.value)}
      />
      {failed ? (
        <div className="form-error" role="alert" style={{ marginTop: 8 }}>
          Não deu certo. Tenta de novo.
        </div>
      ) : null}
      <div className="modal-footer">
        <button type="button" className="btn-quiet" onClick={onClose}>
          Cancelar
        </button>
        <button type="submit" className="btn-primary" disabled={busy || text.trim() === ''}>
          {busy ? '…' : submitLabel}
        </button>
      </div>
    </form>
  );
}
