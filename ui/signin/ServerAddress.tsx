import { useEffect, useState, type FormEvent } from 'react';
import { apiBase, chooseServer } from '../../net/config';
import {
  displayAddress,
  fetchServerInfo,
  parseServerAddress,
  type ServerInfo,
} from '../../net/serverAddress';

interface Props {
  /** Told the server's info whenever it is known: at first and after every change. */
  onInfo: (info: ServerInfo | null) => void;
  /** Fetches the info; the real request unless a test gives another. */
  check?: typeof fetchServerInfo;
}

/**
 * The server the screen signs in to, with a control to pick another. A new
 * address is only taken once it answered as a Velicor server, so a typing
 * mistake never replaces a working address.
 */
export function ServerAddress({ onInfo, check = fetchServerInfo }: Props) {
  const [origin, setOrigin] = useState(apiBase);
  const [editing, setEditing] = useState(false);
  const [typed, setTyped] = useState('');
  const [checking, setChecking] = useState(false);
  const [error, setError] = useState('');

  useEffect(() => {
    let live = true;
    // What the current server allows (sign-ups, invites) is shown when known;
    // a failure here says nothing, the sign-in itself reports an unreachable server.
    void check(origin).then((r) => {
      if (live) onInfo(r.ok ? r.info : null);
    });
    return () => {
      live = false;
    };
  }, [origin, check, onInfo]);

  const open = () => {
    setTyped(displayAddress(origin));
    setError('');
    setEditing(true);
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (checking) return;
    const parsed = parseServerAddress(typed);
    if (!parsed.ok) {
      setError(parsed.error);
      return;
    }
    setChecking(true);
    setError('');
    const result = await check(parsed.origin);
    setChecking(false);
    if (!result.ok) {
      setError(result.error);
      return;
    }
    chooseServer(parsed.origin);
    setEditing(false);
    setOrigin(parsed.origin);
  };

  if (!editing) {
    return (
      <p className="signin-server">
        Servidor <span className="signin-server-address">{displayAddress(origin)}</span>{' '}
        <button type="button" className="signin-link" onClick={open}>
          Alterar
        </button>
      </p>
    );
  }
  return (
    <form className="signin-server-form" onSubmit={(e) => void submit(e)}>
      <input
        className="signin-input"
        placeholder="voz.exemplo.com"
        aria-label="Endereço do servidor"
        autoComplete="url"
        spellCheck={false}
        autoFocus
        value={typed}
        onChange={(e) => setTyped(e.target.value)}
      />
      {error ? (
        <div className="form-error" role="alert">
          {error}
        </div>
      ) : null}
      <div className="signin-server-actions">
        <button type="button" className="signin-link" onClick={() => setEditing(false)}>
          Cancelar
        </button>
        <button
          type="submit"
          className="btn-primary signin-server-use"
          disabled={checking || typed.trim() === ''}
        >
          {checking ? 'Verificando…' : 'Usar'}
        </button>
      </div>
    </form>
  );
}
