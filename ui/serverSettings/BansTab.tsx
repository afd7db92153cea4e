// "Banidos": who is banned, with unbanning, and banning by user id someone who
// already left (an invite would otherwise let them straight back in).
import { useEffect, useState } from 'react';
import type { BanEntry } from '../../model';
import { failureText } from '../friends/rules';
import { useSessionActions } from '../session';
import { Avatar } from '../shell/Avatar';
import { PageHeading } from '../settings/SettingsFrame';
import { useAlive } from '../settings/useAlive';
import type { PageProps } from './ServerSettings';

const LOAD_FAILED_TEXT = 'Não deu para carregar.';
const dateFormat = new Intl.DateTimeFormat('pt-BR', { dateStyle: 'short' });

export function banDateText(at: number): string {
  return `banido em ${dateFormat.format(new Date(at))}`;
}

export function BansTab({ server }: PageProps) {
  const act = useSessionActions();
  const alive = useAlive();
  const [bans, setBans] = useState<BanEntry[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [reload, setReload] = useState(0);
  const serverId = server.id;

  useEffect(() => {
    let live = true;
    act.loadBans(serverId).then(
      (list) => {
        if (live) setBans(list);
      },
      (err: unknown) => {
        if (live) setError(err instanceof Error && err.message ? err.message : LOAD_FAILED_TEXT);
      },
    );
    return () => {
      live = false;
    };
  }, [act, serverId, reload]);

  const unban = async (userId: string) => {
    try {
      await act.unban(serverId, userId);
      if (alive.current) setBans((list) => list?.filter((b) => b.user.id !== userId) ?? null);
    } catch (err) {
      if (alive.current) setError(failureText(err));
    }
  };

  return (
    <div className="st-page">
      <PageHeading title="Banidos" hint="Quem foi banido não consegue entrar nem com convite." />
      {error ? <p className="ss-error">{error}</p> : null}
      {bans === null ? (
        <p className="ss-empty">Carregando…</p>
      ) : bans.length === 0 ? (
        <p className="ss-empty">Ninguém banido.</p>
      ) : (
        <ul className="ss-bans" aria-label="Banidos">
          {bans.map((b) => (
            <li key={b.user.id} className="ss-ban-row">
              <Avatar name={b.user.name} image={b.user.image} size={32} />
              <span className="ss-member-text">
                <span className="ss-member-name truncate">{b.user.name}</span>
                <span className="ss-no-role">{banDateText(b.createdAt)}</span>
              </span>
              <button type="button" className="st-btn-secondary" onClick={() => void unban(b.user.id)}>
                Desbanir
              </button>
            </li>
          ))}
        </ul>
      )}
      <BanById
        serverId={serverId}
        onError={setError}
        onBanned={() => {
          setError(null);
          setReload((n) => n + 1);
        }}
      />
    </div>
  );
}

/** Bans someone who is no longer a member, by the id the backend knows them by. */
function BanById({
  serverId,
  onError,
  onBanned,
}: {
  serverId: string;
  onError: (text: string | null) => void;
  onBanned: () => void;
}) {
  const act = useSessionActions();
  const alive = useAlive();
  const [id, setId] = useState('');
  const [busy, setBusy] = useState(false);
  const target = id.trim();
  const ban = async () => {
    if (!target || busy) return;
    setBusy(true);
    onError(null);
    try {
      await act.moderate(serverId, target, 'ban', null);
      if (alive.current) {
        setId('');
        onBanned();
      }
    } catch (err) {
      if (alive.current) onError(failureText(err));
    }
    if (alive.current) setBusy(false);
  };
  return (
    <section className="st-section">
      <label className="section-label" htmlFor="ss-ban-id">
        Banir quem já saiu
      </label>
      <p className="st-note">Cole o ID do usuário; ele não volta nem com convite.</p>
      <div className="st-inline">
        <input
          id="ss-ban-id"
          className="input mono"
          placeholder="ID do usuário"
          maxLength={200}
          value={id}
          onChange={(e) => setId(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void ban();
          }}
        />
        <button type="button" className="st-btn-danger" disabled={!target || busy} onClick={() => void ban()}>
          {busy ? 'Banindo…' : 'Banir'}
        </button>
      </div>
    </section>
  );
}
